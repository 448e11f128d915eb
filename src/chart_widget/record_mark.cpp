#include "record_mark.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace veltra::chart {

namespace {

const QColor kMarkColour(90, 90, 90);
constexpr double kMarkWidth = 2;
constexpr double kCapHalfWidth = 4; // the cap on the strip's top edge that tells the mark from an axis
constexpr double kCapHeight = 5;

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
    for (const QCPAxisRect* strip : *m_strips) {
        const std::optional<int> x = pixelIn(strip);
        if (!x)
            continue;
        const QRect area = strip->rect();
        const double middle = *x + 0.5;
        painter->setAntialiasing(false);
        painter->setPen(QPen(kMarkColour, kMarkWidth));
        painter->drawLine(QLineF(middle, area.top(), middle, area.bottom()));
        const std::array<QPointF, 3> cap{QPointF(middle - kCapHalfWidth, area.top()),
                                         QPointF(middle + kCapHalfWidth, area.top()),
                                         QPointF(middle, area.top() + kCapHeight)};
        painter->setAntialiasing(true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(kMarkColour);
        painter->drawPolygon(cap.data(), static_cast<int>(cap.size()));
    }
}

} // namespace veltra::chart
