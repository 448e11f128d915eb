/*
 * Draws one field from keys and values that it only points to. Each draw finds the positions in
 * view, thins them to the pixel columns, and paints the line in runs between gaps. The points out
 * of limits follow on top, taken from the full series and not from the thinned points, so that
 * thinning cannot drop one.
 */
#include "series_plottable.h"

#include "limit_points.h"

#include <algorithm>
#include <cmath>

namespace veltra::chart {

SeriesPlottable::SeriesPlottable(QCPAxis* keyAxis, QCPAxis* valueAxis, const ChartKeys* keys, const ChartSeries* series)
    : QCPAbstractPlottable(keyAxis, valueAxis), m_keys(keys), m_series(series)
{
}

double SeriesPlottable::selectTest(const QPointF&, bool, QVariant*) const
{
    return -1; // the chart finds records itself, among millions
}

// The keys are sorted, so the first and last are the range. The sign domain is ignored.
QCPRange SeriesPlottable::getKeyRange(bool& foundRange, QCP::SignDomain) const
{
    foundRange = m_keys->size() > 0;
    return foundRange ? QCPRange(m_keys->keys.front(), m_keys->keys.back()) : QCPRange();
}

// Covers the whole series, whatever key range is asked for. Without a single counted value, no
// range is reported.
QCPRange SeriesPlottable::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const
{
    const SeriesStats stats = m_series->stats(0, m_keys->size());
    foundRange = stats.count > 0;
    return foundRange ? QCPRange(stats.min, stats.max) : QCPRange();
}

void SeriesPlottable::draw(QCPPainter* painter)
{
    QCPAxis* keys = keyAxis();
    QCPAxis* values = valueAxis();
    if (!keys || !values || m_keys->size() == 0)
        return;
    const QCPRange range = keys->range();
    const auto [begin, end] = visiblePositions(m_keys->keys, range.lower, range.upper);
    // At least 1, so that a strip without width does not divide by zero. A range of 86400 over 800
    // columns gives 108 key units to each.
    const double columns = std::max(1, keys->axisRect()->width());
    decimate(*m_keys, *m_series, begin, end, range.lower, range.size() / columns, m_gap, m_points);

    applyDefaultAntialiasingHint(painter);
    QPen linePen = pen();
    linePen.setWidthF(m_few ? 1.2 : 1.0);
    painter->setPen(linePen);
    painter->setBrush(Qt::NoBrush);
    QVector<QPointF> line;
    line.reserve(static_cast<qsizetype>(m_points.size()));
    // Draws the run collected so far and empties it. A value alone between two gaps becomes a dot,
    // since one point makes no line.
    auto drawLine = [&] {
        if (line.size() > 1)
            painter->drawPolyline(line.constData(), static_cast<int>(line.size()));
        else if (line.size() == 1)
            painter->drawPoint(line.front());
        line.clear();
    };
    for (const ChartPoint& point : m_points) {
        // A NaN among the thinned points marks a break and has no place on the chart itself.
        if (std::isnan(point.value)) {
            drawLine();
            continue;
        }
        line << QPointF(keys->coordToPixel(point.key), values->coordToPixel(point.value));
    }
    if (m_few) {
        // Every point is its own record here: nothing was merged.
        painter->setBrush(linePen.color());
        for (const ChartPoint& point : m_points)
            if (!std::isnan(point.value))
                painter->drawEllipse(QPointF(keys->coordToPixel(point.key), values->coordToPixel(point.value)), 1.5, 1.5);
        painter->setBrush(Qt::NoBrush);
    }
    // The last run has no NaN after it to end it, so it is drawn here.
    drawLine();
    drawLimitPoints(painter, begin, end);
}

void SeriesPlottable::drawLimitPoints(QCPPainter* painter, std::size_t begin, std::size_t end) const
{
    const std::span<const double> values = m_series->values();
    painter->setAntialiasing(true);
    // Red last, over yellow.
    for (const LimitLevel level : {LimitLevel::Yellow, LimitLevel::Red}) {
        const std::vector<std::uint32_t>& positions = m_series->outOfLimits(level);
        // Both searches need the positions sorted; they cut out those from begin up to, but not
        // including, end.
        auto at = std::lower_bound(positions.begin(), positions.end(), begin);
        const auto last = std::lower_bound(at, positions.end(), end);
        // Many points on one pixel are drawn once.
        QPoint previous(-1, -1);
        // Compares only with the point drawn last, which suffices for neighbours that fall on one
        // pixel. Starting afresh for each level lets a red point cover a yellow one on the same
        // pixel.
        for (; at != last; ++at) {
            const QPointF centre(keyAxis()->coordToPixel(m_keys->keys[*at]), valueAxis()->coordToPixel(values[*at]));
            if (centre.toPoint() == previous)
                continue;
            previous = centre.toPoint();
            drawLimitPoint(painter, centre, level, pen().color());
        }
    }
}

void SeriesPlottable::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    applyDefaultAntialiasingHint(painter);
    QPen iconPen = pen();
    iconPen.setWidthF(2);
    painter->setPen(iconPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}

} // namespace veltra::chart
