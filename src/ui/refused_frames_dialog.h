#pragma once

// "File / Refused Frames...": the frames that servers set aside, a page at a
// time, each with its time, the server's status and its answer shown escaped;
// the chosen ones (all unless some are selected) can be queued again or
// dropped. Pages are read in the background: thousands of refusals never hold
// up the window.

#include "ui/jobs/background_work.h"
#include "sharing.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace veltra::ui {

class RefusedFramesDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr std::size_t kPageSize = 200;

    RefusedFramesDialog(Sharing& sharing, QWidget* parent = nullptr);
    /// Whether a page is being read.
    bool isLoading() const { return m_loading.isRunning(); }

private:
    /// Reads the page after the frame of id @p afterId.
    void load(std::int64_t afterId);
    void showPage(const Sharing::RefusedPage& page);
    void act(bool retry);

    Sharing& m_sharing;
    QTableWidget* m_table;
    QLabel* m_message;
    QPushButton* m_previous;
    QPushButton* m_next;
    /// Where each page up to the one shown starts: the id before its first frame.
    std::vector<std::int64_t> m_pageStarts{0};
    std::int64_t m_lastShown = 0;
    BackgroundWork<Sharing::RefusedPage> m_loading{this};
};

} // namespace veltra::ui
