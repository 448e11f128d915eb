// veltra-station as systemd runs it: settings refused before anything starts;
// a stop asked for at once; a replayed sky of two passes recorded as two, with
// READY, the status lines, the watchdog and STOPPING on the notify socket, and
// /metrics that match the counts and that promtool takes.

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

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>

namespace veltra {
namespace {

using testing_support::contentOf;
using testing_support::TempFolder;
using testing_support::waitFor;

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

// JOURNAL_STREAM for a standard error that is the file at @p path, as systemd sets it.
QString journalStreamOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return q(std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino));
}

// veltra-station as systemd runs it, from FOLDER/station.ini: standard error
// to the journal (here a file that JOURNAL_STREAM names), the notify socket,
// the state in FOLDER/state.
class JournaledStation {
public:
    /// @p inChild, if any, runs in the station's process before it starts.
    explicit JournaledStation(const TempFolder& folder, std::function<void()> inChild = {})
        : m_journal(folder.write("journal", "")), m_systemd(folder.file("notify"))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("JOURNAL_STREAM", journalStreamOf(m_journal));
        environment.insert("NOTIFY_SOCKET", q(folder.file("notify")));
        environment.insert("WATCHDOG_USEC", "1000000");
        environment.remove("WATCHDOG_PID");
        m_process.setProcessEnvironment(environment);
        m_process.setStandardErrorFile(q(m_journal), QIODevice::Append);
        if (inChild)
            m_process.setChildProcessModifier(inChild);
        m_process.start(VELTRA_STATION_PROGRAM,
                        {"--config", q(folder.file("station.ini")), "--state", q(folder.file("state"))});
    }
    ~JournaledStation()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    std::string journal() const { return contentOf(m_journal); }
    /// Waits for @p text in the journal.
    bool says(const std::string& text) const
    {
        return waitFor([&] { return journal().find(text) != std::string::npos; });
    }
    std::vector<std::string> messages() const { return m_systemd.messages(); }
    /// Waits until the last STATUS= holds @p text, or does not (@p holds false).
    bool shows(const std::string& text, bool holds = true) const
    {
        return waitFor([&] { return (lastStatus().find(text) != std::string::npos) == holds; });
    }
    std::string lastStatus() const
    {
        const std::vector<std::string> all = messages();
        const auto last = std::find_if(all.rbegin(), all.rend(),
                                       [](const std::string& message) { return message.starts_with("STATUS="); });
        return last == all.rend() ? std::string() : *last;
    }
    /// SIGTERM, as systemctl stop sends it; the exit status.
    int stop()
    {
        testing_support::waitUntilItTakesStopSignals(m_process);
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        EXPECT_TRUE(m_process.waitForFinished(60000));
        return testing_support::exitOf(m_process);
    }

private:
    std::string m_journal;
    testing_support::NotifyCollector m_systemd;
    QProcess m_process;
};

TEST(StationProgram, RefusesSettingsThatWillNotDoNamingEachBeforeStartingWithPrioritiesOnlyForTheJournal)
{
    const TempFolder folder;
    folder.write("station.ini", "KISS_SERVER = 8001\nPASS_GAP = soon\n# fine\nSHARE = YES\nCALLSIGN = DL1\xFF"
                                "ABC\nRECORD_PATH = afile\n");
    folder.write("limits.ini", "Battery Temp = 5 0 40 45\n");
    folder.write("afile", "a file where the recordings' folder belongs");
    const std::string settings = folder.file("station.ini");
    const std::vector<std::string> problems = {
        settings + ":1: KISS_SERVER 8001: 8001 looks like a port; write KISS_SERVER = host:port (localhost:8001)",
        settings + ":2: PASS_GAP",
        settings + ":4: SHARE_URL",
        settings + ":5: CALLSIGN DL1\\xFFABC: a control character or a byte that is no UTF-8",
        settings + ":6: RECORD_PATH " + folder.file("afile") + " is no folder; give a folder",
        folder.file("limits.ini") + ":1: ",
    };
    const std::string journal = folder.write("journal", "");
    for (const bool toJournal : {false, true}) {
        SCOPED_TRACE(toJournal ? "standard error is the journal" : "standard error is a pipe");
        QProcess station;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set either way: a shell of the service inherits it, with its own standard error.
        environment.insert("JOURNAL_STREAM", journalStreamOf(journal));
        station.setProcessEnvironment(environment);
        if (toJournal)
            station.setStandardErrorFile(q(journal));
        station.start(VELTRA_STATION_PROGRAM, {"--config", q(settings), "--state", q(folder.file("state"))});
        ASSERT_TRUE(station.waitForFinished(30000));
        EXPECT_EQ(testing_support::exitOf(station), 2);
        const std::string said = toJournal ? contentOf(journal) : station.readAllStandardError().toStdString();
        const std::string priority = toJournal ? "<3>" : "";
        for (const std::string& line : problems)
            EXPECT_NE(("\n" + said).find("\n" + priority + line), std::string::npos) << line << "\n" << said;
        EXPECT_NE(said.find(priority + "veltra-station: not started: 7 settings to mend\n"), std::string::npos)
            << said;
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(toJournal ? line.starts_with("<3>") : !line.starts_with("<")) << line;
        EXPECT_FALSE(std::filesystem::exists(folder.file("state"))) << "nothing starts";
    }
}

TEST(StationProgram, AStopAskedForAsItReadsItsSettingsEndsItAsAnyStopDoes)
{
    const TempFolder folder;
    const testing_support::ReservedPort nobody;
    folder.write("station.ini", "KISS_SERVER = 127.0.0.1:" + std::to_string(nobody.port()) + "\n");
    // Limits that take a while to read: the moments before a stop was taken, if any.
    std::string limits;
    for (int line = 0; line < 20000; ++line)
        limits += "Bus VBatt Voltage = 6.8 7.2 8.4 8.6\n";
    folder.write("limits.ini", limits);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(watch, folder.file("station.ini").c_str(), IN_OPEN), 0);
        QProcess station;
        station.start(VELTRA_STATION_PROGRAM,
                      {"--config", q(folder.file("station.ini")), "--state", q(folder.file("state"))});
        // The signal comes as the station opens its settings: a stop at
        // systemctl start's heels. Before that, no program can take one.
        pollfd opened{watch, POLLIN, 0};
        ASSERT_EQ(::poll(&opened, 1, 60000), 1) << "station.ini never opened";
        ::kill(static_cast<pid_t>(station.processId()), SIGTERM);
        ASSERT_TRUE(station.waitForFinished(60000));
        EXPECT_EQ(testing_support::exitOf(station), 128 + SIGTERM) << station.readAllStandardError().toStdString();
        ::close(watch);
    }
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
    metricsPort.release();
    JournaledStation station(folder);
    ASSERT_TRUE(station.says("pass 2 today begun")) << station.journal();
    ASSERT_TRUE(station.says("2 records, 3 frames")) << "the second pass ends after its silence\n" << station.journal();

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

    EXPECT_EQ(station.stop(), 128 + SIGTERM);
    const std::string journal = station.journal();
    for (const char* line : {"<6>connected to 127.0.0.1:", "<6>pass 1 today begun: recording ",
                             "<4>red: Bus VBatt Voltage 9.00 V at 2026-03-14 10:21:01.000 UTC\n",
                             ".kss, 3 records, 7 frames, 1 red and 0 yellow values\n", "<4>disconnected from 127.0.0.1:",
                             "<6>stopped: 5 records, 10 frames, 2 passes\n"})
        EXPECT_NE(journal.find(line), std::string::npos) << line << "\n" << journal;
    EXPECT_EQ(journal.find("<3>"), std::string::npos) << journal;

    ASSERT_TRUE(waitFor([&] {
        const std::vector<std::string> messages = station.messages();
        return !messages.empty() && messages.back() == "STOPPING=1";
    }));
    const std::vector<std::string> messages = station.messages();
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
