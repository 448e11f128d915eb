#include "refused_frames_dialog.h"

#include "sharing.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace veltra::ui {

RefusedFramesDialog::RefusedFramesDialog(Sharing& sharing, QWidget* parent)
    : QDialog(parent), m_sharing(sharing), m_table(new QTableWidget(this)), m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("RefusedFrames"));
    setWindowTitle(QStringLiteral("Refused Frames"));
    m_table->setObjectName(QStringLiteral("RefusedTable"));
    m_table->setColumnCount(3);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Received (UTC)"), QStringLiteral("Status"), QStringLiteral("Answer")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* retry = buttons->addButton(QStringLiteral("Retry"), QDialogButtonBox::ActionRole);
    retry->setObjectName(QStringLiteral("RetryRefused"));
    retry->setToolTip(QStringLiteral("Queue the selected frames again, or all when none is selected"));
    QPushButton* drop = buttons->addButton(QStringLiteral("Drop"), QDialogButtonBox::DestructiveRole);
    drop->setObjectName(QStringLiteral("DropRefused"));
    drop->setToolTip(QStringLiteral("Never send the selected frames, or all when none is selected"));
    // Enter never drops a frame: Close is the default.
    retry->setAutoDefault(false);
    drop->setAutoDefault(false);
    buttons->addButton(QDialogButtonBox::Close)->setDefault(true);
    connect(retry, &QPushButton::clicked, this, [this] { act(true); });
    connect(drop, &QPushButton::clicked, this, [this] { act(false); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    resize(720, 360);
    reload();
}

void RefusedFramesDialog::reload()
{
    QString error;
    const std::vector<share::RefusedFrame> frames = m_sharing.refusedFrames(error);
    m_table->setRowCount(static_cast<int>(frames.size()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const share::RefusedFrame& frame = frames[static_cast<std::size_t>(row)];
        auto* time = new QTableWidgetItem(QString::fromStdString(share::isoTimestamp(frame.frame.receivedMs)));
        time->setData(Qt::UserRole, QVariant::fromValue<qint64>(frame.id));
        m_table->setItem(row, 0, time);
        m_table->setItem(row, 1, new QTableWidgetItem(QString::number(frame.httpStatus)));
        const QString answer = QString::fromStdString(share::escapedAnswer(frame.answer));
        auto* shown = new QTableWidgetItem(answer.left(500));
        shown->setToolTip(answer.left(4000));
        m_table->setItem(row, 2, shown);
    }
    m_table->resizeColumnToContents(0);
    m_table->resizeColumnToContents(1);
    m_message->setText(!error.isEmpty() ? error
                       : frames.empty() ? QStringLiteral("No frame was refused.")
                                        : QStringLiteral("%1 frames refused; of each answer the first %2 KiB are kept")
                                              .arg(frames.size())
                                              .arg(share::kMaxKeptAnswerSize / 1024));
}

void RefusedFramesDialog::act(bool retry)
{
    std::vector<std::int64_t> ids;
    const bool some = m_table->selectionModel()->hasSelection();
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (!some || m_table->selectionModel()->isRowSelected(row))
            ids.push_back(m_table->item(row, 0)->data(Qt::UserRole).toLongLong());
    QString error;
    const bool done = retry ? m_sharing.retryRefused(ids, error) : m_sharing.dropRefused(ids, error);
    reload();
    if (!done)
        m_message->setText(error);
}

} // namespace veltra::ui
