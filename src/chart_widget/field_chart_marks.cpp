// The lines FieldChart draws over its fields: each field's limits in their
// level's colour with the legend's key to the points out of limits, and the
// mark of the record on the tabs.

#include "field_chart_p.h"

#include "limit_points.h"
#include "record_mark.h"
#include "series_plottable.h"

#include <array>

namespace veltra::chart {

// Limit lines are thrown away and rebuilt on each change, while the mark is one lasting item that
// is only given a new key. setLimits() has each series judge its points from position 0, then
// redraws; outOfLimitsCount() reads back what that judging found. The mark goes from record to
// position to key, and markedKey() keeps the position between draws.
void FieldChart::setLimits(const LimitTable* limits)
{
    m_limits = limits;
    for (const auto& slot : m_slots)
        slot->series.judge(limits, slot->field, 0);
    drawLimitLines();
    replot();
}

void FieldChart::drawLimitLines()
{
    // removeItem() deletes each line, so the list holds dangling pointers until it is cleared.
    for (QCPAbstractItem* line : m_limitLines)
        removeItem(line);
    m_limitLines.clear();
    // The key comes last, after the fields, whichever came last.
    if (m_limitKey)
        legend->removeItem(m_limitKey);
    if (!m_limits)
        return;
    for (const auto& slot : m_slots) {
        const std::optional<FieldLimits>& limits = m_limits->limits(slot->field);
        if (!limits)
            continue;
        // Removing the old key deleted it, which nulled this QPointer; the first field with limits
        // makes a new one and later fields share it.
        if (!m_limitKey) {
            m_limitKey = new LimitKeyItem(legend);
            legend->addItem(m_limitKey);
        }
        const std::array<std::pair<std::optional<double>, QRgb>, 4> bounds{{{limits->redLow, kRedLimitColour},
                                                                            {limits->yellowLow, kYellowLimitColour},
                                                                            {limits->yellowHigh, kYellowLimitColour},
                                                                            {limits->redHigh, kRedLimitColour}}};
        // The plottable comes from rebuildStrips(), which must have run for these slots.
        QCPAxisRect* strip = slot->plottable->keyAxis()->axisRect();
        for (const auto& [bound, colour] : bounds) {
            if (!bound)
                continue;
            auto* line = new QCPItemStraightLine(this);
            line->setClipAxisRect(strip);
            // A new item's points sit on the plot's own axes, so a line in a lower strip would
            // otherwise follow the top strip's scale.
            for (QCPItemPosition* end : {line->point1, line->point2})
                end->setAxes(slot->plottable->keyAxis(), slot->plottable->valueAxis());
            // Keys 0 and 1 only give the line a direction: a bound of 80 runs through (0, 80) and
            // (1, 80), level across the whole strip.
            line->point1->setCoords(0, *bound);
            line->point2->setCoords(1, *bound);
            line->setPen(QPen(QColor(colour), 1, Qt::DashLine));
            m_limitLines << line;
        }
    }
}

std::pair<std::size_t, std::size_t> FieldChart::outOfLimitsCount() const
{
    std::pair<std::size_t, std::size_t> count;
    for (const auto& slot : m_slots) {
        count.first += slot->series.outOfLimits(LimitLevel::Red).size();
        count.second += slot->series.outOfLimits(LimitLevel::Yellow).size();
    }
    return count;
}

void FieldChart::setMarkedRecord(std::optional<std::size_t> record)
{
    if (record == m_markedRecord)
        return;
    m_markedRecord = record;
    replot(QCustomPlot::rpQueuedReplot);
}

std::optional<double> FieldChart::markedKey() const
{
    if (!m_markedRecord || m_slots.empty())
        return std::nullopt;
    // A search that found nothing is cached too, so a record the axis leaves out is not searched
    // for at every draw.
    if (!m_markedPosition || m_markedPosition->record != *m_markedRecord)
        m_markedPosition = MarkedPosition{*m_markedRecord, positionOf(*m_markedRecord)};
    if (!m_markedPosition->position)
        return std::nullopt;
    // The position indexes the current keys, which is why setAxis() drops the cache when it
    // remakes them.
    return m_keys.keys[*m_markedPosition->position];
}

void FieldChart::drawMarker()
{
    m_mark->setKey(markedKey()); // none: no record on the tabs, or one that this axis leaves out
}

std::optional<int> FieldChart::markedPixel(int strip) const
{
    if (strip < 0 || strip >= m_strips.size())
        return std::nullopt;
    return m_mark->pixelIn(m_strips[strip]);
}

} // namespace veltra::chart
