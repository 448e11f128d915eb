/*
 * Shows timestamped lines in a read-only, unwrapped text box whose view follows the end unless the
 * reader has scrolled up.
 */
#include "messages_window.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace veltra::ui {

QString messageLine(const QDateTime& utc, const QString& text)
{
    // Converted to UTC before formatting, so 18:05:03 local time at UTC+1 is written as 17:05:03
    // UTC.
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral(" UTC  ") + text;
}

MessagesWindow::MessagesWindow(QWidget* parent) : QDialog(parent), m_list(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("MessagesWindow"));
    setWindowTitle(QStringLiteral("Messages"));
    m_list->setObjectName(QStringLiteral("MessagesList"));
    m_list->setReadOnly(true);
    m_list->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_list->setMaximumBlockCount(kKeptLines);
    m_list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    resize(640, 320);
}

void MessagesWindow::append(const QDateTime& utc, const QString& text)
{
    QScrollBar* bar = m_list->verticalScrollBar();
    // Asked before the line is added: a longer text can raise the maximum, and a view at the end
    // would then look scrolled back.
    const bool atEnd = bar->value() == bar->maximum();
    m_list->appendPlainText(messageLine(utc, text));
    if (atEnd) // whoever scrolled back to read stays where they are
        bar->setValue(bar->maximum());
}

} // namespace veltra::ui
