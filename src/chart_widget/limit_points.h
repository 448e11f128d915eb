#pragma once

// How the chart draws a value out of limits: in its field's colour, so that
// the fields stay apart, with its level in the outline and in the shape, so
// that the levels read without colour too; and the legend's key to them.

#include "limits/field_limits.h"

#include <qcustomplot.h>

namespace veltra::chart {

/// Colours of the limit levels, shared by the limit lines and the points.
inline constexpr QRgb kRedLimitColour = qRgb(210, 0, 0);
inline constexpr QRgb kYellowLimitColour = qRgb(220, 150, 0);

/// A point out of limits at @p centre: a triangle outlined in yellow, or a
/// square outlined in red, filled with @p fill, the field's colour.
void drawLimitPoint(QPainter* painter, QPointF centre, LimitLevel level, const QColor& fill);

/// The legend's entry that explains the shapes: "out of limits ▲ yellow ■ red".
class LimitKeyItem : public QCPAbstractLegendItem {
  public:
    explicit LimitKeyItem(QCPLegend* legend);

  protected:
    void draw(QCPPainter* painter) override;
    QSize minimumOuterSizeHint() const override;
};

} // namespace veltra::chart
