#include "program_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The resources live in a static library: they must be registered by hand.
static void registerResources()
{
    Q_INIT_RESOURCE(desktop);
}

namespace veltra::desktop {

QIcon programIcon()
{
    registerResources();
    QSvgRenderer renderer(QStringLiteral(":/veltra/veltra-decoder.svg"));
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace veltra::desktop
