#pragma once

// The record on screen: the record panel shows it with its fields marked
// against the limits, the scroll bar, the record keys and "Go to..." move
// between the records and the counter says where it stands ("#12 / 3400").

#include "decoder/record_store.h"
#include "limits/field_limits.h"

#include <QObject>

#include <cstddef>
#include <optional>

class QLineEdit;
class QMenu;
class QScrollBar;
class QWidget;

namespace veltra::ui {

class RecordPanel;

class NavigationController : public QObject {
    Q_OBJECT

public:
    /// Shows @p records, judged by @p limits, in @p panel; @p scroll moves between
    /// them, as the record keys of @p window do, and @p counter counts them in the
    /// font of @p window.
    NavigationController(const RecordSnapshot& records, const LimitTable& limits, RecordPanel& panel,
                         QScrollBar& scroll, QLineEdit& counter, QWidget& window, QObject* parent);

    /// "Go to..." (Ctrl+G).
    void addMenuItems(QMenu* menu);
    /// "Go to...": a record number or a UTC time, asked for in a dialog.
    void showGoToDialog();

    /// Where the scroll bar stands: the record on screen, counted from 1; 0 without records.
    std::size_t position() const;

    /// Shows record @p position (counted from 1) in the record panel; a position
    /// without a record empties it.
    void showRecord(std::size_t position);
    /// Shows the record the scroll bar stands on again, as new limits judge it.
    void showCurrentRecord();
    /// Moves to record @p number and shows it.
    void goTo(std::size_t number);
    /// Moves to record @p number, clicked in a chart, while there are records to move between.
    void showClickedRecord(std::size_t number);

    /// A file's records came: the first of them is shown, or, once the user
    /// moved in this run, the record they moved to stays.
    void showDecodedRecords();
    /// Records came in a live pass; @p first: the first of the pass.
    void followNewRecords(bool first);
    /// There are records to move between.
    void enable();
    /// The records are gone: nothing to show and nowhere to move.
    void clear();
    /// Empties the record panel while a file is decoded.
    void blankRecord();

signals:
    /// Record @p position is on screen; nothing: no record is.
    void recordShown(std::optional<std::size_t> position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addRecordKeys();
    void onRecordScrolled(int position);
    void placeScrollBar(int count, int position);
    void updateCounter();
    /// The records as the scroll bar counts them.
    int scrollCount() const;

    const RecordSnapshot& m_records;
    const LimitTable& m_limits;
    RecordPanel& m_panel;
    QScrollBar& m_scroll;
    QLineEdit& m_counter;
    QWidget& m_window;
};

} // namespace veltra::ui
