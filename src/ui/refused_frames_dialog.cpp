/*
 * Pages through the refused frames by id and retries or drops them. m_pageStarts works as a stack
 * whose last entry is the start of the page on show: Next pushes the last id shown, Previous pops,
 * and load then reads in the background and hands the result to showPage. Retry and Drop both go
 * through act, which returns to the first page after a success. The dialog keeps a reference to
 * the Sharing object, which must outlive it.
 */
#include "refused_frames_dialog.h"

#include "decoder/time_frame.h"
#include "ui/jobs/native_text.h"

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
    m_message->setObjectName(QStringLiteral("RefusedMessage"));

    auto* buttons = new QDialogButtonBox(this);
    m_previous = buttons->addButton(QStringLiteral("Previous"), QDialogButtonBox::ActionRole);
    m_previous->setObjectName(QStringLiteral("PreviousRefused"));
    m_next = buttons->addButton(QStringLiteral("Next"), QDialogButtonBox::ActionRole);
    m_next->setObjectName(QStringLiteral("NextRefused"));
    QPushButton* retry = buttons->addButton(QStringLiteral("Retry"), QDialogButtonBox::ActionRole);
    retry->setObjectName(QStringLiteral("RetryRefused"));
    retry->setToolTip(QStringLiteral("Queue the selected frames again, or all when none is selected"));
    QPushButton* drop = buttons->addButton(QStringLiteral("Drop"), QDialogButtonBox::DestructiveRole);
    drop->setObjectName(QStringLiteral("DropRefused"));
    drop->setToolTip(QStringLiteral("Never send the selected frames, or all when none is selected"));
    // Enter never drops a frame: Close is the default.
    for (QPushButton* button : {m_previous, m_next, retry, drop})
        button->setAutoDefault(false);
    buttons->addButton(QDialogButtonBox::Close)->setDefault(true);
    connect(m_previous, &QPushButton::clicked, this, [this] {
        // The first page's 0 always stays on the stack. With starts {0, 210, 430}, popping 430
        // leaves 210, the start of the page before.
        if (m_pageStarts.size() > 1) {
            m_pageStarts.pop_back();
            load(m_pageStarts.back());
        }
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        // Pushed before loading, since showPage numbers the frames from the size of the stack.
        m_pageStarts.push_back(m_lastShown);
        load(m_lastShown);
    });
    connect(retry, &QPushButton::clicked, this, [this] { act(true); });
    connect(drop, &QPushButton::clicked, this, [this] { act(false); });
    // The Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    resize(720, 360);
    load(0);
}

void RefusedFramesDialog::load(std::int64_t afterId)
{
    m_loading.stop(); // a page asked for before is not wanted any more
    // Both stay off until showPage has the page: a second Next would push the same m_lastShown
    // again and upset the numbering.
    m_previous->setEnabled(false);
    m_next->setEnabled(false);
    m_message->setText(QStringLiteral("Reading the refused frames..."));
    // refusedPages() is called here, before the work starts, so the background part captures only
    // the reader and the id, not the dialog.
    m_loading.start([read = m_sharing.refusedPages(), afterId](const auto&) { return read(afterId, kPageSize); },
                    [this](std::optional<Sharing::RefusedPage> page) {
                        if (page)
                            showPage(*page);
                    });
}

void RefusedFramesDialog::showPage(const Sharing::RefusedPage& page)
{
    // A selection kept by row would pass to the new page's frames, and act would then retry or
    // drop frames the user never chose.
    m_table->clearSelection();
    m_table->setRowCount(static_cast<int>(page.frames.size()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const share::RefusedFrame& frame = page.frames[static_cast<std::size_t>(row)];
        auto* time = new QTableWidgetItem(QString::fromStdString(isoUtcMilliseconds(frame.frame.receivedMs)));
        // The id travels with the row's first cell, where act reads it back.
        time->setData(Qt::UserRole, QVariant::fromValue<qint64>(frame.id));
        m_table->setItem(row, 0, time);
        m_table->setItem(row, 1, new QTableWidgetItem(QString::number(frame.httpStatus)));
        const QString answer = QString::fromStdString(share::escapedAnswer(frame.answer));
        // Cell and tooltip are cut after escaping, so the limits count escaped characters.
        auto* shown = new QTableWidgetItem(answer.left(500));
        shown->setToolTip(answer.left(4000));
        m_table->setItem(row, 2, shown);
    }
    m_table->resizeColumnToContents(0);
    m_table->resizeColumnToContents(1);
    if (!page.frames.empty())
        m_lastShown = page.frames.back().id;
    // Holds because each earlier page was full. On the third page, first is 2 * 200 + 1 = 401, and
    // 37 frames make last 437. An empty first page gives 1 and 0, so the unsigned subtraction does
    // not wrap.
    const std::size_t first = (m_pageStarts.size() - 1) * kPageSize + 1;
    const std::size_t last = first + page.frames.size() - 1;
    m_previous->setEnabled(m_pageStarts.size() > 1);
    m_next->setEnabled(last < page.total);
    if (!page.error.empty())
        m_message->setText(nativeText(page.error));
    else if (page.frames.empty())
        m_message->setText(QStringLiteral("No frame was refused."));
    else
        m_message->setText(QStringLiteral("Frames %1 to %2 of %3 refused; of each answer the first %4 KiB are kept")
                               .arg(first)
                               .arg(last)
                               .arg(page.total)
                               .arg(share::kMaxKeptAnswerSize / 1024));
}

void RefusedFramesDialog::act(bool retry)
{
    std::vector<std::int64_t> ids;
    QString error;
    // A selection covers rows of the page on show only; without one, the ids of all refused frames
    // are fetched, those on other pages too.
    if (m_table->selectionModel()->hasSelection()) {
        for (int row = 0; row < m_table->rowCount(); ++row)
            if (m_table->selectionModel()->isRowSelected(row))
                ids.push_back(m_table->item(row, 0)->data(Qt::UserRole).toLongLong());
    } else {
        ids = m_sharing.refusedIds(error);
    }
    // If the ids could not be read, error is already set and nothing is changed.
    if (error.isEmpty() && (retry ? m_sharing.retryRefused(ids, error) : m_sharing.dropRefused(ids, error))) {
        // Frames have left the list, so the remembered starts no longer lie a full page apart;
        // paging begins anew.
        m_pageStarts.assign(1, 0);
        load(0);
    } else {
        // The table and its selection stay, so the same choice can be tried again.
        m_message->setText(error);
    }
}

} // namespace veltra::ui
