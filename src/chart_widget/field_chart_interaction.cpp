// How FieldChart answers the mouse: the point under it and its tool tip, a
// click that picks a record, dragging that pans or, with Shift, zooms to the
// span dragged, the wheel's zoom and the context menu.

#include "field_chart_p.h"

#include "chart/record_time_text.h"

#include "series_plottable.h"

#include <QHelpEvent>
#include <QMenu>
#include <QRubberBand>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace veltra::chart {

namespace {

constexpr double kHitDistance = 8.0; // pixels between the mouse and a point that still count as on it
constexpr int kDragDistance = 3;     // pixels the mouse may move in a click

} // namespace

std::optional<std::size_t> FieldChart::positionOf(std::size_t record) const
{
    if (m_keys.axis == ChartAxis::RecordNumber)
        return record >= 1 && record <= m_keys.size() ? std::optional(record - 1) : std::nullopt;
    const auto found = std::find(m_keys.records.begin(), m_keys.records.end(), record);
    if (found == m_keys.records.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - m_keys.records.begin());
}

std::optional<QPoint> FieldChart::pointOf(std::size_t record, std::size_t field) const
{
    const Slot* slot = slotOf(field);
    const std::optional<std::size_t> position = positionOf(record);
    if (!slot || !position)
        return std::nullopt;
    return QPoint(static_cast<int>(std::lround(slot->plottable->keyAxis()->coordToPixel(m_keys.keys[*position]))),
                  static_cast<int>(std::lround(slot->plottable->valueAxis()->coordToPixel(slot->series.values()[*position]))));
}

QCPAxisRect* FieldChart::stripAt(const QPoint& position) const
{
    const int margin = static_cast<int>(kHitDistance);
    for (QCPAxisRect* strip : m_strips)
        if (strip->rect().adjusted(-margin, -margin, margin, margin).contains(position))
            return strip;
    return nullptr;
}

// Only the records within a few pixels across are looked at: among ten million
// in view, a few hundred thousand.
std::optional<std::size_t> FieldChart::positionAt(const QPoint& position) const
{
    const QCPAxisRect* strip = stripAt(position);
    if (!strip || m_keys.size() == 0)
        return std::nullopt;
    const QCPAxis* keys = strip->axis(QCPAxis::atBottom);
    const double lower = keys->pixelToCoord(position.x() - kHitDistance);
    const double upper = keys->pixelToCoord(position.x() + kHitDistance);
    const auto begin = std::lower_bound(m_keys.keys.begin(), m_keys.keys.end(), lower);
    const auto end = std::upper_bound(begin, m_keys.keys.end(), upper);
    double nearest = kHitDistance;
    std::optional<std::size_t> found;
    for (const auto& slot : m_slots) {
        if (slot->plottable->keyAxis()->axisRect() != strip)
            continue;
        const QCPAxis* values = slot->plottable->valueAxis();
        for (auto key = begin; key != end; ++key) {
            const auto i = static_cast<std::size_t>(key - m_keys.keys.begin());
            const double distance = std::hypot(keys->coordToPixel(*key) - position.x(),
                                               values->coordToPixel(slot->series.values()[i]) - position.y());
            if (distance <= nearest) {
                nearest = distance;
                found = i;
            }
        }
    }
    return found;
}

std::optional<std::size_t> FieldChart::recordAt(const QPoint& position) const
{
    const std::optional<std::size_t> found = positionAt(position);
    if (!found)
        return std::nullopt;
    return m_keys.records[*found];
}

QString FieldChart::toolTipAt(const QPoint& position) const
{
    const std::optional<std::size_t> found = positionAt(position);
    if (!found || !m_store)
        return {};
    const std::size_t record = m_keys.records[*found];
    QStringList lines;
    lines << tr("Record %1").arg(record);
    if (record <= m_store->recordCount()) {
        if (const std::string time = recordTimeText(*m_store, record); !time.empty())
            lines << fromUtf8(time);
    }
    if (m_keys.axis == ChartAxis::SatelliteTime)
        lines << QStringLiteral("Satellite time ") +
                     QDateTime::fromMSecsSinceEpoch(std::llround(m_keys.keys[*found] * 1000), QTimeZone::utc())
                         .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'"));
    for (const auto& slot : m_slots) {
        const FieldDescriptor& descriptor = fieldDescriptor(slot->field);
        QString line = fromUtf8(descriptor.caption) + QStringLiteral(": ") + valueText(slot->field, slot->series.values()[*found]);
        if (!descriptor.unit.empty())
            line += QLatin1Char(' ') + fromUtf8(descriptor.unit);
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

bool FieldChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const QString text = toolTipAt(help->pos()); !text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, this);
            return true;
        }
    }
    return QCustomPlot::event(event);
}

void FieldChart::contextMenuEvent(QContextMenuEvent* event)
{
    m_menu->popup(event->globalPos());
    event->accept();
}

void FieldChart::mousePressEvent(QMouseEvent* event)
{
    m_pressPosition = event->pos();
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier)) {
        m_zooming = true;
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
    if (m_zooming) {
        const int top = m_strips.front()->top();
        const int bottom = m_strips.back()->bottom();
        m_rubberBand->setGeometry(QRect(QPoint(std::min(m_pressPosition.x(), event->pos().x()), top),
                                        QPoint(std::max(m_pressPosition.x(), event->pos().x()), bottom)));
        return;
    }
    QCustomPlot::mouseMoveEvent(event);
}

void FieldChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_zooming) {
        m_zooming = false;
        m_rubberBand->hide();
        const int left = std::min(m_pressPosition.x(), event->pos().x());
        const int right = std::max(m_pressPosition.x(), event->pos().x());
        if (right - left > kDragDistance) {
            xAxis->setRange(xAxis->pixelToCoord(left), xAxis->pixelToCoord(right));
            m_viewMoved = true;
            replot();
            emit viewMovedTo(xAxis->range());
        }
        return;
    }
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
    QCustomPlot::wheelEvent(event);
    m_viewMoved = true;
    emit viewMovedTo(xAxis->range());
}

} // namespace veltra::chart
