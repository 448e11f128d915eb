/*
 * Draws the shape that marks a value out of limits, and the legend entry that explains the shapes.
 * The level alone decides shape and outline, while the caller gives the fill. The legend entry
 * draws through the same function as the chart, so a changed shape changes in both. Its size hint
 * adds up the same constants and words as its drawing, and the two must be changed together.
 */
#include "limit_points.h"

#include <array>

namespace veltra::chart {

namespace {

constexpr double kHalfSize = 4.5; // pixels from the centre to the shape's edge: it stands out of a 1 px line
constexpr double kOutline = 1.6;
constexpr int kIconWidth = 12;
// Fills the shapes of the key: no field's colour, none of the levels'.
const QColor kKeyFill(150, 150, 150);

} // namespace

void drawLimitPoint(QPainter* painter, QPointF centre, LimitLevel level, const QColor& fill)
{
    // Returns before the painter's pen and brush are touched.
    if (level == LimitLevel::InLimits)
        return;
    const bool red = level == LimitLevel::Red;
    QPen outline(QColor(red ? kRedLimitColour : kYellowLimitColour), kOutline);
    outline.setJoinStyle(Qt::MiterJoin);
    painter->setPen(outline);
    painter->setBrush(fill);
    if (red) {
        // The square is 8 pixels wide, the triangle below 10 wide and 9 high.
        const double side = 2 * kHalfSize - 1;
        painter->drawRect(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side));
        return;
    }
    const std::array<QPointF, 3> corners{QPointF(centre.x(), centre.y() - kHalfSize - 0.5),
                                         QPointF(centre.x() + kHalfSize + 0.5, centre.y() + kHalfSize - 0.5),
                                         QPointF(centre.x() - kHalfSize - 0.5, centre.y() + kHalfSize - 0.5)};
    painter->drawPolygon(corners.data(), static_cast<int>(corners.size()));
}

LimitKeyItem::LimitKeyItem(QCPLegend* legend) : QCPAbstractLegendItem(legend)
{
    setSelectable(false);
}

namespace {

struct KeyPart {
    LimitLevel level;
    const char* word;
};
constexpr std::array<KeyPart, 2> kParts{{{LimitLevel::Yellow, "yellow"}, {LimitLevel::Red, "red"}}};
constexpr const char* kLead = "out of limits";
constexpr int kGap = 10;

} // namespace

void LimitKeyItem::draw(QCPPainter* painter)
{
    painter->setFont(mFont);
    painter->setPen(QPen(mTextColor));
    const QFontMetrics metrics(mFont);
    const QRect area = mRect;
    int x = area.left();
    // Writes at x and moves x past the text. The pen is set each time because drawLimitPoint
    // leaves its outline pen behind.
    const auto word = [&](const QString& text) {
        const int width = metrics.horizontalAdvance(text);
        painter->setPen(QPen(mTextColor));
        painter->drawText(QRect(x, area.top(), width, area.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += width;
    };
    word(QString::fromLatin1(kLead));
    painter->setAntialiasing(true);
    for (const KeyPart& part : kParts) {
        x += kGap;
        drawLimitPoint(painter, QPointF(x + kIconWidth / 2.0, area.center().y() + 0.5), part.level, kKeyFill);
        x += kIconWidth + 3;
        word(QString::fromLatin1(part.word));
    }
}

// Each level takes 10 + 12 + 3 = 25 pixels plus its word. The margins are added because this is
// the outer size, while draw works in the inner rectangle.
QSize LimitKeyItem::minimumOuterSizeHint() const
{
    const QFontMetrics metrics(mFont);
    int width = metrics.horizontalAdvance(QString::fromLatin1(kLead));
    for (const KeyPart& part : kParts)
        width += kGap + kIconWidth + 3 + metrics.horizontalAdvance(QString::fromLatin1(part.word));
    return QSize(width, std::max(metrics.height(), kIconWidth)) +
           QSize(mMargins.left() + mMargins.right(), mMargins.top() + mMargins.bottom());
}

} // namespace veltra::chart
