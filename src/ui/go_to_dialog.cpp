/*
 * Asks for a place to go to and closes only once the given callback turns the typed text into a
 * record. The constructor builds the widgets and keeps the problem label hidden; accept() passes
 * the text to the callback and either stores the record and closes, or shows the refusal and stays
 * open.
 */
#include "go_to_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veltra::ui {

GoToDialog::GoToDialog(const QString& range, std::function<GoToAnswer(const QString&)> find, QWidget* parent)
    : QDialog(parent), m_find(std::move(find)), m_text(new QLineEdit), m_problem(new QLabel)
{
    setObjectName(QStringLiteral("GoToDialog"));
    setWindowTitle(QStringLiteral("Go to"));
    auto* prompt = new QLabel(QStringLiteral("Record number, or UTC time (2026-05-01 10:02:31; a time alone, "
                                             "10:02, is on the day of the earliest record):"));
    prompt->setWordWrap(true);
    prompt->setBuddy(m_text);
    m_text->setObjectName(QStringLiteral("GoToText"));
    m_text->setMaxLength(64);
    auto* rangeLabel = new QLabel(range);
    rangeLabel->setObjectName(QStringLiteral("GoToRange"));
    rangeLabel->setWordWrap(true);
    m_problem->setObjectName(QStringLiteral("GoToProblem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: rgb(180, 0, 0)"));
    m_problem->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Go"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("GoToButton"));
    // QDialog::accept is virtual, so Go reaches the override below and its check before the dialog
    // can close.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_text);
    layout->addWidget(rangeLabel);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

void GoToDialog::accept()
{
    const GoToAnswer answer = m_find(m_text->text());
    // Record 0 means that nothing was found, so m_record stays 0 and the base accept() is not
    // called.
    if (answer.record == 0) {
        m_problem->setText(QString::fromStdString(answer.refusal));
        m_problem->show();
        // A reason of several lines makes the dialog taller, never cut short.
        layout()->activate();
        // Only ever grows: at 150 pixels high with a layout that needs 190 it becomes 190, while a
        // dialog the user made 300 high stays so.
        resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
        // The refused text is selected, so that typing replaces it.
        m_text->selectAll();
        m_text->setFocus();
        return;
    }
    m_record = answer.record;
    QDialog::accept();
}

} // namespace veltra::ui
