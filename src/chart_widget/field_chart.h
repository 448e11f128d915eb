#pragma once

#include "chart/chart_series.h"
#include "limits/field_limits.h"

#include "tracker_overlay.h"

#include <qcustomplot.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QRubberBand;

namespace veltra::chart {

class LimitKeyItem;
class RecordMark;
class RecordTimeTicker;
class SeriesPlottable;
class UtcTicker;

/**
 * The chart of up to six fields over the records, against the record number
 * (each tick naming its record and, where it changes, its time), the reception
 * time (each record at its time estimated within its group) or the on-board
 * clock. Fields of one unit share a strip with that unit's value axis;
 * the strips share the horizontal axis. A legend names each field in its
 * colour with its minimum, maximum and mean over the visible range.
 *
 * The wheel zooms and dragging pans the horizontal axis, dragging with Shift
 * zooms to the dragged span, a double-click shows everything again. Over the
 * strips a tracker follows the mouse and names the nearest record with every
 * field's value there; a click asks for that record. The right button opens
 * the axis modes and the saving.
 */
class FieldChart : public QCustomPlot {
    Q_OBJECT

public:
    static constexpr std::size_t kMaxFields = kMaxChartFields;

    explicit FieldChart(QWidget* parent = nullptr);
    ~FieldChart() override;

    /// Charts field @p field alone over every record of @p store, and shows them
    /// all. Values are read from the store as they are drawn, so it must outlive
    /// the chart or the next fill().
    void fill(const RecordSnapshot* store, std::size_t field);
    /// Charts the fields @p fields (at most kMaxFields, at least one) over the
    /// records of @p store and shows them all.
    void fill(const RecordSnapshot* store, const std::vector<std::size_t>& fields);
    /// Adds the records of @p store beyond those charted, which it holds as
    /// they were: a live feed grows its chart point by point. The newest stay
    /// in view unless the user zoomed or panned.
    void append(const RecordSnapshot* store);

    enum class Toggle { Added, Removed, Full, LastField };
    /// Adds field @p field to the chart, or takes it out when charted. The view
    /// keeps its span. A seventh field is refused (Full), and so is taking out
    /// the only one (LastField).
    Toggle toggleField(std::size_t field);
    /// The charted fields, in the order they were added.
    std::vector<std::size_t> fields() const;
    /// The first charted field.
    std::size_t field() const;
    /// The colour of charted field @p field; black when it is not charted.
    QColor colourOf(std::size_t field) const;

    /// Charts against @p axis and shows every record.
    void setAxis(ChartAxis axis);
    ChartAxis axis() const { return m_keys.axis; }
    /// Records left out of the reception-time axis for want of a time.
    std::size_t leftOut() const { return m_keys.leftOut; }

    /// Draws each charted field's limits from @p limits as lines in their
    /// colours, and its points out of limits marked by level, with a key to the
    /// marks in the legend; the table must outlive the chart or the next call.
    /// Null: no limits.
    void setLimits(const LimitTable* limits);
    /// Records charted.
    std::size_t pointCount() const { return m_keys.size(); }
    /// The points drawn as out of limits over all fields: {red, yellow}.
    std::pair<std::size_t, std::size_t> outOfLimitsCount() const;
    /// Shows every record again after zooming or panning.
    void resetView();
    /// Shows the span @p range of the horizontal axis, as if the user had
    /// zoomed or panned there: another view of the same chart keeps in step so.
    void moveViewTo(const QCPRange& range);
    /// Whether the user zoomed or panned since the last fill or reset.
    bool viewMoved() const { return m_viewMoved; }
    /// The record that the tracker names with the mouse at @p position: the
    /// nearest to it on the horizontal axis or, where many share its pixel
    /// column, the one whose point is under it. None away from the strips.
    std::optional<std::size_t> recordAt(const QPoint& position) const;
    /// Where record @p record's point of charted field @p field lies, if charted.
    std::optional<QPoint> pointOf(std::size_t record, std::size_t field) const;

    /// What the tracker shows: the record, "Record N", its reception time (on
    /// the on-board clock's axis that time too), then each field's value in
    /// its colour, as its value box writes it.
    struct TrackerReading {
        std::size_t record = 0;
        std::vector<TrackerLine> lines;
    };
    /// What the tracker shows now; none while the mouse is not over the strips.
    const std::optional<TrackerReading>& tracker() const { return m_tracker; }
    /// Where the tracker's box and line stand now; empty and none while it is hidden.
    QRect trackerBox() const;
    std::optional<int> trackerLineX() const;
    /// Where the mark stands in the pixels of strip @p strip (0 the top one);
    /// none while it does not show.
    std::optional<int> markedPixel(int strip = 0) const;
    /// @p value as field @p field's value box shows it, with the chart's decimal separator.
    QString valueText(std::size_t field, double value) const;
    /// The legend's line of charted field @p field, as shown.
    QString legendText(std::size_t field) const;
    /// Positions of the chart's keys in view, from first to last (excluded).
    std::pair<std::size_t, std::size_t> visibleRange() const;

    /// Writes the chart as PNG, SVG or PDF, as @p path's extension says, at
    /// @p size (the chart's own when empty), through a temporary file.
    /// @return empty on success, else why not.
    std::string saveChart(const QString& path, QSize size = {});
    /// The file that saveChart() writes, into @p bytes; empty on success, else why not.
    std::string drawChart(const QString& path, QSize size, QByteArray& bytes);
    /// The records in view, in the axis's order: what "Save Chart Data..." writes.
    std::vector<std::uint32_t> visibleRecords() const;
    /// The context menu, shown at a right click.
    QMenu* contextMenu() const { return m_menu; }
    /// Marks record @p record, the one on the tabs, with a vertical line
    /// across every strip; none takes the mark away.
    void setMarkedRecord(std::optional<std::size_t> record);
    std::optional<std::size_t> markedRecord() const { return m_markedRecord; }
    /// Where the mark stands on the horizontal axis; none while it does not show.
    std::optional<double> markedKey() const;

signals:
    void recordClicked(std::size_t number);
    /// The user switched the horizontal axis with the context menu.
    void axisChosen(ChartAxis axis);
    void saveChartRequested();
    void saveChartDataRequested();
    /// The user zoomed or panned to @p range.
    void viewMovedTo(const QCPRange& range);
    /// The user asked to see every record again.
    void viewReset();

protected:
    bool event(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Slot;

    void buildMenu();
    std::unique_ptr<Slot> takeSpareSlot();
    void loadKeys(const RecordSnapshot* store);
    void loadSlot(Slot& slot, std::size_t from);
    void rebuildStrips();
    void drawLimitLines();
    void drawMarker();
    void updateTracker();
    void moveTracker(std::optional<QPoint> mouse);
    TrackerReading readingAt(std::size_t position) const;
    QString receptionTimeText(std::size_t record) const;
    void showAll();
    void fitValueRanges();
    void fitTicksToWidth();
    void beforeDrawing();
    void syncKeyRanges(const QCPRange& range);
    QCPAxisRect* stripAt(const QPoint& position) const;
    Slot* slotOf(std::size_t field) const;
    std::optional<std::size_t> positionOf(std::size_t record) const;
    std::optional<std::size_t> positionAt(const QPoint& position) const;
    std::optional<std::size_t> pointInColumn(const QCPAxisRect* strip, const QPoint& position) const;
    std::size_t nearestPosition(double key) const;

    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<std::unique_ptr<Slot>> m_spare; ///< slots taken out, whose memory the next ones reuse
    QList<QCPAxisRect*> m_strips;
    QList<QCPAbstractItem*> m_limitLines;
    RecordMark* m_mark = nullptr;        ///< owned by the chart
    TrackerOverlay* m_overlay = nullptr; ///< owned by the chart
    QCPLayer* m_trackerLayer = nullptr;
    QPointer<LimitKeyItem> m_limitKey; ///< in the legend while a charted field has limits
    std::optional<QPoint> m_mouse;     ///< where the mouse is over the chart
    std::optional<TrackerReading> m_tracker;
    std::optional<std::size_t> m_markedRecord;
    /// Where the marked record stands among the keys, found once per record
    /// and keys (on a time axis that is a search through all of them);
    /// forgotten whenever the keys change.
    struct MarkedPosition {
        std::size_t record = 0;
        std::optional<std::size_t> position;
    };
    mutable std::optional<MarkedPosition> m_markedPosition;
    QCPMarginGroup* m_margins;
    QSharedPointer<RecordTimeTicker> m_recordTicker;
    QSharedPointer<UtcTicker> m_timeTicker;
    ChartKeys m_keys;
    ChartKeys m_previousKeys; ///< the keys before the axis changed, kept for their memory
    /// What the keys were made from: the store, its size and its first record.
    struct KeysSource {
        const RecordSnapshot* store = nullptr;
        std::size_t count = 0;
        const std::uint8_t* first = nullptr;
    } m_source;
    static KeysSource sourceOf(const RecordSnapshot* store);
    /// The horizontal axis's ticker for the axis charted.
    QSharedPointer<QCPAxisTicker> ticker() const;
    const RecordSnapshot* m_store = nullptr;
    const LimitTable* m_limits = nullptr;
    QMenu* m_menu = nullptr;
    QRubberBand* m_rubberBand = nullptr;
    QPoint m_pressPosition;
    bool m_zooming = false;        ///< dragging with Shift
    bool m_syncing = false;        ///< copying one strip's key range to the others
    bool m_viewMoved = false;      ///< zoomed or panned by the user since the last fill or reset
};

/// "Caption (unit)" of field @p field, or the caption alone for a field without a unit.
QString captionWithUnit(std::size_t field);

/// The colour of the chart's @p slot-th field, 0 to kMaxFields - 1.
QColor fieldColour(std::size_t slot);

} // namespace veltra::chart
