/*
 * Keeps the main window's chart and, once it has been opened, the chart window's chart in step,
 * and saves either as a picture or as CSV. Changes that concern both go through charts(), so most
 * methods need not ask whether the second chart exists. The main chart leads: the frame title, the
 * panel's colours and the first state of the second chart are read from it. What the user does in
 * either chart comes back through the connections of connectChart() and is passed on to the other.
 * One background job, shared by both charts, writes the CSV data.
 */
#include "chart_controller.h"

#include "chart/chart_csv.h"
#include "chart_widget/field_chart.h"
#include "chart_window.h"
#include "locale/locale_text.h"
#include "record_panel.h"
#include "status_line.h"
#include "ui/jobs/csv_write_job.h"

#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>

namespace veltra::ui {

ChartController::ChartController(const RecordSnapshot& records, const LimitTable& limits, chart::FieldChart& chart,
                                 QGroupBox& frame, RecordPanel& panel, StatusLine& status, QWidget& window,
                                 QObject* parent)
    : QObject(parent), m_records(records), m_limits(limits), m_chart(chart), m_frame(frame), m_panel(panel),
      m_status(status), m_window(window), m_saveDialog(std::make_unique<SystemSaveFileDialog>())
{
    m_chartData = new CsvWriteJob(this);
    connect(m_chartData, &CsvWriteJob::progress, this,
            [this](int percent) { m_status.showMessage(QStringLiteral("writing the chart's data: %1%").arg(percent)); });
    // An empty error means success. m_chartDataPath still names this run's file, since saveChart()
    // turns down new data while the job is writing.
    connect(m_chartData, &CsvWriteJob::finished, this, [this](const QString& error, std::size_t lines) {
        m_status.showMessage(error.isEmpty() ? QStringLiteral("chart data written to %1 (%2 records)").arg(m_chartDataPath).arg(lines)
                                             : error);
    });
    connect(&m_panel, &RecordPanel::fieldChosen, this, &ChartController::selectField);
    connect(&m_panel, &RecordPanel::fieldToggled, this, &ChartController::toggleChartField);
    connectChart(&m_chart);
}

void ChartController::addMenuItems(QMenu* menu)
{
    menu->addAction(QStringLiteral("Chart Window"), this, &ChartController::showChartWindow)
        ->setObjectName(QStringLiteral("ViewChartWindow"));
}

void ChartController::onRecordsCleared()
{
    // Read before the loop, because the first chart filled is m_chart itself.
    const std::size_t field = m_chart.field();
    for (chart::FieldChart* chart : charts())
        chart->fill(&m_records, field);
}

void ChartController::onRecordsAppended()
{
    for (chart::FieldChart* chart : charts())
        chart->append(&m_records);
}

void ChartController::onLimitsChanged()
{
    for (chart::FieldChart* chart : charts())
        chart->setLimits(&m_limits);
}

void ChartController::markRecord(std::optional<std::size_t> position)
{
    for (chart::FieldChart* chart : charts())
        chart->setMarkedRecord(position);
}

void ChartController::hideWindow()
{
    if (m_chartWindow)
        m_chartWindow->hide();
}

void ChartController::requestStop()
{
    m_chartData->requestStop();
}

void ChartController::stop(StopDeadline deadline)
{
    m_chartData->stop(deadline);
}

void ChartController::selectField(std::size_t index)
{
    for (chart::FieldChart* chart : charts())
        chart->fill(&m_records, index);
    showChartedFields();
}

void ChartController::toggleChartField(std::size_t index)
{
    // The main chart decides and the second follows only when something changed, which keeps their
    // fields equal. With fields 3 and 7 charted, toggling 7 takes it out of both; toggling 3 then
    // answers LastField, and the second chart is not asked.
    switch (m_chart.toggleField(index)) {
    case chart::FieldChart::Toggle::Full:
        m_status.showMessage(QStringLiteral("the chart holds %1 fields at most: Ctrl+click a charted field to take it out")
                                 .arg(chart::FieldChart::kMaxFields));
        break;
    case chart::FieldChart::Toggle::LastField:
        m_status.showMessage(QStringLiteral("the chart keeps one field at least: click another field to chart it instead"));
        break;
    case chart::FieldChart::Toggle::Added:
    case chart::FieldChart::Toggle::Removed:
        if (m_chartWindow)
            m_chartWindow->chart()->toggleField(index);
        break;
    }
    showChartedFields();
}

// The frame names the charted fields, and their value boxes wear their colours.
void ChartController::showChartedFields()
{
    QStringList captions;
    std::vector<std::pair<std::size_t, QColor>> fields;
    for (const std::size_t index : m_chart.fields()) {
        captions << chart::captionWithUnit(index);
        fields.emplace_back(index, m_chart.colourOf(index));
    }
    m_frame.setTitle(captions.join(QStringLiteral(", ")));
    if (m_chartWindow)
        m_chartWindow->setCaptions(captions.join(QStringLiteral(", ")));
    m_panel.showChartedFields(fields);
}

void ChartController::onChartAxisChosen(ChartAxis axis)
{
    // The chart that was asked has its axis already: making the keys of ten
    // million records twice would keep the user waiting for nothing.
    for (chart::FieldChart* chart : charts())
        if (chart->axis() != axis)
            chart->setAxis(axis);
    // Asked after the loop, when the main chart has the new axis whichever chart the choice was
    // made in.
    if (m_chart.leftOut() > 0)
        m_status.showMessage(QStringLiteral("%1 records without a reception time left out of the chart").arg(m_chart.leftOut()));
}

// The main chart comes first. The second counts as soon as its window exists, shown or not:
// hideWindow() leaves it in the list, so it keeps taking records and needs no refill when it is
// shown again.
std::vector<chart::FieldChart*> ChartController::charts() const
{
    if (m_chartWindow)
        return {&m_chart, m_chartWindow->chart()};
    return {&m_chart};
}

// To be called once for each chart, or its signals would be handled twice. The lambdas ask
// charts() at each signal, so the main chart's connections, made in the constructor, reach a chart
// window that is opened later.
void ChartController::connectChart(chart::FieldChart* chart)
{
    connect(chart, &chart::FieldChart::recordClicked, this, &ChartController::recordClicked);
    connect(chart, &chart::FieldChart::axisChosen, this, &ChartController::onChartAxisChosen);
    connect(chart, &chart::FieldChart::saveChartRequested, this, [this, chart] { saveChart(false, chart); });
    connect(chart, &chart::FieldChart::saveChartDataRequested, this, [this, chart] { saveChart(true, chart); });
    // Zoom and pan in one chart, and the other follows.
    connect(chart, &chart::FieldChart::viewMovedTo, this, [this, chart](const QCPRange& range) {
        for (chart::FieldChart* other : charts())
            if (other != chart)
                other->moveViewTo(range);
    });
    connect(chart, &chart::FieldChart::viewReset, this, [this, chart] {
        for (chart::FieldChart* other : charts())
            if (other != chart)
                other->resetView();
    });
}

void ChartController::showChartWindow()
{
    if (!m_chartWindow) {
        // The folder and the name are joined without a separator, so m_stateDir has to end with
        // one.
        m_chartWindow = new ChartWindow(m_stateDir.isEmpty() ? QString() : m_stateDir + QStringLiteral("chart-window"), &m_window);
        chart::FieldChart* chart = m_chartWindow->chart();
        // The same chart as the main window's: its axis, fields, limits, view and mark.
        chart->setAxis(m_chart.axis());
        chart->setLimits(&m_limits);
        chart->fill(&m_records, m_chart.fields());
        if (m_chart.viewMoved())
            chart->moveViewTo(m_chart.xAxis->range());
        chart->setMarkedRecord(m_chart.markedRecord());
        // Connected after the state is copied, so nothing the new chart signals while it is being
        // set up reaches the main chart.
        connectChart(chart);
        // Gives the new window its captions, which earlier calls could not set.
        showChartedFields();
    }
    m_chartWindow->show();
    m_chartWindow->raise();
    m_chartWindow->activateWindow();
}

void ChartController::saveChart(bool data, chart::FieldChart* chart)
{
    // Only data has to wait for the job; a picture can be saved meanwhile.
    if (data && m_chartData->isWriting()) {
        m_status.showMessage(QStringLiteral("%1 is still being written; wait until it is done").arg(m_chartDataPath));
        return;
    }
    SaveRequest request;
    request.caption = data ? QStringLiteral("Save Chart Data") : QStringLiteral("Save Chart");
    request.filters = data ? QStringList{QStringLiteral("CSV (*.csv)")}
                           : QStringList{QStringLiteral("PNG image (*.png)"), QStringLiteral("SVG drawing (*.svg)"),
                                         QStringLiteral("PDF document (*.pdf)")};
    const SaveChoice choice = m_saveDialog->choose(&m_window, request);
    QString path = choice.path;
    if (path.isEmpty())
        return;
    // Only a name without any suffix is completed: "pass.v2" counts as having one and stays as
    // typed.
    if (QFileInfo(path).suffix().isEmpty()) {
        // A name typed without its extension takes the filter's.
        const QString chosenFilter = request.filters.value(choice.filter);
        const qsizetype star = chosenFilter.indexOf(QLatin1String("*."));
        // Takes the dot and three letters after the star, "SVG drawing (*.svg)" giving ".svg"; a
        // filter with a longer extension would be cut short.
        path += star >= 0 ? chosenFilter.mid(star + 1, 4) : QStringLiteral(".csv");
    }
    if (!data) {
        const std::string error = chart->saveChart(path);
        m_status.showMessage(error.empty() ? QStringLiteral("chart written to %1").arg(path) : QString::fromLocal8Bit(error));
        return;
    }
    // Millions of lines take seconds: they are written in the background from
    // the records as they are now.
    auto records = std::make_shared<RecordSnapshot>(m_records.snapshot());
    // Taken straight after the snapshot, with no return to the event loop between, so both
    // describe the same records.
    std::vector<std::uint32_t> visible = chart->visibleRecords();
    // Counted here because the call below moves the vector into the lambda, and the order in which
    // arguments are evaluated is not fixed.
    const std::size_t lines = visible.size();
    m_chartDataPath = path;
    // The lambda owns the snapshot, the visible records, the fields and the separator, so the
    // writing touches neither the chart nor m_records while new records arrive.
    m_chartData->start(QFile::encodeName(path).toStdString(), lines,
                       [records, visible = std::move(visible), fields = chart->fields(),
                        separator = decimalSeparator(QLocale::system())](std::ostream& out, const CsvWriteJob::Progress& progress) {
                           return writeChartData(out, *records, visible, fields, separator, progress);
                       });
}

bool ChartController::isSavingChartData() const
{
    return m_chartData->isWriting();
}

} // namespace veltra::ui
