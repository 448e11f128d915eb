#include "layout_picture.h"

#include "bottom_row.h"
#include "window_layout.h"

#include <QPainter>
#include <QWidget>

namespace veltra::ui {

QImage layoutPicture(QWidget& client, BottomRow& row)
{
    const qreal ratio = client.devicePixelRatioF();
    const QSize size = layout::kClientArea.pixels().size();
    QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // Painted in full: a part scrolled out of view is in the picture all the same.
    client.render(&painter, QPoint(), QRegion(client.rect()),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
    row.renderAtLayoutWidth(painter, layout::kBottomRow.pixels().topLeft());
    return picture;
}

} // namespace veltra::ui
