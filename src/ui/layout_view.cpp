#include "layout_view.h"

#include "window_layout.h"

#include <QEvent>
#include <QFrame>
#include <QPainter>

namespace veltra::ui {

LayoutView::LayoutView(QWidget* client, QWidget* parent) : QScrollArea(parent), m_rule(new QFrame)
{
    setObjectName(QStringLiteral("ClientScroll"));
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus); // the keys stay with the controls
    viewport()->setBackgroundRole(QPalette::Window);
    setWidget(client);
    // The rule stays at the top, over the layout as it scrolls: it belongs to the menu bar.
    m_rule->setParent(viewport());
    m_rule->setObjectName(QStringLiteral("Line1"));
    m_rule->setFrameShape(QFrame::HLine);
    m_rule->setFrameShadow(QFrame::Sunken);
    m_rule->setGeometry(layout::kMenuLine.pixels());
    m_rule->raise();
}

bool LayoutView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        const QRect place = layout::kMenuLine.pixels();
        m_rule->setGeometry(0, place.top(), std::max(place.width(), viewport()->width()), place.height());
    }
    return QScrollArea::viewportEvent(event);
}

void LayoutView::renderLayout(QPainter& painter)
{
    QWidget* client = widget();
    // Painted in full: a part scrolled out of view is in the picture all the same.
    client->render(&painter, QPoint(), QRegion(client->rect()),
                   DrawWindowBackground | DrawChildren | IgnoreMask);
    const QRect rule = layout::kMenuLine.pixels();
    m_rule->render(&painter, rule.topLeft(), QRegion(0, 0, client->width() - rule.left(), rule.height()),
                   DrawChildren | IgnoreMask);
}

} // namespace veltra::ui
