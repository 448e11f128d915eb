#pragma once

#include "decoder/record_store.h"
#include "limits/field_limits.h"

#include <qcustomplot.h>

#include <cstddef>
#include <optional>

namespace veltra::ui {

/**
 * The chart of one field over all records: x is the record number, each tick
 * labelled with the hh:mm of the record's reception time. The wheel zooms and
 * dragging pans the record axis, a double-click shows everything again, hovering
 * a point names it and a click on a point asks for that record.
 */
class FieldChart : public QCustomPlot {
    Q_OBJECT

public:
    explicit FieldChart(QWidget* parent = nullptr);

    /// Loads field @p field of every record in @p store. Labels are read from the
    /// store as they are drawn, so it must outlive the chart or the next fill().
    void fill(const RecordSnapshot* store, std::size_t field);
    /// Adds the records of @p store beyond those charted, which it holds as
    /// they were: a live feed grows its chart point by point. The newest stay
    /// in view unless the user zoomed or panned.
    void append(const RecordSnapshot* store);
    /// Draws the charted field's limits from @p limits as lines in their
    /// colours, and its points out of limits in them; the table must outlive
    /// the chart or the next call. Null: no limits.
    void setLimits(const LimitTable* limits);
    /// Points in the chart, one per record.
    std::size_t pointCount() const;
    /// The points drawn as out of limits: {red, yellow}.
    std::pair<std::size_t, std::size_t> outOfLimitsCount() const;
    /// The field charted last.
    std::size_t field() const { return m_field; }
    /// Shows every record again after zooming or panning.
    void resetView();
    /// The record whose point lies within a few pixels of @p position, if any.
    std::optional<std::size_t> recordAt(const QPoint& position) const;

signals:
    void recordClicked(std::size_t number);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onMousePress(QMouseEvent* event);
    void onMouseRelease(QMouseEvent* event);
    void fitTicksToWidth();
    void load(const RecordSnapshot* store, std::size_t field, std::size_t firstNew);
    void showAll();
    void drawLimitLines();
    /// Sorts the points from index @p first on into the out-of-limits graphs.
    void markPoints(std::size_t first);

    class RecordTimeTicker;
    QSharedPointer<RecordTimeTicker> m_ticker;
    QCPGraph* m_graph;
    QCPGraph* m_redPoints;
    QCPGraph* m_yellowPoints;
    QList<QCPItemStraightLine*> m_limitLines;
    const LimitTable* m_limits = nullptr;
    const RecordSnapshot* m_store = nullptr;
    std::size_t m_field = 0;
    QPoint m_pressPosition;
    bool m_viewMoved = false; ///< zoomed or panned by the user since the last fill or reset
};

/// Characters 12 to 16 of a reception time text ("10:21" of "2026-03-14 10:21:05.123 UTC").
QString timeLabel(std::string_view timeText);

} // namespace veltra::ui
