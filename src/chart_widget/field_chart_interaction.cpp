// How FieldChart answers the mouse: the tracker that follows it, a click that
// picks the tracked record, dragging that pans or, with Shift, zooms to the
// span dragged, the wheel's zoom and the context menu.

#include "field_chart_p.h"

#include "series_plottable.h"

#include <QMenu>
#include <QRubberBand>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace veltra::chart {

namespace {

constexpr int kDragDistance = 3;     // pixels the mouse may move in a click

} // namespace

// The tracker says what the mouse is over; a tool tip would only hide the values beside it.
bool FieldChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        QToolTip::hideText();
        event->accept();
        return true;
    }
    return QCustomPlot::event(event);
}

void FieldChart::leaveEvent(QEvent* event)
{
    QCustomPlot::leaveEvent(event);
    moveTracker(std::nullopt);
}

void FieldChart::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once, so the chart goes on handling events while the menu is open.
    m_menu->popup(event->globalPos());
    event->accept();
}

// Remembers where the press began, for the release to tell a click from a drag. With Shift the
// base class never sees the press, so that it does not start panning while the rubber band is
// drawn.
void FieldChart::mousePressEvent(QMouseEvent* event)
{
    m_pressPosition = event->pos();
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier)) {
        m_zooming = true;
        // Made at the first zoom and reused afterwards; as a child of the chart it is deleted with
        // it.
        if (!m_rubberBand)
            m_rubberBand = new QRubberBand(QRubberBand::Rectangle, this);
        m_rubberBand->setGeometry(QRect(event->pos(), QSize(1, 1)));
        m_rubberBand->show();
        return;
    }
    QCustomPlot::mousePressEvent(event);
}

void FieldChart::mouseMoveEvent(QMouseEvent* event)
{
    moveTracker(event->pos());
    if (m_zooming) {
        const int top = m_strips.front()->top();
        const int bottom = m_strips.back()->bottom();
        m_rubberBand->setGeometry(QRect(QPoint(std::min(m_pressPosition.x(), event->pos().x()), top),
                                        QPoint(std::max(m_pressPosition.x(), event->pos().x()), bottom)));
        return;
    }
    QCustomPlot::mouseMoveEvent(event);
}

// Ends either a zoom or a normal press. For a normal one the movement is measured as across plus
// down, so 2 pixels each way make 4 and count as a drag.
void FieldChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_zooming) {
        m_zooming = false;
        m_rubberBand->hide();
        const int left = std::min(m_pressPosition.x(), event->pos().x());
        const int right = std::max(m_pressPosition.x(), event->pos().x());
        // The ends are sorted first, so dragging from 200 back to 120 zooms to 120..200. A span of
        // 3 pixels or less only hides the band and leaves the range alone.
        if (right - left > kDragDistance) {
            xAxis->setRange(xAxis->pixelToCoord(left), xAxis->pixelToCoord(right));
            // Set before the replot and the signal, so that whatever they run already sees the
            // view as moved.
            m_viewMoved = true;
            replot();
            emit viewMovedTo(xAxis->range());
        }
        return;
    }
    // The base class goes first to finish its own drag; the range reported below is the one it
    // leaves.
    QCustomPlot::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A drag pans; only a click that stayed put picks a record.
    if ((event->pos() - m_pressPosition).manhattanLength() > kDragDistance) {
        m_viewMoved = true;
        emit viewMovedTo(xAxis->range());
        return;
    }
    if (const auto number = recordAt(event->pos()))
        emit recordClicked(*number);
}

void FieldChart::wheelEvent(QWheelEvent* event)
{
    // The base class applies the zoom first, so that the signal carries the new range.
    QCustomPlot::wheelEvent(event);
    m_viewMoved = true;
    emit viewMovedTo(xAxis->range());
}

} // namespace veltra::chart
