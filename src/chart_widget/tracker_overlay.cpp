#include "tracker_overlay.h"

#include "limit_points.h"

#include <algorithm>
#include <cmath>

namespace veltra::chart {

namespace {

constexpr int kPadding = 5;     // inside the box, around the text
constexpr int kFromLine = 12;   // between the line and the box
constexpr int kFromEdge = 4;    // between the box and the strips' edges
constexpr int kStep = 4;        // between the heights tried for the box
constexpr int kIconColumn = 16; // before the text, for the level's shape
constexpr double kRing = 5;     // radius of the ring on each point, round a limit's shape
const QColor kLineColour(40, 40, 40, 200);
const QColor kBoxFill(255, 255, 255, 235);
const QColor kBoxBorder(150, 150, 150);

} // namespace

TrackerOverlay::TrackerOverlay(QCustomPlot* plot, const QString& layer, const QList<QCPAxisRect*>* strips)
    : QCPLayerable(plot, layer), m_strips(strips)
{
}

QRect TrackerOverlay::plotArea() const
{
    QRect area;
    for (const QCPAxisRect* strip : *m_strips)
        area = area.united(strip->rect());
    return area;
}

bool TrackerOverlay::hasLevels() const
{
    return std::any_of(m_shown->lines.begin(), m_shown->lines.end(),
                       [](const TrackerLine& line) { return line.level != LimitLevel::InLimits; });
}

std::optional<int> TrackerOverlay::lineX() const
{
    if (!m_shown || m_strips->isEmpty())
        return std::nullopt;
    const QRect area = plotArea();
    const double x = m_strips->front()->axis(QCPAxis::atBottom)->coordToPixel(m_shown->key);
    return std::clamp(static_cast<int>(std::lround(x)), area.left(), area.right());
}

QRect TrackerOverlay::box() const
{
    const std::optional<int> x = lineX();
    if (!x)
        return {};
    const QFontMetrics metrics(mParentPlot->font());
    int width = 0;
    for (const TrackerLine& line : m_shown->lines)
        width = std::max(width, metrics.horizontalAdvance(line.text));
    width += 2 * kPadding + (hasLevels() ? kIconColumn : 0);
    const int height = static_cast<int>(m_shown->lines.size()) * metrics.height() + 2 * kPadding;
    const QRect area = plotArea();
    int left = *x + kFromLine;
    if (left + width > area.right() - kFromEdge)
        left = *x - kFromLine - width; // near the right edge: to the left of the line
    left = std::max(left, area.left() + kFromEdge);
    // The mouse and the points at the line stay in sight, and with them the
    // points beside the line that lie near their values: the box takes the
    // height that covers the fewest of them, the highest of equals.
    std::vector<int> keepClear;
    for (const Point& point : m_shown->points)
        if (point.valueAxis && point.valueAxis->range().contains(point.value))
            keepClear.push_back(static_cast<int>(std::lround(point.valueAxis->coordToPixel(point.value))));
    const auto cost = [&](int top) {
        const auto covers = [&](int y) { return y >= top - kFromLine && y <= top + height + kFromLine; };
        return (covers(m_shown->mouse.y()) ? 100 : 0) +
               static_cast<int>(std::count_if(keepClear.begin(), keepClear.end(), covers));
    };
    int top = area.top() + kFromEdge;
    for (int candidate = top + kStep; candidate + height <= area.bottom() - kFromEdge; candidate += kStep)
        if (cost(candidate) < cost(top))
            top = candidate;
    // In a chart too small for the box beside the strips, over the axes and
    // the legend rather than cut off at the chart's edge.
    const QRect chart = mParentPlot->viewport();
    left = std::clamp(left, chart.left(), std::max(chart.left(), chart.right() + 1 - width));
    top = std::clamp(top, chart.top(), std::max(chart.top(), chart.bottom() + 1 - height));
    return {left, top, width, height};
}

void TrackerOverlay::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    painter->setAntialiasing(true);
}

void TrackerOverlay::draw(QCPPainter* painter)
{
    const std::optional<int> x = lineX();
    if (!x)
        return;
    QPen dashed(kLineColour, 1, Qt::DashLine);
    dashed.setCosmetic(true);
    painter->setPen(dashed);
    for (const QCPAxisRect* strip : *m_strips)
        painter->drawLine(QLineF(*x + 0.5, strip->rect().top(), *x + 0.5, strip->rect().bottom()));

    painter->setBrush(Qt::NoBrush);
    for (const Point& point : m_shown->points) {
        if (!point.valueAxis || !point.valueAxis->range().contains(point.value))
            continue;
        painter->setPen(QPen(point.colour, 2));
        painter->drawEllipse(QPointF(*x + 0.5, point.valueAxis->coordToPixel(point.value)), kRing, kRing);
    }

    const QRect area = box();
    painter->setPen(kBoxBorder);
    painter->setBrush(kBoxFill);
    painter->drawRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->setFont(mParentPlot->font());
    const QFontMetrics metrics(mParentPlot->font());
    const int textLeft = area.left() + kPadding + (hasLevels() ? kIconColumn : 0);
    int top = area.top() + kPadding;
    for (const TrackerLine& line : m_shown->lines) {
        const QRect row(textLeft, top, area.right() - textLeft, metrics.height());
        if (line.level != LimitLevel::InLimits)
            drawLimitPoint(painter,
                           QPointF(area.left() + kPadding + kIconColumn / 2.0 - 2, row.center().y() + 0.5),
                           line.level, line.colour);
        painter->setPen(line.colour);
        painter->drawText(row, Qt::AlignLeft | Qt::AlignVCenter, line.text);
        top += metrics.height();
    }
}

} // namespace veltra::chart
