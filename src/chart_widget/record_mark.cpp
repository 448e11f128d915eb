#include "record_mark.h"

#include <algorithm>
#include <cmath>

namespace veltra::chart {

namespace {

const QColor kMarkColour(90, 90, 90);
constexpr double kMarkWidth = 2;

} // namespace

RecordMark::RecordMark(QCustomPlot* plot, const QString& layer, const QList<QCPAxisRect*>* strips)
    : QCPLayerable(plot, layer), m_strips(strips)
{
}

std::optional<int> RecordMark::pixelIn(const QCPAxisRect* strip) const
{
    if (!m_key)
        return std::nullopt;
    const QCPAxis* keys = strip->axis(QCPAxis::atBottom);
    if (!keys->range().contains(*m_key))
        return std::nullopt; // a view that the user moved away from the record
    const QRect area = strip->rect();
    // Record 1 of ten million stands on the left axis itself, the last on the border.
    const int x = static_cast<int>(std::lround(keys->coordToPixel(*m_key)));
    return std::clamp(x, area.left() + kInset, std::max(area.left() + kInset, area.right() - kInset));
}

void RecordMark::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    painter->setAntialiasing(false);
}

void RecordMark::draw(QCPPainter* painter)
{
    painter->setPen(QPen(kMarkColour, kMarkWidth));
    for (const QCPAxisRect* strip : *m_strips) {
        if (const std::optional<int> x = pixelIn(strip)) {
            const QRect area = strip->rect();
            painter->drawLine(QLineF(*x + 0.5, area.top(), *x + 0.5, area.bottom()));
        }
    }
}

} // namespace veltra::chart
