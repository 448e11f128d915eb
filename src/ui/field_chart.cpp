#include "field_chart.h"

#include <QHelpEvent>
#include <QToolTip>

#include <array>
#include <cmath>
#include <span>
#include <sys/mman.h>

namespace veltra::ui {

namespace {
constexpr double kHitDistance = 8.0; // pixels between the mouse and a point that still count as on it
constexpr QRgb kLineColour = qRgb(0, 70, 160);

// A million points are 16 MB of fresh memory; on 4 KiB pages their page faults
// cost more than computing the values, and THP is often enabled on request only.
void adviseHugePages(void* memory, std::size_t bytes)
{
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

QString timeLabel(std::string_view timeText)
{
    constexpr std::size_t kFirst = 11; // character 12, counted from 1
    constexpr std::size_t kLength = 5;
    if (timeText.size() <= kFirst)
        return {};
    // Time texts are 8-bit text as the station wrote it; Latin-1 maps every byte.
    const std::string_view part = timeText.substr(kFirst, kLength);
    return QString::fromLatin1(part.data(), static_cast<qsizetype>(part.size()));
}

// Ticks on whole record numbers only, spaced so that their labels never overlap,
// and labels made for the visible ticks alone: a million records cost nothing here.
class FieldChart::RecordTimeTicker : public QCPAxisTicker {
public:
    void setStore(const RecordSnapshot* store) { m_store = store; }
    void setMaxTicks(int maxTicks) { m_maxTicks = std::max(1, maxTicks); }

protected:
    double getTickStep(const QCPRange& range) override
    {
        const double wanted = std::max(1.0, range.size() / m_maxTicks);
        const double magnitude = std::pow(10.0, std::floor(std::log10(wanted)));
        for (const double factor : {1.0, 2.0, 5.0, 10.0})
            if (factor * magnitude >= wanted)
                return factor * magnitude;
        return 10 * magnitude;
    }
    int getSubTickCount(double) override { return 0; }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override
    {
        if (!m_store || tick < 1)
            return {};
        const auto number = static_cast<std::size_t>(std::llround(tick));
        return number <= m_store->recordCount() ? timeLabel(m_store->timeText(number)) : QString();
    }

private:
    const RecordSnapshot* m_store = nullptr;
    int m_maxTicks = 10;
};

FieldChart::FieldChart(QWidget* parent) : QCustomPlot(parent), m_ticker(new RecordTimeTicker)
{
    setLocale(QLocale::system());
    xAxis->setTicker(m_ticker);
    xAxis->setRange(0.5, 1.5);
    yAxis->setNumberFormat(QStringLiteral("gb"));
    m_graph = addGraph();
    m_graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 3));
    m_graph->setAdaptiveSampling(true);
    // Points out of limits, drawn over the line in the colours of their level.
    auto pointsGraph = [this](QRgb colour) {
        QCPGraph* graph = addGraph();
        graph->setLineStyle(QCPGraph::lsNone);
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(colour), QColor(colour), 5));
        return graph;
    };
    m_yellowPoints = pointsGraph(qRgb(220, 150, 0));
    m_redPoints = pointsGraph(qRgb(210, 0, 0));
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    setNoAntialiasingOnDrag(true);
    connect(this, &QCustomPlot::mousePress, this, &FieldChart::onMousePress);
    connect(this, &QCustomPlot::mouseRelease, this, &FieldChart::onMouseRelease);
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this] { resetView(); });
    connect(this, &QCustomPlot::mouseWheel, this, [this] { m_viewMoved = true; });
}

void FieldChart::fill(const RecordSnapshot* store, std::size_t field)
{
    m_viewMoved = false;
    load(store, field, 1);
}

void FieldChart::append(const RecordSnapshot* store)
{
    load(store, m_field, pointCount() + 1);
}

void FieldChart::load(const RecordSnapshot* store, std::size_t field, std::size_t firstNew)
{
    m_store = store;
    m_field = field;
    m_ticker->setStore(store);
    const std::size_t count = store ? store->recordCount() : 0;

    // The points are rewritten where they lie: fresh buffers for a million points
    // would cost more in page faults than computing the values does.
    // A growing selection adds only its new points, whose keys are record numbers.
    QCPDataContainer<QCPGraphData>& data = *m_graph->data();
    const auto held = static_cast<std::size_t>(data.size());
    if (held < count) {
        QVector<QCPGraphData> added;
        added.reserve(static_cast<qsizetype>(count - held));
        adviseHugePages(added.data(), static_cast<std::size_t>(added.capacity()) * sizeof(QCPGraphData));
        added.resize(static_cast<qsizetype>(count - held));
        for (std::size_t i = 0; i < count - held; ++i)
            added[static_cast<qsizetype>(i)].key = static_cast<double>(held + i + 1);
        data.add(added, true);
    } else if (held > count) {
        data.removeAfter(static_cast<double>(count) + 0.5);
    }
    std::array<double, 4096> values;
    auto point = data.begin() + static_cast<int>(std::min(firstNew, count + 1) - 1);
    for (std::size_t first = firstNew; first <= count; first += values.size()) {
        const std::size_t run = std::min(values.size(), count - first + 1);
        store->column(field, first, std::span(values.data(), run));
        for (std::size_t i = 0; i < run; ++i, ++point)
            point->value = values[i];
    }

    if (firstNew == 1)
        drawLimitLines();
    markPoints(std::min(firstNew, count + 1) - 1);

    // Dots and a broader line help while records are few; on a long run they only
    // blur the line, and a line broader than a pixel costs seconds to draw.
    const bool few = count <= 500;
    m_graph->setScatterStyle(QCPScatterStyle(few ? QCPScatterStyle::ssDisc : QCPScatterStyle::ssNone, 3));
    m_graph->setPen(QPen(QColor(kLineColour), few ? 1.2 : 1.0));
    // A view the user zoomed or panned stays where it is as records come.
    if (m_viewMoved)
        replot();
    else
        showAll();
}

void FieldChart::setLimits(const LimitTable* limits)
{
    m_limits = limits;
    drawLimitLines();
    markPoints(0);
    replot();
}

void FieldChart::drawLimitLines()
{
    for (QCPItemStraightLine* line : m_limitLines)
        removeItem(line);
    m_limitLines.clear();
    const std::optional<FieldLimits>* field = m_limits ? &m_limits->limits(m_field) : nullptr;
    if (field && *field) {
        const std::array<std::pair<std::optional<double>, QRgb>, 4> bounds{{{(*field)->redLow, qRgb(210, 0, 0)},
                                                                            {(*field)->yellowLow, qRgb(220, 150, 0)},
                                                                            {(*field)->yellowHigh, qRgb(220, 150, 0)},
                                                                            {(*field)->redHigh, qRgb(210, 0, 0)}}};
        for (const auto& [bound, colour] : bounds) {
            if (!bound)
                continue;
            auto* line = new QCPItemStraightLine(this);
            line->point1->setCoords(0, *bound);
            line->point2->setCoords(1, *bound);
            line->setPen(QPen(QColor(colour), 1, Qt::DashLine));
            m_limitLines << line;
        }
    }
}

void FieldChart::markPoints(std::size_t first)
{
    if (first == 0) {
        m_redPoints->data()->clear();
        m_yellowPoints->data()->clear();
    }
    if (!m_limits || !m_limits->limits(m_field))
        return;
    const QCPDataContainer<QCPGraphData>& data = *m_graph->data();
    QVector<QCPGraphData> red;
    QVector<QCPGraphData> yellow;
    for (auto point = data.constBegin() + static_cast<int>(first); point != data.constEnd(); ++point) {
        switch (m_limits->judge(m_field, point->value).level) {
        case LimitLevel::Red: red << *point; break;
        case LimitLevel::Yellow: yellow << *point; break;
        case LimitLevel::InLimits: break;
        }
    }
    m_redPoints->data()->add(red, true);
    m_yellowPoints->data()->add(yellow, true);
}

std::pair<std::size_t, std::size_t> FieldChart::outOfLimitsCount() const
{
    return {static_cast<std::size_t>(m_redPoints->dataCount()), static_cast<std::size_t>(m_yellowPoints->dataCount())};
}

std::size_t FieldChart::pointCount() const
{
    return static_cast<std::size_t>(m_graph->dataCount());
}

void FieldChart::resetView()
{
    m_viewMoved = false;
    showAll();
}

void FieldChart::showAll()
{
    const double count = static_cast<double>(pointCount());
    xAxis->setRange(0.5, std::max(1.5, count + 0.5));
    bool found = false;
    QCPRange values = m_graph->getValueRange(found);
    if (!found)
        values = QCPRange(0, 1);
    const double margin = values.size() > 0 ? values.size() * 0.05 : std::max(1.0, std::fabs(values.lower) * 0.05);
    yAxis->setRange(values.lower - margin, values.upper + margin);
    fitTicksToWidth();
    replot();
}

std::optional<std::size_t> FieldChart::recordAt(const QPoint& position) const
{
    const std::size_t count = pointCount();
    if (count == 0)
        return std::nullopt;
    const double key = xAxis->pixelToCoord(position.x());
    const auto number = static_cast<std::size_t>(std::clamp<double>(std::round(key), 1, static_cast<double>(count)));
    const double x = xAxis->coordToPixel(static_cast<double>(number));
    const double y = yAxis->coordToPixel(m_graph->data()->at(static_cast<int>(number - 1))->value);
    if (std::hypot(x - position.x(), y - position.y()) > kHitDistance)
        return std::nullopt;
    return number;
}

bool FieldChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const auto number = recordAt(help->pos())) {
            const bool held = m_store && *number <= m_store->recordCount();
            const std::string time = held ? m_store->timeText(*number) : std::string();
            const double value = m_graph->data()->at(static_cast<int>(*number - 1))->value;
            QToolTip::showText(help->globalPos(),
                               tr("Record %1: %2\n%3")
                                   .arg(*number)
                                   .arg(locale().toString(value, 'g', 15))
                                   .arg(QString::fromLatin1(time.data(), static_cast<qsizetype>(time.size()))),
                               this);
            return true;
        }
    }
    return QCustomPlot::event(event);
}

void FieldChart::resizeEvent(QResizeEvent* event)
{
    QCustomPlot::resizeEvent(event);
    fitTicksToWidth();
}

void FieldChart::changeEvent(QEvent* event)
{
    QCustomPlot::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    // The axes copy the widget's font when they are made; they follow it from then on.
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->setTickLabelFont(font());
        axis->setLabelFont(font());
    }
    fitTicksToWidth();
    replot();
}

void FieldChart::fitTicksToWidth()
{
    const int labelWidth = QFontMetrics(xAxis->tickLabelFont()).horizontalAdvance(QStringLiteral("00:00"));
    m_ticker->setMaxTicks(axisRect()->width() / (labelWidth + 24));
}

void FieldChart::onMousePress(QMouseEvent* event)
{
    m_pressPosition = event->pos();
}

void FieldChart::onMouseRelease(QMouseEvent* event)
{
    // A drag pans; only a click that stayed put picks a record.
    if ((event->pos() - m_pressPosition).manhattanLength() > 3) {
        m_viewMoved = true;
        return;
    }
    if (const auto number = recordAt(event->pos()))
        emit recordClicked(*number);
}

} // namespace veltra::ui
