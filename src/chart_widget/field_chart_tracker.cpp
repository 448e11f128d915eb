// FieldChart's tracker: the record nearest to the mouse, found by a search
// through the sorted keys (a mouse move costs microseconds over ten million
// records), and what the tracker names there.

#include "field_chart_p.h"

#include "chart/record_time_text.h"
#include "export/text_forms.h"
#include "series_plottable.h"

#include <algorithm>
#include <cmath>

namespace veltra::chart {

namespace {

// Used twice: as the reach of a hit in pointInColumn, and as the margin above and below the strips
// in stripAt. Changing it moves both.
constexpr double kHitDistance = 8.0; // pixels between the mouse and a point that still count as on it
const QColor kTextColour(30, 30, 30);

} // namespace

// Record numbers count from 1, positions in the sorted keys from 0. On the record number axis the
// one follows from the other: record 7 stands at position 6. On other axes the keys need not
// follow the record numbers, so the list is searched from the front, at a cost that grows with the
// records.
std::optional<std::size_t> FieldChart::positionOf(std::size_t record) const
{
    // The test for record >= 1 comes before the subtraction, which would wrap for 0.
    if (m_keys.axis == ChartAxis::RecordNumber)
        return record >= 1 && record <= m_keys.size() ? std::optional(record - 1) : std::nullopt;
    const auto found = std::find(m_keys.records.begin(), m_keys.records.end(), record);
    if (found == m_keys.records.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - m_keys.records.begin());
}

std::optional<QPoint> FieldChart::pointOf(std::size_t record, std::size_t field) const
{
    const Slot* slot = slotOf(field);
    const std::optional<std::size_t> position = positionOf(record);
    if (!slot || !position)
        return std::nullopt;
    // Keys and values run in parallel, so one position indexes both. The two axes come from the
    // field's own plottable, since fields may stand on different strips.
    return QPoint(
        static_cast<int>(std::lround(slot->plottable->keyAxis()->coordToPixel(m_keys.keys[*position]))),
        static_cast<int>(
            std::lround(slot->plottable->valueAxis()->coordToPixel(slot->series.values()[*position]))));
}

// Across the strips, a few pixels above and below them and the gaps between
// them, where the nearer strip counts; not beside them. A mouse moving down
// over the chart keeps its tracker.
QCPAxisRect* FieldChart::stripAt(const QPoint& position) const
{
    const int margin = static_cast<int>(kHitDistance);
    QCPAxisRect* nearest = nullptr;
    int nearestDistance = 0;
    for (QCPAxisRect* strip : m_strips) {
        const QRect area = strip->rect();
        if (position.x() < area.left() || position.x() > area.right())
            continue;
        // Zero inside the strip, otherwise the pixels above or below it. For a strip from 100 to
        // 200, a mouse at 95 gives max(0, 5, -105) = 5, and one at 150 gives max(0, -50, -50) = 0.
        const int distance = std::max({0, area.top() - position.y(), position.y() - area.bottom()});
        // Strictly less, so in the middle of a gap the strip that comes first in the list keeps
        // the mouse.
        if (!nearest || distance < nearestDistance) {
            nearest = strip;
            nearestDistance = distance;
        }
    }
    if (!nearest || nearestDistance <= margin)
        return nearest;
    // Reached only with a nearest strip, so the list is not empty and front() and back() are
    // valid. The test relies on the strips being listed from top to bottom.
    const bool between =
        position.y() > m_strips.front()->rect().top() && position.y() < m_strips.back()->rect().bottom();
    return between ? nearest : nullptr;
}

// Needs at least one key, because it reads a neighbour of the position found; positionAt checks
// that first. Of two keys equally near, the lower wins.
std::size_t FieldChart::nearestPosition(double key) const
{
    const auto& keys = m_keys.keys;
    auto after = std::lower_bound(keys.begin(), keys.end(), key);
    // For keys 10, 20, 20, 30 and a mouse at 24, the first search stops at 30. 20 is nearer (4
    // against 6), so the second search goes back to the first 20, position 1.
    if (after == keys.end() || (after != keys.begin() && key - *(after - 1) <= *after - key))
        after = std::lower_bound(keys.begin(), after, *(after - 1)); // the first of equal keys
    return static_cast<std::size_t>(after - keys.begin());
}

// Zoomed out, one pixel column holds thousands of records: the mouse on a
// spike means the spike's record, not the first of the column.
std::optional<std::size_t> FieldChart::pointInColumn(const QCPAxisRect* strip, const QPoint& position) const
{
    // The column is one pixel wide and centred on the mouse, half a pixel to each side.
    const QCPAxis* keyAxis = strip->axis(QCPAxis::atBottom);
    const auto begin =
        std::lower_bound(m_keys.keys.begin(), m_keys.keys.end(), keyAxis->pixelToCoord(position.x() - 0.5));
    const auto end = std::upper_bound(begin, m_keys.keys.end(), keyAxis->pixelToCoord(position.x() + 0.5));
    // With fewer than two records there is nothing to choose between by height; positionAt then
    // falls back to the nearest key.
    if (end - begin < 2)
        return std::nullopt;
    const auto first = static_cast<std::size_t>(begin - m_keys.keys.begin());
    const auto last = static_cast<std::size_t>(end - m_keys.keys.begin());
    // Starting at the hit distance rules out every point farther away than that, so an empty
    // result means that the mouse is on no point.
    double nearest = kHitDistance;
    std::optional<std::size_t> found;
    for (const auto& slot : m_slots) {
        const QCPAxis* values = slot->plottable->valueAxis();
        // The mouse's height means a value only on the axes of the strip it is over.
        if (values->axisRect() != strip)
            continue;
        const std::optional<std::size_t> closest =
            slot->series.closestTo(first, last, values->pixelToCoord(position.y()));
        if (!closest)
            continue;
        // Fields may have different value axes, so their candidates are compared in pixels and not
        // in values. With points 5 and 3 pixels away, the one at 3 wins.
        const double distance =
            std::fabs(values->coordToPixel(slot->series.values()[*closest]) - position.y());
        if (distance <= nearest) {
            nearest = distance;
            found = closest;
        }
    }
    return found;
}

std::optional<std::size_t> FieldChart::positionAt(const QPoint& position) const
{
    const QCPAxisRect* strip = stripAt(position);
    // The check for no records also protects nearestPosition, which cannot work on an empty list.
    if (!strip || m_keys.size() == 0)
        return std::nullopt;
    if (const std::optional<std::size_t> onPoint = pointInColumn(strip, position))
        return onPoint;
    return nearestPosition(strip->axis(QCPAxis::atBottom)->pixelToCoord(position.x()));
}

std::optional<std::size_t> FieldChart::recordAt(const QPoint& position) const
{
    const std::optional<std::size_t> found = positionAt(position);
    if (!found)
        return std::nullopt;
    return m_keys.records[*found];
}

// The one place that forms a record's time for a reader of the chart.
QString FieldChart::receptionTimeText(std::size_t record) const
{
    // An empty text stands for "no time"; readingAt puts words in its place.
    if (!m_store || record > m_store->recordCount())
        return {};
    return fromUtf8(recordTimeText(*m_store, record));
}

// Takes a position in the sorted keys, not a record number, and does not check it: callers pass
// what positionAt found. The lines for the record come first, then one for each charted field in
// the order of the slots.
FieldChart::TrackerReading FieldChart::readingAt(std::size_t position) const
{
    TrackerReading reading;
    reading.record = m_keys.records[position];
    reading.lines.push_back({tr("Record %1").arg(reading.record), kTextColour});
    const QString time = receptionTimeText(reading.record);
    reading.lines.push_back({time.isEmpty() ? tr("no reception time") : time, kTextColour});
    // Keys on this axis are seconds since the epoch. Rounding to milliseconds keeps a key a hair
    // under a full second, such as 59.9999999, from being shown as second 59.
    if (m_keys.axis == ChartAxis::SatelliteTime)
        reading.lines.push_back(
            {QStringLiteral("Satellite time ") +
                 QDateTime::fromMSecsSinceEpoch(std::llround(m_keys.keys[position] * 1000), QTimeZone::utc())
                     .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'")),
             kTextColour});
    for (const auto& slot : m_slots) {
        const FieldDescriptor& descriptor = fieldDescriptor(slot->field);
        QString text = fromUtf8(descriptor.caption) + QStringLiteral(": ");
        if (!slot->series.hasValue(position)) {
            text += tr("no value");
        } else {
            text += valueText(slot->field, slot->series.values()[position]);
            if (!descriptor.unit.empty())
                text += QLatin1Char(' ') + fromUtf8(descriptor.unit);
        }
        LimitLevel level = LimitLevel::InLimits;
        // Red is asked first and a level once found is kept, so a position listed under both reads
        // as red. The binary search needs the lists sorted by position.
        for (const LimitLevel judged : {LimitLevel::Red, LimitLevel::Yellow}) {
            const std::vector<std::uint32_t>& out = slot->series.outOfLimits(judged);
            if (level == LimitLevel::InLimits && std::binary_search(out.begin(), out.end(), position))
                level = judged;
        }
        if (level != LimitLevel::InLimits)
            text += QStringLiteral(" (%1)").arg(QString::fromLatin1(limitLevelText(level)));
        reading.lines.push_back({text, slot->colour, level});
    }
    return reading;
}

// Keeps m_tracker and the overlay in step: both are filled from the same position or both are
// cleared. It does not repaint; that is left to the caller, as moveTracker does.
void FieldChart::updateTracker()
{
    const std::optional<std::size_t> position = m_mouse ? positionAt(*m_mouse) : std::nullopt;
    if (!position) {
        m_tracker.reset();
        m_overlay->hide();
        return;
    }
    m_tracker = readingAt(*position);
    TrackerOverlay::Shown shown{m_keys.keys[*position], *m_mouse, {}, m_tracker->lines};
    // A field without a value here gets no point on the overlay, though its line still says so.
    for (const auto& slot : m_slots)
        if (slot->series.hasValue(*position))
            shown.points.push_back(
                {slot->plottable->valueAxis(), slot->series.values()[*position], slot->colour});
    m_overlay->show(std::move(shown));
}

void FieldChart::moveTracker(std::optional<QPoint> mouse)
{
    if (mouse == m_mouse)
        return;
    // Read before the update, because a tracker that has just vanished needs one more replot to
    // erase it. If it was hidden and stays hidden, nothing is redrawn.
    const bool wasShown = m_overlay->isShown();
    m_mouse = mouse;
    updateTracker();
    if (wasShown || m_overlay->isShown())
        m_trackerLayer->replot();
}

QRect FieldChart::trackerBox() const
{
    return m_overlay->box();
}

std::optional<int> FieldChart::trackerLineX() const
{
    return m_overlay->lineX();
}

} // namespace veltra::chart
