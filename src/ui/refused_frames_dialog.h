#pragma once

// "File / Refused Frames...": the frames that servers set aside, each with its
// time, the server's status and its answer shown escaped; the chosen ones (all
// unless some are selected) can be queued again or dropped.

#include <QDialog>

class QLabel;
class QTableWidget;

namespace veltra::ui {

class Sharing;

class RefusedFramesDialog : public QDialog {
    Q_OBJECT

public:
    RefusedFramesDialog(Sharing& sharing, QWidget* parent = nullptr);

private:
    void reload();
    void act(bool retry);

    Sharing& m_sharing;
    QTableWidget* m_table;
    QLabel* m_message;
};

} // namespace veltra::ui
