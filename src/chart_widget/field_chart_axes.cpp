// FieldChart's strips and axes: a strip per unit, the horizontal axis charted
// and its span in view, the value ranges fitted to the fields, and the ticks
// that follow the widget's width and font.

#include "field_chart_p.h"

#include "axis_tickers.h"
#include "series_plottable.h"

#include <QMenu>

#include <algorithm>
#include <cmath>

namespace veltra::chart {

QSharedPointer<QCPAxisTicker> FieldChart::ticker() const
{
    if (m_keys.axis == ChartAxis::RecordNumber)
        return m_recordTicker.staticCast<QCPAxisTicker>();
    return m_timeTicker.staticCast<QCPAxisTicker>();
}

// One strip per unit, in the order the fields came; the first strip is the
// plot's own axis rect, so xAxis and yAxis always name it.
void FieldChart::rebuildStrips()
{
    std::vector<std::string_view> units;
    std::vector<std::size_t> stripOf;
    for (const auto& slot : m_slots) {
        const std::string_view unit = fieldDescriptor(slot->field).unit;
        const auto found = std::find(units.begin(), units.end(), unit);
        // For a new unit this is the index it is about to get, as found is then the end. Units km,
        // V, km give strips 0, 1, 0.
        stripOf.push_back(static_cast<std::size_t>(found - units.begin()));
        if (found == units.end())
            units.push_back(unit);
    }
    // Remembered so that strips added below start with the span now in view.
    const QCPRange keyRange = xAxis->range();
    // Strips go from the end, so the plot's own axis rect stays as long as one field is charted.
    // Plottables must be cleared before this, since they draw on the axes that go with a strip.
    while (static_cast<std::size_t>(m_strips.size()) > units.size())
        plotLayout()->remove(m_strips.takeLast());
    // Removing an element leaves an empty row behind. Closing these rows keeps strip i on row i +
    // 1, below the legend: with two strips left, the next goes to row 3.
    plotLayout()->simplify();
    while (static_cast<std::size_t>(m_strips.size()) < units.size()) {
        auto* strip = new QCPAxisRect(this);
        plotLayout()->addElement(static_cast<int>(m_strips.size()) + 1, 0, strip);
        m_strips << strip;
    }
    const QSharedPointer<QCPAxisTicker> keyTicker = ticker();
    for (qsizetype i = 0; i < m_strips.size(); ++i) {
        QCPAxisRect* strip = m_strips[i];
        QCPAxis* keys = strip->axis(QCPAxis::atBottom);
        QCPAxis* values = strip->axis(QCPAxis::atLeft);
        strip->setRangeDrag(Qt::Horizontal);
        strip->setRangeZoom(Qt::Horizontal);
        strip->setRangeDragAxes(keys, values);
        strip->setRangeZoomAxes(keys, values);
        // The shared margin group gives the strips equal left and right margins, so that one key
        // lies at the same x in all of them, however wide their value labels are.
        strip->setMarginGroup(QCP::msLeft | QCP::msRight, m_margins);
        keys->setTicker(keyTicker);
        keys->setTickLabels(i == m_strips.size() - 1); // the strips share one time scale
        keys->setRange(keyRange);
        keys->setTickLabelFont(font());
        values->setTickLabelFont(font());
        values->setLabelFont(font());
        values->setNumberFormat(QStringLiteral("gb"));
        values->setLabel(units.size() > 1 ? fromUtf8(units[static_cast<std::size_t>(i)]) : QString());
        // Strips that stay pass through here at each rebuild; without the disconnect they would
        // gather one more connection every time.
        disconnect(keys, nullptr, this, nullptr);
        connect(keys, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &FieldChart::syncKeyRanges);
    }
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = *m_slots[i];
        QCPAxisRect* strip = m_strips[static_cast<qsizetype>(stripOf[i])];
        // The plot owns the plottable and the slot merely points to it. The addresses handed over
        // hold: slots live on the heap, so moving their owners does not move the series, and
        // setAxis() swaps the contents of m_keys in place.
        slot.plottable = new SeriesPlottable(strip->axis(QCPAxis::atBottom), strip->axis(QCPAxis::atLeft), &m_keys, &slot.series);
        slot.plottable->setPen(QPen(slot.colour));
        slot.plottable->setName(captionWithUnit(slot.field));
    }
    legend->setFont(font());
}

void FieldChart::syncKeyRanges(const QCPRange& range)
{
    if (m_syncing)
        return;
    m_syncing = true;
    // A view narrower than two of the finest steps (a second, a record) may
    // hold no tick, and the axis would tell neither time nor day.
    constexpr double kLeastSpan = 2;
    const QCPRange shown = range.size() >= kLeastSpan
                               ? range
                               : QCPRange(range.center() - kLeastSpan / 2, range.center() + kLeastSpan / 2);
    for (QCPAxisRect* strip : m_strips)
        strip->axis(QCPAxis::atBottom)->setRange(shown);
    m_syncing = false;
}

void FieldChart::setAxis(ChartAxis axis)
{
    // Keeps the menu right when the axis is set from code. This does not emit triggered(), so
    // axisChosen is left to the user's own choice.
    for (QAction* action : m_menu->actions())
        if (action->isCheckable())
            action->setChecked(action->data().toInt() == static_cast<int>(axis));
    // After the swap m_previousKeys holds the axis just left, which follow() needs beside the new
    // keys, and the new keys are made in the memory of those before.
    std::swap(m_keys, m_previousKeys);
    makeChartKeys(m_store ? *m_store : kNoRecords, axis, m_keys);
    m_markedPosition.reset();
    m_source = sourceOf(m_store);
    for (const auto& slot : m_slots) {
        // If the series can follow from the old keys to the new ones, its points need only be
        // judged again; otherwise it is loaded from the store.
        if (slot->series.follow(m_previousKeys, m_keys))
            slot->series.judge(m_limits, slot->field, 0);
        else
            loadSlot(*slot, 0);
    }
    for (QCPAxisRect* strip : m_strips)
        strip->axis(QCPAxis::atBottom)->setTicker(ticker());
    m_viewMoved = false;
    showAll();
}

void FieldChart::resetView()
{
    m_viewMoved = false;
    showAll();
}

void FieldChart::moveViewTo(const QCPRange& range)
{
    // Counts as the user's move, so append() leaves the view in place. viewMovedTo is not emitted
    // here, which keeps two charts that follow each other from answering back and forth.
    m_viewMoved = true;
    xAxis->setRange(range);
    replot();
}

void FieldChart::showAll()
{
    if (m_keys.axis == ChartAxis::RecordNumber || m_keys.size() == 0) {
        const double count = static_cast<double>(m_keys.axis == ChartAxis::RecordNumber ? m_keys.size() : 0);
        // Half a record of room on each side: 100 records show 0.5 to 100.5, and an empty chart
        // 0.5 to 1.5, so the range never has zero width.
        xAxis->setRange(0.5, std::max(1.5, count + 0.5));
    } else {
        const double first = m_keys.keys.front();
        const double last = m_keys.keys.back();
        // Two percent of the span but at least 30 seconds: an hour gets 72 s on each side, and a
        // single point still gets a range of one minute.
        const double margin = std::max(30.0, (last - first) * 0.02);
        xAxis->setRange(first - margin, last + margin);
    }
    fitValueRanges();
    fitTicksToWidth();
    replot();
}

void FieldChart::fitValueRanges()
{
    for (QCPAxisRect* strip : m_strips) {
        SeriesStats all;
        bool found = false;
        for (const auto& slot : m_slots) {
            if (slot->plottable->valueAxis()->axisRect() != strip)
                continue;
            // Taken over all keys rather than those in view, so the value scale stands still while
            // the user zooms or pans.
            const SeriesStats stats = slot->series.stats(0, m_keys.size());
            if (stats.count == 0)
                continue;
            // The first series with values replaces the initial minimum and maximum, which would
            // otherwise stretch the range towards them.
            all.min = found ? std::min(all.min, stats.min) : stats.min;
            all.max = found ? std::max(all.max, stats.max) : stats.max;
            found = true;
        }
        if (!found)
            all.max = 1;
        const double size = all.max - all.min;
        // Five percent of the spread, so 100 to 300 shows as 90 to 310. A constant value has no
        // spread and gets five percent of itself, at least 1: 400 shows as 380 to 420, and 0 as -1
        // to 1.
        const double margin = size > 0 ? size * 0.05 : std::max(1.0, std::fabs(all.min) * 0.05);
        strip->axis(QCPAxis::atLeft)->setRange(all.min - margin, all.max + margin);
    }
}

std::pair<std::size_t, std::size_t> FieldChart::visibleRange() const
{
    const QCPRange range = xAxis->range();
    // Binary search, so the keys must be ascending. The end is excluded, yet a key equal to the
    // upper limit is in view: keys 1 to 10 with a range of 2.5 to 6 give positions 2 to 6, which
    // are keys 3 to 6.
    const auto begin = std::lower_bound(m_keys.keys.begin(), m_keys.keys.end(), range.lower);
    const auto end = std::upper_bound(begin, m_keys.keys.end(), range.upper);
    return {static_cast<std::size_t>(begin - m_keys.keys.begin()), static_cast<std::size_t>(end - m_keys.keys.begin())};
}

void FieldChart::resizeEvent(QResizeEvent* event)
{
    QCustomPlot::resizeEvent(event);
    fitTicksToWidth();
}

void FieldChart::changeEvent(QEvent* event)
{
    QCustomPlot::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    // The axes copy the widget's font when they are made; they follow it from then on.
    for (QCPAxisRect* strip : m_strips) {
        for (QCPAxis* axis : strip->axes()) {
            axis->setTickLabelFont(font());
            axis->setLabelFont(font());
        }
    }
    legend->setFont(font());
    fitTicksToWidth();
    replot();
}

void FieldChart::fitTicksToWidth()
{
    // The axis rect's width as the viewport gives it now: a resize or a chart
    // drawn at a size of its own sets the viewport, the layout follows later.
    updateLayout();
    const QFontMetrics metrics(xAxis->tickLabelFont());
    const int width = axisRect()->width();
    m_recordTicker->setMaxTicks(width / (metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 24));
    m_timeTicker->setTickCount(std::max(2, width / (metrics.horizontalAdvance(QStringLiteral("0000-00-00")) + 24)));
}

} // namespace veltra::chart
