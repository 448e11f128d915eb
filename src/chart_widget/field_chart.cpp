// FieldChart itself: the fields charted, the records they are read from as
// they come, and their legend. Its axes, its marks, its answers to the mouse
// and its saving have files of their own (field_chart_*.cpp).

#include "field_chart_p.h"

#include "export/text_forms.h"

#include "axis_tickers.h"
#include "record_mark.h"
#include "series_plottable.h"

#include <QActionGroup>
#include <QMenu>

#include <algorithm>
#include <array>

namespace veltra::chart {

QString captionWithUnit(std::size_t field)
{
    const FieldDescriptor& descriptor = fieldDescriptor(field);
    const QString caption = fromUtf8(descriptor.caption);
    return descriptor.unit.empty() ? caption : caption + QStringLiteral(" (") + fromUtf8(descriptor.unit) + QLatin1Char(')');
}

// The first is the line colour of the one-field chart; none is near the red or
// yellow of the limits.
QColor fieldColour(std::size_t slot)
{
    static constexpr std::array<QRgb, FieldChart::kMaxFields> kColours{
        qRgb(0, 70, 160), qRgb(0, 140, 60), qRgb(170, 0, 170), qRgb(120, 70, 20), qRgb(0, 150, 170), qRgb(70, 70, 70)};
    return QColor(kColours[slot % kColours.size()]);
}

FieldChart::FieldChart(QWidget* parent)
    : QCustomPlot(parent), m_margins(new QCPMarginGroup(this)), m_recordTicker(new RecordTimeTicker),
      m_timeTicker(new UtcTicker)
{
    // The value axes write numbers as the value boxes do: "2500", not "2,500".
    QLocale numbers = QLocale::system();
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    setLocale(numbers);
    // The legend takes a row of its own above the strips, so that it never hides a point.
    axisRect()->insetLayout()->take(legend);
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, legend);
    plotLayout()->setRowStretchFactor(0, 0.001);
    plotLayout()->setRowSpacing(0);
    legend->setVisible(true);
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setWrap(2);
    legend->setMargins(QMargins(4, 2, 4, 0));
    legend->setRowSpacing(0);
    legend->setColumnSpacing(16);
    legend->setIconSize(16, 8);
    m_strips << axisRect();
    // The mark above the fields and the axes' ticks, the tracker above all on a
    // layer of its own: following the mouse redraws that layer alone, however
    // many records lie below.
    addLayer(QStringLiteral("mark"), layer(QStringLiteral("axes")), QCustomPlot::limAbove);
    m_mark = new RecordMark(this, QStringLiteral("mark"), &m_strips);
    addLayer(QStringLiteral("tracker"), layer(QStringLiteral("overlay")), QCustomPlot::limAbove);
    m_trackerLayer = layer(QStringLiteral("tracker"));
    m_trackerLayer->setMode(QCPLayer::lmBuffered);
    m_overlay = new TrackerOverlay(this, QStringLiteral("tracker"), &m_strips);
    setMouseTracking(true);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    setNoAntialiasingOnDrag(true);
    m_slots.push_back(std::make_unique<Slot>());
    m_slots.front()->field = kDefaultChartField;
    m_slots.front()->colour = fieldColour(0);
    rebuildStrips();
    xAxis->setRange(0.5, 1.5);
    buildMenu();
    connect(this, &QCustomPlot::beforeReplot, this, &FieldChart::beforeDrawing);
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this] {
        resetView();
        emit viewReset();
    });
}

FieldChart::~FieldChart() = default;

void FieldChart::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("ChartMenu"));
    auto* axes = new QActionGroup(m_menu);
    const std::array<std::pair<ChartAxis, const char*>, 3> modes{{{ChartAxis::RecordNumber, "Record Number"},
                                                                  {ChartAxis::ReceptionTime, "Reception Time (UTC)"},
                                                                  {ChartAxis::SatelliteTime, "Satellite Time"}}};
    for (const auto& [mode, text] : modes) {
        QAction* action = m_menu->addAction(QString::fromLatin1(text));
        action->setCheckable(true);
        action->setChecked(mode == ChartAxis::RecordNumber);
        action->setData(static_cast<int>(mode));
        axes->addAction(action);
        // The init capture copies the mode, which the handler needs after the local array is gone.
        // triggered() comes from the user's choice and not from setChecked(), so setAxis() can
        // tick the entries without calling itself again.
        connect(action, &QAction::triggered, this, [this, mode = mode] {
            setAxis(mode);
            emit axisChosen(mode);
        });
    }
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Save Chart..."), this, &FieldChart::saveChartRequested);
    m_menu->addAction(QStringLiteral("Save Chart Data..."), this, &FieldChart::saveChartDataRequested);
}

void FieldChart::fill(const RecordSnapshot* store, std::size_t field)
{
    fill(store, std::vector<std::size_t>{field});
}

void FieldChart::fill(const RecordSnapshot* store, const std::vector<std::size_t>& fields)
{
    // Order counts: the same fields in another order are rebuilt, since colour and strip follow
    // the position in the list. For an equal list the slots, their plottables and the strips stay,
    // and only the data is loaded again.
    const bool sameFields = this->fields() == fields;
    if (!sameFields) {
        clearPlottables(); // before the series they draw go
        // The old fields' memory takes the new ones: a chart of ten million
        // records would otherwise fault in fresh pages at every choice.
        std::vector<std::unique_ptr<Slot>> made;
        for (const std::size_t field : fields) {
            // Fields beyond the limit are dropped without a message.
            if (made.size() == kMaxFields)
                break;
            std::unique_ptr<Slot> slot = takeSpareSlot();
            slot->field = field;
            slot->colour = fieldColour(made.size());
            made.push_back(std::move(slot));
        }
        for (auto& old : m_slots)
            m_spare.push_back(std::move(old));
        m_slots = std::move(made);
    }
    m_viewMoved = false;
    // Keys come before slots, because loadSlot() reads each series along m_keys. The strips
    // follow, and showAll() comes last, as it fits the value axes through the plottables that
    // rebuildStrips() makes.
    loadKeys(store);
    for (const auto& slot : m_slots)
        loadSlot(*slot, 0);
    if (!sameFields)
        rebuildStrips();
    drawLimitLines();
    showAll();
}

std::unique_ptr<FieldChart::Slot> FieldChart::takeSpareSlot()
{
    if (m_spare.empty())
        return std::make_unique<Slot>();
    // A spare slot still holds its former field, colour and series, and its plottable pointer is
    // stale. The caller sets field and colour and loads the series from 0; rebuildStrips() then
    // sets the pointer.
    std::unique_ptr<Slot> slot = std::move(m_spare.back());
    m_spare.pop_back();
    return slot;
}

void FieldChart::append(const RecordSnapshot* store)
{
    m_store = store;
    m_recordTicker->setStore(store);
    m_markedPosition.reset();
    // Taken before extendChartKeys() lengthens the keys. It counts keys, not records, as a time
    // axis can leave records out: with 1000 keys held, the series are loaded from position 1000
    // on.
    const std::size_t held = m_keys.size();
    // The tests run from left to right, so keys are extended only for the same store with the same
    // first record. Otherwise the chart is loaded from the start.
    const bool grown = store && m_source.store == store && m_source.first == sourceOf(store).first &&
                       extendChartKeys(m_keys, *store);
    if (!grown) {
        loadKeys(store);
        for (const auto& slot : m_slots)
            loadSlot(*slot, 0);
    } else {
        // Keeps the source in step with the extended keys, so that a later loadKeys() over the
        // same records recognises them and does not make them again.
        m_source.count = store->recordCount();
        for (const auto& slot : m_slots)
            loadSlot(*slot, held);
    }
    // A view the user zoomed or panned stays where it is as records come.
    if (m_viewMoved)
        replot();
    else
        showAll();
}

FieldChart::KeysSource FieldChart::sourceOf(const RecordSnapshot* store)
{
    // The address of the first record's payload is part of the comparison, so a store object whose
    // first record now lies elsewhere counts as a new source. An empty store is not asked for
    // record 1.
    return {store, store ? store->recordCount() : 0, store && !store->empty() ? store->payload(1).data() : nullptr};
}

void FieldChart::loadKeys(const RecordSnapshot* store)
{
    m_store = store;
    // Set before the early return below, so the ticker names the current store even when the keys
    // are kept.
    m_recordTicker->setStore(store);
    const KeysSource source = sourceOf(store);
    // Choosing another field over the same records keeps their keys.
    if (source.store == m_source.store && source.count == m_source.count && source.first == m_source.first &&
        m_keys.recordsSeen == source.count)
        return;
    // The axis is carried over from the old keys; setAxis() is the place where it changes.
    makeChartKeys(store ? *store : kNoRecords, m_keys.axis, m_keys);
    m_markedPosition.reset();
    m_source = source;
}

void FieldChart::loadSlot(Slot& slot, std::size_t from)
{
    if (!m_store)
        return;
    // Loading comes before judging, since judge() is given no store and works on what the series
    // holds. Both start at the same position, which leaves earlier points alone when records are
    // appended.
    slot.series.load(*m_store, m_keys, slot.field, from);
    slot.series.judge(m_limits, slot.field, from);
}

FieldChart::Toggle FieldChart::toggleField(std::size_t field)
{
    const auto charted = std::find_if(m_slots.begin(), m_slots.end(), [field](const auto& slot) { return slot->field == field; });
    const bool removing = charted != m_slots.end();
    if (removing) {
        // Both refusals return before anything is cleared, so a refused toggle leaves the chart as
        // it was.
        if (m_slots.size() == 1)
            return Toggle::LastField;
        // The plottables of all fields go, not just this one's, because they point into the series
        // and rebuildStrips() makes a new one for each slot.
        clearPlottables();
        m_spare.push_back(std::move(*charted));
        m_slots.erase(charted);
    } else {
        if (m_slots.size() == kMaxFields)
            return Toggle::Full;
        clearPlottables();
        std::unique_ptr<Slot> slot = takeSpareSlot();
        slot->field = field;
        // Takes the first colour not in use, so the other fields keep theirs. With colours 0, 1
        // and 2 charted, removing the second field frees colour 1, and the next field gets it
        // although it stands last. At most five slots are charted here, so one of the six is free.
        for (std::size_t i = 0; i < kMaxFields; ++i) {
            if (std::none_of(m_slots.begin(), m_slots.end(), [&](const auto& s) { return s->colour == fieldColour(i); })) {
                slot->colour = fieldColour(i);
                break;
            }
        }
        loadSlot(*slot, 0);
        m_slots.push_back(std::move(slot));
    }
    // rebuildStrips() must come before fitValueRanges(), which finds a slot's strip through its
    // new plottable. showAll() is not called, so the horizontal span stays.
    rebuildStrips();
    drawLimitLines();
    fitValueRanges();
    fitTicksToWidth();
    replot();
    return removing ? Toggle::Removed : Toggle::Added;
}

std::vector<std::size_t> FieldChart::fields() const
{
    std::vector<std::size_t> fields;
    for (const auto& slot : m_slots)
        fields.push_back(slot->field);
    return fields;
}

std::size_t FieldChart::field() const
{
    return m_slots.front()->field;
}

QColor FieldChart::colourOf(std::size_t field) const
{
    const Slot* slot = slotOf(field);
    return slot ? slot->colour : QColor(Qt::black);
}

FieldChart::Slot* FieldChart::slotOf(std::size_t field) const
{
    for (const auto& slot : m_slots)
        if (slot->field == field)
            return slot.get();
    return nullptr;
}

QString FieldChart::legendText(std::size_t field) const
{
    const Slot* slot = slotOf(field);
    if (!slot)
        return {};
    const auto [begin, end] = visibleRange();
    const SeriesStats stats = slot->series.stats(begin, end);
    // Without a value in view there is no minimum, maximum or mean to show, so the caption stands
    // alone.
    if (stats.count == 0)
        return captionWithUnit(field);
    // All four texts go into one arg() call, which replaces them in a single pass; a percent sign
    // and digit inside a caption would otherwise be taken for a placeholder by the next call.
    return QStringLiteral("%1   min %2  max %3  mean %4")
        .arg(captionWithUnit(field), valueText(field, stats.min), valueText(field, stats.max),
             valueText(field, stats.mean));
}

// Gaps, dots, the legend, the mark and the tracker follow the visible range,
// whatever changed it: a zoom, a pan, a live record.
void FieldChart::beforeDrawing()
{
    drawMarker();
    updateTracker();
    const auto [begin, end] = visibleRange();
    const double gap = gapThreshold(m_keys, begin, end);
    for (const auto& slot : m_slots) {
        slot->plottable->setGap(gap);
        slot->plottable->setFew(end - begin <= 500);
        slot->plottable->setName(legendText(slot->field));
    }
}

QString FieldChart::valueText(std::size_t field, double value) const
{
    // As the field's value box writes it: its decimals, no thousands separator.
    const std::string text =
        fieldText(value, fieldDescriptor(field).displayClass, QString(locale().decimalPoint()).toStdString());
    return QString::fromStdString(text);
}

} // namespace veltra::chart
