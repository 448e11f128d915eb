// veltra-export --share: the frames of logs and of a live pass reach a submit
// server on 127.0.0.1, each once, and none is lost when the exporter is killed.

#include "exporter_run.h"
#include "outbox/outbox.h"
#include "outbox/share_request.h"
#include "support/http_test_server.h"
#include "support/kiss_test_server.h"
#include "support/share_fixtures.h"
#include "support/temp_folder.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <span>

namespace veltra {
namespace {

using testing_support::HttpReply;
using testing_support::HttpTestServer;
using testing_support::TempFolder;

QString q(const std::string& text) { return QString::fromStdString(text); }

class ExportShare : public ::testing::Test {
protected:
    // The exporter finds conf.ini and keeps its outbox in the test's folder.
    ExportShare()
    {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_folder.file("data")));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_folder.file("config")));
    }
    ~ExportShare() override
    {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString folder() const { return QString::fromStdString(m_folder.path().string()); }
    std::string outbox() const { return m_folder.file("data/veltra-decoder/outbox.sqlite"); }
    QStringList stationOptions() const
    {
        return {"--share-url", QString::fromStdString(m_server.url()), "--norad", "99999", "--callsign",
                "DL1ABC", "--lat", "48.137", "--lon", "-11.575"};
    }
    share::ShareStation station() const { return {m_server.url(), "99999", "DL1ABC", "48.137", "-11.575"}; }
    std::vector<std::string> expectedBodies(const std::vector<share::SharedFrame>& frames) const
    {
        return testing_support::formBodies(station(), frames);
    }

    TempFolder m_folder;
    HttpTestServer m_server;
};

/// What SQLite's own check says of the database at @p path.
std::string integrityOf(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string verdict = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(db, "PRAGMA integrity_check", [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) = values[0] ? values[0] : "";
            return 0;
        }, &verdict, nullptr);
    }
    sqlite3_close(db);
    return verdict;
}

TEST_F(ExportShare, SendsTheFramesOfALogOnceWithTheirTimes)
{
    m_server.checkTheConvention();
    const testing_support::ShareLog made = testing_support::shareLog(30, 7, 1'765'670'927'123, 2);
    const std::string log = m_folder.write("pass.kss", made.log);
    const ExporterRun run = runExporter(QStringList{"--share"} + stationOptions() + QStringList{"pass.kss"}, folder());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(m_server.bodies(), expectedBodies(made.frames));
    EXPECT_EQ(m_server.requests().front().userAgent, "veltra-decoder/" + std::string(share::kSenderVersion));
    EXPECT_NE(
        run.err.find("shared: this run: 30 frames queued, 0 queued before, 2 without a reception time, not "
                     "shared; 30 sent, 0 refused\nshared: outbox: 30 sent, 0 waiting, 0 refused\n"),
        std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("all_veltra.csv"))) << "no CSV unless asked for";

    // The same log again, the station now from conf.ini: nothing is sent twice.
    std::filesystem::create_directories(m_folder.file("config/veltra-decoder"));
    m_folder.write("config/veltra-decoder/conf.ini", "SHARE_URL = " + m_server.url() +
                                                         "\nNORAD_ID = 99999\nCALLSIGN = DL1ABC\n"
                                                         "LATITUDE = 48.137\nLONGITUDE = -11.575\n");
    const ExporterRun again = runExporter({"--share", "pass.kss", "pass.kss"}, folder());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(m_server.requestCount(), made.frames.size());
    // The run's counts apart from the outbox's, which are of every run.
    EXPECT_NE(
        again.err.find("shared: this run: 0 frames queued, 60 queued before, 4 without a reception time, not "
                       "shared; 0 sent, 0 refused\nshared: outbox: 30 sent, 0 waiting, 0 refused\n"),
        std::string::npos)
        << again.err;
}

TEST_F(ExportShare, AnExporterBesideTheWindowsTwoConnectionsLeavesTheOutboxWhole)
{
    // The window holds two connections to the outbox: one queues a live pass,
    // one sends.
    std::string error;
    const std::unique_ptr<share::Outbox> queue = share::Outbox::open(outbox(), m_server.url(), error);
    ASSERT_TRUE(queue) << error;
    const testing_support::ShareLog pass = testing_support::shareLog(20, 5, 1'765'700'000'000);
    ASSERT_TRUE(queue->queue(std::span(pass.frames).first(10)));
    const std::unique_ptr<share::Outbox> sender = share::Outbox::open(outbox(), m_server.url(), error);
    ASSERT_TRUE(sender) << error;

    // An exporter shares another log meanwhile, and the frames the window queued.
    const testing_support::ShareLog other = testing_support::shareLog(30);
    m_folder.write("other.kss", other.log);
    const ExporterRun run = runExporter(QStringList{"--share"} + stationOptions() + QStringList{"other.kss"}, folder());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(m_server.requestCount(), 40u);

    // The pass goes on after the exporter has gone: every frame is there for any program.
    ASSERT_TRUE(queue->queue(std::span(pass.frames).subspan(10)));
    EXPECT_EQ(*sender->counts(), (share::OutboxCounts{40, 10, 0}));
    const std::unique_ptr<share::Outbox> later = share::Outbox::open(outbox(), m_server.url(), error);
    ASSERT_TRUE(later) << error;
    EXPECT_EQ(*later->counts(), (share::OutboxCounts{40, 10, 0})) << "frames queued after the exporter are lost";
    EXPECT_EQ(integrityOf(outbox()), "ok");
}

TEST_F(ExportShare, DryRunPrintsEachRequestAndKeepsNothing)
{
    const testing_support::ShareLog made = testing_support::shareLog(3);
    m_folder.write("pass.kss", made.log);
    QStringList options = stationOptions();
    options[1] += "?key=secret";
    const ExporterRun run = runExporter(QStringList{"--share", "--dry-run"} + options + QStringList{"pass.kss"},
                                        folder());
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected;
    for (const std::string& body : expectedBodies(made.frames))
        expected += "POST " + m_server.url() + "?key=...\n" + body + "\n\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(m_server.requestCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("data")));
}

TEST_F(ExportShare, RefusesIncompleteSettingsBeforeReadingAnything)
{
    m_folder.write("pass.kss", testing_support::shareLog(1).log);
    const QString url = QString::fromStdString(m_server.url());
    const struct {
        const char* name;
        QStringList arguments;
        const char* message;
    } cases[] = {
        {"no callsign anywhere", {"--share", "--share-url", url, "--norad", "1", "--lat", "0", "--lon", "0"},
         "cannot share: CALLSIGN missing"},
        {"another scheme", {"--share", "--share-url", "ftp://127.0.0.1/", "--norad", "1", "--callsign", "K1A", "--lat", "0", "--lon", "0"},
         "cannot share: --share-url must start with http:// or https://"},
        {"latitude off the globe", {"--share", "--share-url", url, "--norad", "1", "--callsign", "K1A", "--lat", "91", "--lon", "0"},
         "cannot share: --lat must be a number from -90 to 90"},
        {"station without --share", {"--callsign", "K1A"}, "need --share"},
        {"dry run without --share", {"--dry-run"}, "need --share"},
        {"timeout not a number", {"--share", "--share-timeout", "soon"}, "--share-timeout soon: not a number of seconds from 0 to 86400"},
        {"dry run of a live pass", {"--share", "--dry-run", "--connect", "127.0.0.1:1"}, "--dry-run is for log files"},
        {"the CSV over the outbox", stationOptions() + QStringList{"--share", "--csv", q(outbox())},
         "is the outbox"},
        {"refused frames of a log", {"--refused", "list"}, "--refused takes no log file and no option but --share-url"},
        {"refused frames, done how", {"--refused", "all"}, "--refused all: not list, retry or drop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExporterRun run = runExporter(c.arguments + QStringList{"pass.kss"}, folder());
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(m_server.requestCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("data")));
}

TEST_F(ExportShare, ExitsOneWhenFramesAreRefusedOrStillWait)
{
    // Twelve frames, ten of one reception time: the digest tells them apart.
    const std::vector<share::SharedFrame> frames = testing_support::shareLog(12).frames;
    m_folder.write("pass.kss", testing_support::shareLog(12).log);
    m_server.answerAlways(HttpReply::answer(400, "bad frame\n"));
    const ExporterRun refused = runExporter(QStringList{"--share"} + stationOptions() + QStringList{"pass.kss"}, folder());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("refused: frame " + share::shortDigest(frames[0].bytes) +
                               " of 2025-12-14T00:08:47.123Z: HTTP 400: bad frame\\x0A"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("\nand 2 more refused\n"), std::string::npos) << "ten are named" << refused.err;
    EXPECT_EQ(m_server.requestCount(), 12u);

    // From the command line: listed, then queued again and sent.
    const ExporterRun listed = runExporter({"--refused", "list"}, folder());
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::string expected;
    for (const share::SharedFrame& frame : frames)
        expected += share::destinationOf(m_server.url()) + "\t" + isoUtcMilliseconds(frame.receivedMs) + "\t" +
                    share::shortDigest(frame.bytes) + "\tHTTP 400\tbad frame\n";
    EXPECT_EQ(listed.out, expected);
    const ExporterRun elsewhere =
        runExporter({"--refused", "drop", "--share-url", "https://elsewhere.example/submit"}, folder());
    EXPECT_NE(elsewhere.err.find("0 refused frames dropped"), std::string::npos) << elsewhere.err;
    const ExporterRun retried = runExporter({"--refused", "retry", "--share-url", q(m_server.url())}, folder());
    EXPECT_NE(retried.err.find("12 refused frames queued again"), std::string::npos) << retried.err;
    m_server.answerAlways(HttpReply::answer(201));
    m_folder.write("nothing.kss", "");
    const ExporterRun sent =
        runExporter(QStringList{"--share"} + stationOptions() + QStringList{"nothing.kss"}, folder());
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(m_server.requestCount(), 24u);
    EXPECT_EQ(runExporter({"--refused", "list"}, folder()).out, "");

    m_folder.write("later.kss", testing_support::shareLog(1, 1, 1'765'680'000'000).log);
    m_server.answerAlways(HttpReply::answer(503));
    const ExporterRun waiting = runExporter(
        QStringList{"--share", "--share-timeout", "1"} + stationOptions() + QStringList{"later.kss"}, folder());
    EXPECT_EQ(waiting.status, 1);
    EXPECT_NE(waiting.err.find("1 frames still wait in " + outbox() + " (HTTP 503: ok)"), std::string::npos)
        << waiting.err;
}

TEST_F(ExportShare, ASignalDuringTheLastWaitLeavesTheOldCsv)
{
    m_folder.write("pass.kss", testing_support::shareLog(3).log);
    const std::string csv = m_folder.write("out.csv", std::string_view("a good old export\r\n"));
    m_server.answerAlways(HttpReply::answer(503));
    QProcess exporter;
    exporter.setWorkingDirectory(folder());
    exporter.start(VELTRA_EXPORT_PROGRAM,
                   QStringList{"--share", "--csv", "out.csv"} + stationOptions() + QStringList{"pass.kss"});
    ASSERT_TRUE(exporter.waitForStarted());
    ASSERT_TRUE(m_server.waitForRequests(1, std::chrono::seconds(60)));
    exporter.terminate();
    ASSERT_TRUE(exporter.waitForFinished(20000));
    EXPECT_EQ(testing_support::exitOf(exporter), 128 + SIGTERM) << exporter.readAllStandardError().toStdString();
    EXPECT_EQ(testing_support::contentOf(csv), "a good old export\r\n");
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(ExportShare, AKilledExporterLosesNoFrameAndResendsAtMostTheOneInFlight)
{
    const testing_support::ShareLog made = testing_support::shareLog(1000, 10);
    m_folder.write("archive.kss", made.log);
    const QStringList arguments = QStringList{"--share", "--quiet"} + stationOptions() + QStringList{"archive.kss"};

    QProcess exporter;
    exporter.setWorkingDirectory(folder());
    exporter.start(VELTRA_EXPORT_PROGRAM, arguments);
    ASSERT_TRUE(exporter.waitForStarted());
    ASSERT_TRUE(m_server.waitForRequests(300, std::chrono::seconds(120)));
    exporter.kill(); // SIGKILL
    ASSERT_TRUE(exporter.waitForFinished());
    const std::size_t beforeKill = m_server.requestCount();
    ASSERT_LT(beforeKill, made.frames.size()) << "killed too late to tell";

    const ExporterRun rest = runExporter(arguments + QStringList{"--share-timeout", "300"}, folder());
    EXPECT_EQ(rest.status, 0) << rest.err;

    std::map<std::string, int> received;
    for (const std::string& body : m_server.bodies())
        ++received[body];
    std::size_t duplicates = 0;
    for (const std::string& body : expectedBodies(made.frames)) {
        EXPECT_GE(received[body], 1) << "lost: " << body.substr(0, 60);
        duplicates += static_cast<std::size_t>(std::max(received[body] - 1, 0));
    }
    EXPECT_EQ(received.size(), made.frames.size());
    EXPECT_LE(duplicates, 1u) << "only the frame between the server's answer and its mark may come twice";
    std::cout << "[          ] killed after " << beforeKill << " requests; " << duplicates << " sent twice\n";
}

TEST_F(ExportShare, SharesALivePassAsItComes)
{
    const testing_support::ShareLog made = testing_support::shareLog(12, 4);
    testing_support::KissTestServer tnc;
    tnc.serveOnce([&](const testing_support::ScriptedClient& client) { client.send(made.log.data(), 100); });
    const ExporterRun run = runExporter(QStringList{"--connect", QStringLiteral("127.0.0.1:%1").arg(tnc.port()),
                                                    "--csv", "pass.csv", "--share"} +
                                            stationOptions(),
                                        folder());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(m_server.bodies(), expectedBodies(made.frames));
    EXPECT_FALSE(testing_support::contentOf(m_folder.file("pass.csv")).empty());
}

} // namespace
} // namespace veltra
