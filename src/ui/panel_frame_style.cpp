/*
 * Draws the frame of a group box as a bare rounded outline and passes the other primitives on to
 * the base style.
 */
#include "panel_frame_style.h"

#include <QPainter>
#include <QStyleOption>

namespace veltra::ui {

void PanelFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    if (element != PE_FrameGroupBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(option->palette.color(QPalette::Window).darker(130));
    painter->setBrush(Qt::NoBrush);
    // Half a pixel inwards, the one-pixel pen covers whole pixels and stays inside the rectangle.
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
}

} // namespace veltra::ui
