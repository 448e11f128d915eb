/*
 * Paints the view's layout and then the bottom row into one transparent image.
 */
#include "layout_picture.h"

#include "bottom_row.h"
#include "layout_view.h"
#include "window_layout.h"

#include <QPainter>

namespace veltra::ui {

QImage layoutPicture(LayoutView& view, BottomRow& row)
{
    const qreal ratio = view.devicePixelRatioF();
    const QSize size = layout::kClientArea.pixels().size();
    QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
    // At a ratio of 1.5, 800 points get 1200 pixels; with the ratio set, the painter still works
    // in points.
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    view.renderLayout(painter);
    row.renderAtLayoutWidth(painter, layout::kBottomRow.pixels().topLeft());
    return picture;
}

} // namespace veltra::ui
