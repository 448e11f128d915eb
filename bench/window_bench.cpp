// The window at archive scale, on the offscreen platform: opening a large log
// (with the longest stall of the event loop meanwhile), choosing a field,
// showing a record, one scroll step, judging every record against limits on
// every field, F8 over them and across a stretch of them, Go to a time,
// "Write CSV File", memory per record, and a live feed of the log's frames as
// fast as a replay server sends them.
//
//   veltra-window-bench LOG [FOLDER_OF_MANY_LOGS]
//   veltra-window-bench --chart LOG     the chart alone, for logs of ten million records
// prints one "name value unit" line per measure.

#include "chart_widget/field_chart.h"
#include "decoder/go_to_target.h"
#include "live/replay_server.h"
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using veltra::fieldIndex;
using veltra::kDefaultChartField;
using veltra::ui::MainWindow;

// "Write CSV File..." takes the place its dialog offers, as Enter does.
class TakeTheOfferedPlace : public veltra::ui::SaveFileDialog {
public:
    veltra::ui::SaveChoice choose(QWidget*, const veltra::ui::SaveRequest& request) override
    {
        return {request.path, request.filter};
    }
};

double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void waitWhile(const std::function<bool()>& busy)
{
    while (busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

void print(const char* name, double value, const char* unit)
{
    std::printf("%s\t%.2f\t%s\n", name, value, unit);
    std::fflush(stdout);
}

struct ProbeResult {
    double milliseconds;
    double longestStall;
};

// Runs @p start and waits while @p busy, with a timer that should fire every
// 2 ms: the longest gap between two of its ticks, less those 2 ms, is the
// longest the event loop was kept from running.
ProbeResult probe(const std::function<void()>& start, const std::function<bool()>& busy)
{
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticks;
    ticks.setInterval(2);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 2);
        sinceTick.restart();
    });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticks.start();
    start();
    waitWhile(busy);
    ticks.stop();
    return {static_cast<double>(clock.nsecsElapsed()) / 1e6, longest};
}

ProbeResult openAndProbe(MainWindow& window, const QStringList& files)
{
    return probe([&] { window.openFiles(files); }, [&] { return window.isDecoding(); });
}

/// Milliseconds that @p work takes, with the replot and events it causes.
double millisecondsOf(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    QCoreApplication::processEvents();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// What a user does to the chart of an archive: choose a field, add one, switch
// the axis, zoom with the wheel and hover.
void benchChart(MainWindow& window)
{
    using veltra::ChartAxis;
    auto* chart = window.findChild<veltra::chart::FieldChart*>(QStringLiteral("MSChart1"));
    std::vector<double> samples;
    for (const std::size_t field : {fieldIndex("Battery Temp"), fieldIndex("Bus VBatt Voltage"), fieldIndex("-Z Mag X"),
                                    fieldIndex("Ch. 5A Curr"), kDefaultChartField})
        samples.push_back(millisecondsOf([&] { window.selectField(field); }));
    print("chart: choose a field", median(samples), "ms");

    samples.clear();
    for (const std::size_t field : {fieldIndex("Battery Temp"), fieldIndex("Bus VBatt Voltage"), fieldIndex("-Z Mag X")})
        samples.push_back(millisecondsOf([&] { window.toggleChartField(field); }));
    print("chart: add a field", median(samples), "ms");

    samples.clear();
    for (const ChartAxis axis : {ChartAxis::ReceptionTime, ChartAxis::SatelliteTime, ChartAxis::RecordNumber})
        samples.push_back(millisecondsOf([&] { chart->setAxis(axis); }));
    print("chart: switch the axis, 4 fields", median(samples), "ms");
    // The reception time alone, its memory held from the first switch: each
    // record's time is estimated within its group.
    print("chart: switch to the reception time, 4 fields",
          millisecondsOf([&] { chart->setAxis(ChartAxis::ReceptionTime); }), "ms");
    chart->setAxis(ChartAxis::RecordNumber);

    samples.clear();
    const QPointF centre = chart->axisRect()->center();
    for (int step = 0; step < 10; ++step) {
        QWheelEvent wheel(centre, chart->mapToGlobal(centre), QPoint(), QPoint(0, step < 5 ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        samples.push_back(millisecondsOf([&] { QCoreApplication::sendEvent(chart, &wheel); }));
    }
    print("chart: one wheel zoom step, 4 fields", median(samples), "ms");

    // The mouse moving over the strips, the tracker following it to the screen.
    samples.clear();
    for (int x = 100; x < 700; x += 20) {
        const QPointF at(x, centre.y());
        QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        samples.push_back(millisecondsOf([&] {
            QCoreApplication::sendEvent(chart, &move);
            chart->repaint();
        }));
    }
    print("chart: hover", median(samples), "ms");
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const bool chartOnly = argc > 1 && std::string_view(argv[1]) == "--chart";
    if (chartOnly) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: veltra-window-bench LOG [FOLDER_OF_MANY_LOGS]\n"
                             "       veltra-window-bench --chart LOG\n");
        return 2;
    }
    const QString log = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString manyLogs = argc > 2 ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath() : QString();
    QTemporaryDir workFolder;
    QDir::setCurrent(workFolder.path()); // all_veltra.csv goes here

    MainWindow window;
    window.setSaveFileDialog(std::make_unique<TakeTheOfferedPlace>());
    window.show();
    QCoreApplication::processEvents();

    const double before = residentBytes();
    const ProbeResult open = openAndProbe(window, {log});
    const std::size_t records = window.records().recordCount();
    if (records == 0) {
        std::fprintf(stderr, "no records in %s\n", argv[1]);
        return 1;
    }
    print("records", static_cast<double>(records), "records");
    print("open", open.milliseconds, "ms");
    print("longest stall while opening", open.longestStall, "ms");
    print("memory per record", (residentBytes() - before) / static_cast<double>(records), "bytes");
    if (chartOnly) {
        benchChart(window);
        return 0;
    }

    QElapsedTimer clock;
    std::vector<double> samples;
    // Every reader and conversion kind, a field already charted first and last.
    for (const std::size_t field : {kDefaultChartField, fieldIndex("RTC Unix Time"), fieldIndex("NumResets"),
                                    fieldIndex("Battery Temp"), fieldIndex("Ch. 1A Voltage"),
                                    fieldIndex("Exp md5sum p1"), fieldIndex("Cove Num Failures"),
                                    fieldIndex("Ch. 5A Curr"), fieldIndex("-Z Mag X"), kDefaultChartField}) {
        clock.start();
        window.selectField(field);
        QCoreApplication::processEvents();
        samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    print("selectField with replot", median(samples), "ms");

    samples.clear();
    for (std::size_t number = 1; number <= records; number += std::max<std::size_t>(1, records / 50)) {
        clock.start();
        window.showRecord(number);
        samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    print("showRecord", median(samples), "ms");

    auto* scroll = window.findChild<QScrollBar*>(QStringLiteral("HScroll1"));
    samples.clear();
    for (int step = 0; step < 50; ++step) {
        clock.start();
        scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCoreApplication::processEvents();
        samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    print("one scroll step", median(samples), "ms");

    {
        // Limits on all 111 fields that no record crosses: F8 searches every record.
        const QString limits = workFolder.filePath(QStringLiteral("limits.ini"));
        std::ofstream file(limits.toStdString());
        for (std::size_t field = 0; field < veltra::kFieldCount; ++field)
            file << veltra::fieldDescriptor(field).caption << " = -1e15 -1e14 1e14 1e15\n";
        file.close();
        clock.start();
        window.loadLimits(limits);
        waitWhile([&] { return window.isJudgingLimits(); });
        print("limits judged in the background", static_cast<double>(clock.nsecsElapsed()) / 1e6, "ms");
        samples.clear();
        for (int search = 0; search < 5; ++search) {
            scroll->setValue(1);
            clock.start();
            window.showNextOutOfLimits(true);
            samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        print("F8 over every record, none out of limits", median(samples), "ms");

        // Reload Limits and F8 at once: the search judges every record itself.
        samples.clear();
        for (int search = 0; search < 3; ++search) {
            scroll->setValue(1);
            window.findChild<QAction*>(QStringLiteral("ViewReloadLimits"))->trigger();
            clock.start();
            window.showNextOutOfLimits(true);
            samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            waitWhile([&] { return window.isJudgingLimits(); });
        }
        print("F8 over every record while they are judged", median(samples), "ms");

        // Limits that every record crosses: one stretch of the whole run,
        // which F8 crosses to its end and Shift+F8 back to its start.
        file.open(limits.toStdString());
        for (std::size_t field = 0; field < veltra::kFieldCount; ++field)
            file << veltra::fieldDescriptor(field).caption << " = -1e15 -1e14 -1e13 -1e12\n";
        file.close();
        window.loadLimits(limits);
        waitWhile([&] { return window.isJudgingLimits(); });
        samples.clear();
        for (int search = 0; search < 5; ++search) {
            scroll->setValue(2);
            clock.start();
            window.showNextOutOfLimits(true);
            scroll->setValue(scroll->maximum());
            window.showNextOutOfLimits(false);
            samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6 / 2);
        }
        print("F8 or Shift+F8 across one stretch of every record", median(samples), "ms");
        window.loadLimits(QString());
    }

    samples.clear();
    for (int search = 0; search < 5; ++search) {
        clock.start();
        const veltra::GoToAnswer answer = veltra::findGoToRecord(window.records(), "2100-01-01 00:00");
        samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (answer.record != 0)
            return 1;
    }
    print("Go to a time after the last record", median(samples), "ms");

    const std::string middle = window.records().record(records / 2).timeText;
    samples.clear();
    for (int search = 0; search < 5 && !middle.empty(); ++search) {
        clock.start();
        const veltra::GoToAnswer answer = veltra::findGoToRecord(window.records(), middle);
        samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (answer.record == 0)
            return 1;
    }
    if (!samples.empty())
        print("Go to the time of the middle record", median(samples), "ms");

    clock.start();
    window.findChild<QAction*>(QStringLiteral("WriteCSVFile"))->trigger();
    waitWhile([&] { return window.isWritingCsv(); });
    print("Write CSV File", static_cast<double>(clock.nsecsElapsed()) / 1e6, "ms");

    {
        // A live run keeps the records on screen until its first record comes:
        // an empty log clears them, so that the count below is the feed's.
        const QString empty = workFolder.filePath(QStringLiteral("empty.kss"));
        std::ofstream{empty.toStdString()};
        openAndProbe(window, {empty});
        veltra::ReplayLoad load = veltra::loadReplayFrames({log.toStdString()});
        veltra::ReplayServer server(std::move(load.frames), {.port = 0, .speed = 0});
        std::string error;
        if (!server.listen(&error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::jthread serving([&](std::stop_token stop) { server.serve(stop); });
        const ProbeResult live = probe([&] { window.connectToServer({"127.0.0.1", server.port()}, false); },
                                       [&] { return window.records().recordCount() < records; });
        window.disconnectFromServer();
        print("live frames per second", static_cast<double>(records) / live.milliseconds * 1000, "frames/s");
        print("longest stall, live", live.longestStall, "ms");
    }

    if (!manyLogs.isEmpty()) {
        QStringList files;
        const QDir folder(manyLogs);
        for (const QString& name : folder.entryList({QStringLiteral("*.kss")}, QDir::Files, QDir::Name))
            files << folder.filePath(name);
        const ProbeResult one = openAndProbe(window, {log});
        const ProbeResult many = openAndProbe(window, files);
        print("open as one file", one.milliseconds, "ms");
        print("open as many files", many.milliseconds, "ms");
        print("files", static_cast<double>(files.size()), "files");
        print("longest stall, many files", many.longestStall, "ms");
    }
    return 0;
}
