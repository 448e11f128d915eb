// veltra-station as systemd runs it: settings refused before anything starts;
// a replayed sky of two passes recorded as two, with READY, the status lines,
// the watchdog and STOPPING on the notify socket, and /metrics that match the
// counts and that promtool takes.

#include "kiss_log_builder.h"
#include "support/child_process.h"
#include "support/kiss_test_server.h"
#include "support/limit_fixtures.h"
#include "support/loopback_request.h"
#include "support/notify_socket.h"
#include "support/temp_folder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace veltra {
namespace {

using testing_support::TempFolder;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The body of GET /metrics on 127.0.0.1:@p port.
std::string scrape(std::uint16_t port)
{
    const std::string answer = testing_support::askLoopback(port, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// Reads @p process's standard error until it holds @p text, or a generous deadline.
bool readUntil(QProcess& process, QByteArray& read, const QByteArray& text)
{
    while (!read.contains(text) && process.waitForReadyRead(60000))
        read += process.readAllStandardError();
    return read.contains(text);
}

TEST(StationProgram, RefusesSettingsThatWillNotDoNamingEachBeforeStarting)
{
    const TempFolder folder;
    folder.write("station.ini", "KISS_SERVER = localhost:99999\nPASS_GAP = soon\n# fine\nSHARE = YES\n");
    folder.write("limits.ini", "Battery Temp = 5 0 40 45\n");
    QProcess station;
    station.start(VELTRA_STATION_PROGRAM,
                  {"--config", q(folder.file("station.ini")), "--state", q(folder.file("state"))});
    ASSERT_TRUE(station.waitForFinished(30000));
    EXPECT_EQ(testing_support::exitOf(station), 2);
    const std::string said = station.readAllStandardError().toStdString();
    for (const std::string& line : {folder.file("station.ini") + ":1: KISS_SERVER localhost:99999",
                                    folder.file("station.ini") + ":2: PASS_GAP", folder.file("station.ini") + ":4: SHARE_URL",
                                    folder.file("limits.ini") + ":1: "})
        EXPECT_NE(said.find("<3>" + line), std::string::npos) << line << "\n" << said;
    EXPECT_FALSE(std::filesystem::exists(folder.file("state"))) << "nothing starts";
}

TEST(StationProgram, RecordsEachPassOfAReplayAndTellsSystemdAndPrometheusHowItGoes)
{
    const TempFolder folder;
    // Two passes: three records, a time frame that ends the first, eight
    // seconds of silence (four at double speed), then two records.
    tools::KissLogBuilder log = testing_support::batteryAndPanelPass({{8.0, 20}, {9.0, 20}, {8.1, 20}});
    log.timeText("2026-03-14 10:21:05.000 UTC");
    tools::RawFields raw{};
    raw[testing_support::kBattery] = tools::rawValueFor(testing_support::kBattery, 8.0);
    log.timeText("2026-03-14 10:21:13.000 UTC").telemetry(raw).telemetry(raw);
    const std::string sky = folder.write("sky.kss", log);

    QProcess replay;
    replay.start(VELTRA_REPLAY_PROGRAM, {"--port", "0", "--speed", "2", q(sky)});
    ASSERT_TRUE(replay.waitForReadyRead(20000));
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)")).match(QString::fromUtf8(replay.readLine()));
    ASSERT_TRUE(port.hasMatch());

    testing_support::ReservedPort metricsPort;
    folder.write("station.ini", "KISS_SERVER = 127.0.0.1:" + port.captured(1).toStdString() +
                                    "\nPASS_GAP = 2\nMETRICS_PORT = " + std::to_string(metricsPort.port()) + "\n");
    folder.write("limits.ini", "Bus VBatt Voltage = 6.8 7.2 8.4 8.6\n");
    const testing_support::NotifyCollector systemd(folder.file("notify"));
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NOTIFY_SOCKET", q(folder.file("notify")));
    environment.insert("WATCHDOG_USEC", "1000000");
    environment.remove("WATCHDOG_PID");
    station.setProcessEnvironment(environment);
    station.setReadChannel(QProcess::StandardError);
    metricsPort.release();
    station.start(VELTRA_STATION_PROGRAM,
                  {"--config", q(folder.file("station.ini")), "--state", q(folder.file("state"))});
    QByteArray said;
    ASSERT_TRUE(readUntil(station, said, "pass 2 today begun")) << said.toStdString();
    ASSERT_TRUE(readUntil(station, said, "2 records, 3 frames")) << "the second pass ends after its silence\n"
                                                                 << said.toStdString();

    const std::string metrics = scrape(metricsPort.port());
    for (const char* sample : {"veltra_station_frames_received_total 10\n", "veltra_station_records_decoded_total 5\n",
                               "veltra_station_passes_total 2\n", "veltra_station_link_up 0\n",
                               "veltra_station_values_out_of_limits_total{level=\"red\"} 1\n",
                               "veltra_station_values_out_of_limits_total{level=\"yellow\"} 0\n"})
        EXPECT_NE(metrics.find(sample), std::string::npos) << sample << metrics;
    QProcess promtool;
    promtool.start("promtool", {"check", "metrics"});
    ASSERT_TRUE(promtool.waitForStarted(20000)) << "promtool (Debian package prometheus) is missing";
    promtool.write(QByteArray::fromStdString(metrics));
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    EXPECT_EQ(testing_support::exitOf(promtool), 0) << promtool.readAll().toStdString() << metrics;

    testing_support::waitUntilItTakesStopSignals(station);
    ::kill(static_cast<pid_t>(station.processId()), SIGTERM);
    ASSERT_TRUE(station.waitForFinished(30000));
    EXPECT_EQ(testing_support::exitOf(station), 128 + SIGTERM);
    said += station.readAllStandardError();
    const std::string journal = said.toStdString();
    for (const char* line : {"<6>connected to 127.0.0.1:", "<6>pass 1 today begun: recording ",
                             "<4>red: Bus VBatt Voltage 9.00 V at 2026-03-14 10:21:01.000 UTC\n",
                             ".kss, 3 records, 7 frames, 1 red and 0 yellow values\n", "<4>disconnected from 127.0.0.1:",
                             "<6>stopped: 5 records, 10 frames, 2 passes\n"})
        EXPECT_NE(journal.find(line), std::string::npos) << line << "\n" << journal;
    EXPECT_EQ(journal.find("<3>"), std::string::npos) << journal;

    ASSERT_TRUE(testing_support::waitFor([&] {
        const std::vector<std::string> messages = systemd.messages();
        return !messages.empty() && messages.back() == "STOPPING=1";
    }));
    const std::vector<std::string> messages = systemd.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "READY=1"), 1);
    EXPECT_GE(std::count(messages.begin(), messages.end(), "WATCHDOG=1"), 2);
    EXPECT_EQ(messages.back(), "STOPPING=1");
    const auto status = [&](const std::string& text) {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& message) { return message.starts_with("STATUS=" + text); });
    };
    EXPECT_TRUE(status("Connecting to 127.0.0.1:"));
    EXPECT_TRUE(status("Connected to 127.0.0.1:" + port.captured(1).toStdString() + " · pass 1 today · "));
    EXPECT_TRUE(status("Disconnected from 127.0.0.1:" + port.captured(1).toStdString() +
                       " · pass 2 today · 3 frames · last frame 10:21:13 UTC · 0 red"));

    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("state/passes")))
        files.push_back(entry.path().extension().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".csv", ".csv", ".kss", ".kss", ".tlm", ".tlm"}))
        << "two recordings, each with its report and alarms";
    replay.kill();
    replay.waitForFinished();
}

} // namespace
} // namespace veltra
