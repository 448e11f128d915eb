// veltra-station as systemd runs it: settings refused before anything starts;
// a stop asked for at once; a replayed sky of two passes recorded as two, with
// READY, the status lines, the watchdog and STOPPING on the notify socket, and
// /metrics that match the counts and that promtool takes; and each fault of a
// run (a locked outbox, a recording stopped, a destination that answers 503)
// said at once in the journal, STATUS= and /metrics, and again when it ends.

#include "kiss_log_builder.h"
#include "outbox/outbox.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/influx_test_server.h"
#include "support/kiss_test_server.h"
#include "support/limit_fixtures.h"
#include "support/loopback_request.h"
#include "support/mqtt_test_broker.h"
#include "support/notify_socket.h"
#include "support/secret_scan.h"
#include "support/temp_folder.h"

#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <set>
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

// The line of @p text that holds @p part; empty when none does.
std::string lineWith(const std::string& text, const std::string& part)
{
    const std::size_t at = text.find(part);
    if (at == std::string::npos)
        return {};
    const std::size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    return text.substr(start, text.find('\n', at) - start);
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
    /// @p signal, SIGTERM as systemctl stop sends it; the exit status.
    int stop(int signal = SIGTERM)
    {
        testing_support::waitUntilItTakesStopSignals(m_process);
        ::kill(static_cast<pid_t>(m_process.processId()), signal);
        EXPECT_TRUE(m_process.waitForFinished(60000));
        return testing_support::exitOf(m_process);
    }

private:
    std::string m_journal;
    testing_support::NotifyCollector m_systemd;
    QProcess m_process;
};

// Waits until /metrics on @p port holds @p sample.
bool scraped(std::uint16_t port, const std::string& sample)
{
    return waitFor([&] { return scrape(port).find(sample) != std::string::npos; });
}

// @p count records, each after its time frame, their battery voltages apart.
tools::KissLogBuilder records(int count)
{
    tools::KissLogBuilder log;
    for (int record = 0; record < count; ++record) {
        tools::RawFields raw{};
        raw[testing_support::kBattery] = tools::rawValueFor(testing_support::kBattery, 7.0 + record % 100 / 100.0);
        log.timeText("2026-03-14 10:21:00.000 UTC").telemetry(raw);
    }
    return log;
}

// A KISS server that sends @p first once a client is there, @p then when the
// test says so, and keeps the connection until the test is over.
class ScriptedSky {
public:
    ScriptedSky(tools::KissLogBuilder first, tools::KissLogBuilder then)
    {
        m_server.serveOnce([this, first = std::move(first), then = std::move(then)](const auto& client) {
            client.send(first.data());
            if (waitFor([this] { return m_sendMore.load() || m_over.load(); }) && !m_over)
                client.send(then.data());
            waitFor([this] { return m_over.load(); });
        });
    }
    ~ScriptedSky() { m_over = true; }
    std::uint16_t port() const { return m_server.port(); }
    void sendMore() { m_sendMore = true; }

private:
    std::atomic<bool> m_sendMore{false};
    std::atomic<bool> m_over{false};
    testing_support::KissTestServer m_server; // last: its thread uses the flags
};

// The settings that share with the mission's server at @p url.
std::string sharingWith(const std::string& url)
{
    return "SHARE = YES\nSHARE_URL = " + url +
           "\nNORAD_ID = 99999\nCALLSIGN = DL1ABC\nLATITUDE = 48.1\nLONGITUDE = 11.6\n";
}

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

TEST(StationProgram, ALogReaderThatWentAwayEndsNothingAndSighupStopsAsSigtermDoes)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const TempFolder folder;
        ScriptedSky sky(records(5), records(1));
        folder.write("station.ini", "KISS_SERVER = 127.0.0.1:" + std::to_string(sky.port()) + "\n");
        // Standard error a pipe whose reader is gone before the first line.
        int logPipe[2];
        ASSERT_EQ(::pipe2(logPipe, O_CLOEXEC), 0);
        JournaledStation station(folder, [logPipe] { ::dup2(logPipe[1], STDERR_FILENO); });
        ::close(logPipe[0]);
        ::close(logPipe[1]);

        ASSERT_TRUE(station.shows(" · pass 1 today · 10 frames")) << station.lastStatus();
        EXPECT_EQ(station.stop(signal), 128 + signal);
        const std::vector<std::string> messages = station.messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), "STOPPING=1"), messages.end());
        std::vector<std::string> reports;
        for (const auto& entry : std::filesystem::directory_iterator(folder.file("state/passes")))
            if (entry.path().extension() == ".tlm")
                reports.push_back(entry.path().string());
        EXPECT_EQ(reports.size(), 1u) << "the pass ended, its report in place";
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
                               "veltra_station_values_out_of_limits_total{level=\"yellow\"} 0\n",
                               "veltra_station_recording_ok 1\n"})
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
                       " · pass 2 today · 3 frames · last frame 10:21:13 UTC · 0 fields red now"));

    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("state/passes")))
        files.push_back(entry.path().extension().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".csv", ".csv", ".kss", ".kss", ".tlm", ".tlm"}))
        << "two recordings, each with its report and alarms";
    replay.kill();
    replay.waitForFinished();
}

TEST(StationProgram, ALockedOutboxIsSaidAtOnceWithWhyAndAgainWhenItTakes)
{
    const TempFolder folder;
    const testing_support::HttpTestServer mission;
    ScriptedSky sky(records(3), records(40));
    testing_support::ReservedPort metricsPort;
    folder.write("station.ini", "KISS_SERVER = 127.0.0.1:" + std::to_string(sky.port()) + "\nMETRICS_PORT = " +
                                    std::to_string(metricsPort.port()) + "\n" + sharingWith(mission.url()));
    metricsPort.release();
    JournaledStation station(folder);
    // The first frames shared: the sender has the outbox, and wants nothing more of it for now.
    ASSERT_TRUE(waitFor([&] {
        std::string error;
        const std::unique_ptr<share::Outbox> outbox =
            share::Outbox::openForEveryServer(folder.file("state/outbox.sqlite"), error);
        return outbox && outbox->counts().value_or(share::OutboxCounts{}).sent == 3;
    })) << station.journal();

    // Another program's transaction, for as long as it takes: the outbox can take nothing.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder.file("state/outbox.sqlite").c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 60000);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    sky.sendMore();

    const std::string who = "shared to " + mission.url();
    const std::string label = "{destination=\"shared " + mission.url() + "\"}";
    ASSERT_TRUE(station.says("<4>" + who + ": the outbox takes no frames: it has taken none for 3 s; "))
        << station.journal();
    EXPECT_TRUE(station.shows("shared: the outbox takes no frames")) << station.lastStatus();
    EXPECT_TRUE(scraped(metricsPort.port(), "veltra_station_outbox_writable" + label + " 0\n"));
    const std::string inMemory = scrape(metricsPort.port());
    EXPECT_TRUE(inMemory.find("veltra_station_records_in_memory" + label + " 0\n") == std::string::npos &&
                inMemory.find("veltra_station_records_in_memory" + label) != std::string::npos)
        << inMemory;
    // Said when SQLite has waited for it in vain, with the file it names or without.
    ASSERT_TRUE(station.says("<4>" + who + ": the outbox takes no frames: it is locked by another program ("))
        << station.journal();
    EXPECT_NE(lineWith(station.journal(), "locked by another program").find("database is locked); "), std::string::npos)
        << station.journal();

    const std::size_t sharedBefore = mission.requestCount();
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(station.says("<6>" + who + ": the outbox takes frames again")) << station.journal();
    EXPECT_TRUE(station.shows("outbox", false)) << station.lastStatus();
    EXPECT_TRUE(scraped(metricsPort.port(), "veltra_station_outbox_writable" + label + " 1\n"));
    EXPECT_TRUE(mission.waitForRequests(sharedBefore + 1)) << "the frames held back are shared";
    EXPECT_EQ(station.stop(), 128 + SIGTERM);
}

TEST(StationProgram, AStoppedRecordingIsSaidAtOnceAndAgainWhenOneRecords)
{
    const TempFolder folder;
    // Frames past 64 KiB, the most any file of the station may grow to here:
    // the disk is full for the recording, not for the journal.
    ScriptedSky sky(records(400), records(1));
    testing_support::ReservedPort metricsPort;
    folder.write("station.ini", "KISS_SERVER = 127.0.0.1:" + std::to_string(sky.port()) + "\nPASS_GAP = 1\n" +
                                    "METRICS_PORT = " + std::to_string(metricsPort.port()) + "\n");
    metricsPort.release();
    JournaledStation station(folder, [] {
        const rlimit fileSize{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        ::signal(SIGXFSZ, SIG_IGN); // a write past it fails instead
    });

    const std::string recordings = folder.file("state/passes/veltra_");
    ASSERT_TRUE(station.says(" stopped: File too large; the pass goes on unrecorded\n")) << station.journal();
    const std::string stopped = lineWith(station.journal(), " stopped: File too large");
    EXPECT_TRUE(stopped.starts_with("<4>recording to " + recordings) &&
                stopped.find(".kss stopped") != std::string::npos)
        << stopped;
    EXPECT_TRUE(station.shows(stopped.substr(3, stopped.find(';') - 3))) << station.lastStatus();
    EXPECT_TRUE(scraped(metricsPort.port(), "veltra_station_recording_ok 0\n"));

    ASSERT_TRUE(station.says("<6>pass ended: ")) << station.journal();
    sky.sendMore();
    ASSERT_TRUE(station.says("<6>recording again: " + recordings)) << station.journal();
    EXPECT_TRUE(station.shows(" stopped: ", false)) << station.lastStatus();
    EXPECT_TRUE(scraped(metricsPort.port(), "veltra_station_recording_ok 1\n"));
    EXPECT_EQ(station.stop(), 128 + SIGTERM);
}

TEST(StationProgram, ADestinationThatFailsIsSaidOnceNotAtEachRetry)
{
    const TempFolder folder;
    testing_support::HttpTestServer mission;
    mission.answerAlways(testing_support::HttpReply::answer(503, "busy"));
    ScriptedSky sky(records(3), {});
    testing_support::ReservedPort metricsPort;
    folder.write("station.ini", "KISS_SERVER = 127.0.0.1:" + std::to_string(sky.port()) + "\nMETRICS_PORT = " +
                                    std::to_string(metricsPort.port()) + "\n" + sharingWith(mission.url()));
    metricsPort.release();
    JournaledStation station(folder);

    const std::string who = "shared to " + mission.url();
    ASSERT_TRUE(mission.waitForRequests(3, std::chrono::seconds(60))) << "tried, and tried again twice";
    ASSERT_TRUE(station.says("<4>" + who + ": HTTP 503: busy; ")) << station.journal();
    EXPECT_TRUE(station.shows("shared: HTTP 503: busy")) << station.lastStatus();
    EXPECT_TRUE(scraped(metricsPort.port(), "veltra_station_destination_up{destination=\"shared " + mission.url() +
                                                "\"} 0\n"));

    mission.answerAlways(testing_support::HttpReply::answer(201));
    ASSERT_TRUE(station.says("<6>" + who + ": sending again")) << station.journal();
    EXPECT_TRUE(station.shows("HTTP 503", false)) << station.lastStatus();
    EXPECT_TRUE(scraped(metricsPort.port(), "veltra_station_destination_up{destination=\"shared " + mission.url() +
                                                "\"} 1\n"));
    const std::string journal = station.journal();
    std::size_t lines = 0;
    for (std::size_t at = journal.find("HTTP 503"); at != std::string::npos; at = journal.find("HTTP 503", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << "one line for the cause, none for its retries\n" << journal;
    EXPECT_EQ(station.stop(), 128 + SIGTERM);
}

TEST(StationProgram, KeepsEverySecretOutOfItsJournalMetricsAndFiles)
{
    const TempFolder folder; // station.ini, which alone may hold the secrets, the journal and the state
    testing_support::InfluxTestServer influx({.authEnabled = true});
    ASSERT_TRUE(influx.ready());
    const std::string login = "u=admin&p=St4tion%2Fpw";
    ASSERT_EQ(influx
                  .post("/query", "q=CREATE%20USER%20admin%20WITH%20PASSWORD%20%27St4tion%2Fpw%27%20WITH%20"
                                  "ALL%20PRIVILEGES")
                  .status,
              200);
    testing_support::HttpTestServer mission;
    mission.answerAlways(testing_support::HttpReply::answer(503, "busy"));
    testing_support::MqttTestBroker broker(true, "ana", "Mq/tt-S3cret");
    ScriptedSky sky(records(6), {});
    const auto hostOf = [](const std::string& url) { return url.substr(std::string("http://").size()); };
    testing_support::ReservedPort metricsPort;
    folder.write("station.ini",
                 "KISS_SERVER = 127.0.0.1:" + std::to_string(sky.port()) +
                     "\nMETRICS_PORT = " + std::to_string(metricsPort.port()) + "\n" +
                     sharingWith("http://k1a:M1ss%2Fion@" + hostOf(mission.url()) + "?key=K3y-S3cret") +
                     "INFLUX_URL = http://admin:St4tion%2Fpw@" + hostOf(influx.url()) + "/write?db=veltra\n" +
                     "MQTT_URL = mqtt://ana:Mq%2Ftt-S3cret@127.0.0.1:" + std::to_string(broker.port()) +
                     "\n");
    metricsPort.release();
    JournaledStation station(folder);

    // Each destination's trouble is said where it sends: the database is not there yet.
    const std::string written = influx.url() + "/write?db=veltra&precision=ns";
    ASSERT_TRUE(station.says("<4>influx to " + written + ": HTTP 404")) << station.journal();
    ASSERT_TRUE(station.says("<4>shared to " + mission.url() + "?key=...: HTTP 503")) << station.journal();
    EXPECT_TRUE(scraped(metricsPort.port(), "{destination=\"influx " + written + "\"} 0\n"));
    ASSERT_EQ(influx.post("/query?" + login, "q=CREATE%20DATABASE%20veltra").status, 200);
    mission.answerAlways(testing_support::HttpReply::answer(201));
    const auto points = [&] {
        const testing_support::InfluxAnswer read =
            influx.get("/query?" + login + "&db=veltra&q=SELECT%20count(rtc_unix_time)%20FROM%20veltra2");
        const QJsonDocument answer = QJsonDocument::fromJson(QByteArray::fromStdString(read.body));
        return answer["results"][0]["series"][0]["values"][0][1].toInt();
    };
    EXPECT_TRUE(waitFor([&] { return points() == 6; }, std::chrono::seconds(120)))
        << "the user and password went by basic authentication";
    // The oldest frame is tried until it is taken: the last came after the answers mended.
    EXPECT_TRUE(waitFor([&] {
        const std::vector<std::string> bodies = mission.bodies();
        return std::set<std::string>(bodies.begin(), bodies.end()).size() == 6;
    }));
    for (const testing_support::HttpRequest& request : mission.requests())
        EXPECT_EQ(request.authorization, "Basic azFhOk0xc3MvaW9u") << "k1a:M1ss/ion";
    const std::string metrics = scrape(metricsPort.port());

    EXPECT_EQ(station.stop(), 128 + SIGTERM);
    const std::string journal = station.journal();
    EXPECT_NE(journal.find("mqtt: 6 messages published to mqtt://127.0.0.1:" + std::to_string(broker.port()) +
                           ", 0 waiting, 0 dropped"),
              std::string::npos)
        << "the broker took the login\n"
        << journal;
    std::string statuses;
    for (const std::string& message : station.messages())
        statuses += message + "\n";
    EXPECT_EQ(testing_support::leakedSecrets(
                  {"M1ss", "K3y-S3cret", "St4tion", "Mq%2Ftt", "Mq/tt", "k1a:", "admin:", "ana:"},
                  {folder.file("state")},
                  {{"the journal", journal}, {"/metrics", metrics}, {"STATUS=", statuses}}),
              std::vector<std::string>{});
}

} // namespace
} // namespace veltra
