// veltra-export stopped by SIGTERM: in the middle of a run of files, and while
// its output is blocked.

#include "decoder/log_fixtures.h"
#include "exporter_run.h"
#include "exporter/export_command.h"
#include "support/bad_inputs.h"
#include "support/child_process.h"
#include "support/kiss_test_server.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltra {
namespace {

using testing_support::contentOf;
using testing_support::KissTestServer;
using testing_support::markedFrame;
using testing_support::ScriptedClient;
using testing_support::TempFolder;
using tools::KissLogBuilder;

constexpr int kTerminated = 128 + SIGTERM;

bool hasTemporaryFile(const std::filesystem::path& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            return true;
    return false;
}

TEST(ExportSignal, StoppedRunOfFilesKeepsTheOldCsvAndLeavesNoTemporaryFile)
{
    TempFolder folder;
    const std::vector<std::uint8_t> frame = KissLogBuilder().frame(markedFrame(1)).data();
    const std::string log = folder.file("big.kss");
    testing_support::writeRepeated(log, 150 << 20, [&](std::size_t i) { return static_cast<char>(frame[i % frame.size()]); });
    const std::string csv = folder.write("all_veltra.csv", std::string_view("a good old export\r\n"));

    QProcess exporter;
    exporter.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    exporter.start(VELTRA_EXPORT_PROGRAM, {"--quiet", QString::fromStdString(log)});
    ASSERT_TRUE(exporter.waitForStarted());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!hasTemporaryFile(folder.path()) && exporter.state() == QProcess::Running &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(hasTemporaryFile(folder.path())) << "the export ended before it could be stopped";
    exporter.terminate();
    ASSERT_TRUE(exporter.waitForFinished(20000));

    EXPECT_EQ(testing_support::exitOf(exporter), kTerminated);
    EXPECT_NE(exporter.readAllStandardError().indexOf("; all_veltra.csv left as it was"), -1);
    EXPECT_EQ(contentOf(csv), "a good old export\r\n");
    EXPECT_FALSE(hasTemporaryFile(folder.path()));
}

TEST(ExportSignal, ASignalWhileTheChartIsDrawnPutsNoOutputInPlace)
{
    TempFolder folder;
    ExportArguments arguments;
    arguments.files = {folder.write("pass.kss", KissLogBuilder().frame(markedFrame(1)))};
    arguments.csvPath = folder.write("out.csv", std::string_view("old csv\r\n"));
    arguments.chart = ChartRequest{{0}, folder.write("chart.png", std::string_view("old chart"))};
    for (const bool signalled : {true, false}) {
        SCOPED_TRACE(signalled ? "a signal while drawing" : "no signal");
        std::stop_source stop;
        const ChartRenderer draw = [&](const RecordSnapshot&, const ChartRequest&, const LimitTable*, std::string& file,
                                       std::ostream&) {
            file = "new chart";
            if (signalled)
                stop.request_stop();
            return true;
        };
        std::ostringstream out;
        std::ostringstream err;
        const ExportStatus status = runExport(arguments, TextLocale{}, out, err, stop.get_token(), draw);
        EXPECT_EQ(status, signalled ? ExportStatus::Stopped : ExportStatus::Ok) << err.str();
        EXPECT_EQ(contentOf(arguments.chart->path), signalled ? "old chart" : "new chart");
        EXPECT_EQ(contentOf(arguments.csvPath) == "old csv\r\n", signalled);
        EXPECT_FALSE(hasTemporaryFile(folder.path()));
    }
}

TEST(ExportSignal, SigtermAndSighupStopAStreamAndOtherSignalsKeepTheirUsualMeaning)
{
    const struct {
        int signal;
        int status;
        bool csv; ///< the stream's CSV put in place
    } cases[] = {
        {SIGTERM, 128 + SIGTERM, true},
        {SIGHUP, 128 + SIGHUP, true},
        // SIGUSR1 used to wake the stop thread: sent from outside, it left
        // SIGINT and SIGTERM ignored for good.
        {SIGUSR1, testing_support::kKilledBySignal, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        TempFolder folder;
        const std::string modem = folder.file("modem");
        ASSERT_EQ(::mkfifo(modem.c_str(), 0600), 0);
        const int pipe = ::open(modem.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(pipe, 0);
        QProcess exporter;
        exporter.setWorkingDirectory(QString::fromStdString(folder.path().string()));
        exporter.setStandardInputFile(QString::fromStdString(modem));
        exporter.start(VELTRA_EXPORT_PROGRAM, {"--quiet", "-"});
        ASSERT_TRUE(exporter.waitForStarted());
        testing_support::waitUntilItTakesStopSignals(exporter);
        ::kill(static_cast<pid_t>(exporter.processId()), c.signal);
        EXPECT_TRUE(exporter.waitForFinished(20000));
        EXPECT_EQ(testing_support::exitOf(exporter), c.status);
        EXPECT_EQ(std::filesystem::exists(folder.file("all_veltra.csv")), c.csv);
        if (exporter.state() != QProcess::NotRunning) {
            exporter.kill();
            exporter.waitForFinished();
        }
        ::close(pipe);
    }
}

TEST(ExportSignal, SignalEndsALiveRunWhoseOutputIsBlocked)
{
    TempFolder folder;
    // A reader that never reads: the exporter's standard output fills and blocks.
    const std::string fifo = folder.file("stdout");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    std::atomic<bool> stopSending{false}; // outlives the server, whose script reads it
    KissTestServer server;
    server.serveOnce([&](const ScriptedClient& client) {
        const std::vector<std::uint8_t> frame = KissLogBuilder().frame(markedFrame(1)).data();
        for (int i = 0; i < 5000 && !stopSending && client.send(frame); ++i) {
        }
    });
    QProcess exporter;
    exporter.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    exporter.setStandardOutputFile(QString::fromStdString(fifo));
    exporter.start(VELTRA_EXPORT_PROGRAM, {"--connect", QStringLiteral("127.0.0.1:%1").arg(server.port()), "--csv", "-",
                                           "--record", "pass.kss"});
    ASSERT_TRUE(exporter.waitForStarted());
    // The pipe holds about a hundred lines; the rest of 5000 frames keep it full.
    testing_support::waitUntilItTakesStopSignals(exporter);
    EXPECT_TRUE(testing_support::waitFor([&] { return testing_support::blockedWritingToAPipe(exporter.processId()); }))
        << "standard output never filled";
    ASSERT_EQ(exporter.state(), QProcess::Running) << exporter.readAllStandardError().toStdString();

    exporter.terminate();
    const bool ended = exporter.waitForFinished(5000);
    ::close(reader); // lets a hung exporter go at last
    stopSending = true;
    if (!ended)
        exporter.waitForFinished(20000);
    EXPECT_TRUE(ended) << "SIGTERM was not honoured while standard output was blocked";
    EXPECT_EQ(testing_support::exitOf(exporter), kTerminated);
    EXPECT_FALSE(hasTemporaryFile(folder.path()));
    server.waitUntilServed();
}

} // namespace
} // namespace veltra
