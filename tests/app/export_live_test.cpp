// veltra-export --connect and -: a live feed and a piped stream, as scripts use them.

#include "decoder/log_fixtures.h"
#include "exporter_run.h"
#include "support/child_process.h"
#include "support/kiss_test_server.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>

namespace veltra {
namespace {

using testing_support::contentOf;
using testing_support::exitOf;
using testing_support::KissTestServer;
using testing_support::markedFrame;
using testing_support::ScriptedClient;
using testing_support::TempFolder;
using testing_support::waitUntilItTakesStopSignals;
using tools::KissLogBuilder;

// Drives a running exporter through a local server or a named pipe and checks what it has written
// while its input is still open, then how it ends. A test starts the process, feeds it marked
// frames, waits until their effect shows in the output, the recording or the pipe, and only then
// closes the input or sends a signal. Server scripts run beside the test and share an atomic flag
// with it, which decides when the connection may close. The flag is set only after the checks that
// need an open connection, since closing earlier could end the run or hide late output.
class ExportLive : public ::testing::Test {
protected:
    QString folder() const { return QString::fromStdString(m_folder.path().string()); }
    static std::vector<std::uint8_t> frame(std::uint32_t marker) { return KissLogBuilder().frame(markedFrame(marker)).data(); }

    // Returns void because ASSERT_TRUE leaves the function without a value when it fails. The
    // caller owns the process and can read, signal and await it while it runs, which runExporter,
    // returning only when the run is over, does not allow.
    void start(QProcess& exporter, const QStringList& arguments) const
    {
        // Relative names such as pass.kss and live.csv then land in the test's own folder, where
        // m_folder.file finds them.
        exporter.setWorkingDirectory(folder());
        exporter.start(VELTRA_EXPORT_PROGRAM, arguments);
        ASSERT_TRUE(exporter.waitForStarted());
    }

    TempFolder m_folder;
};

TEST_F(ExportLive, WritesEachCsvLineAsItsRecordArrives)
{
    std::atomic<bool> firstLineSeen{false}; // outlives the server, whose script reads it
    KissTestServer server;
    server.serveOnce([&](const ScriptedClient& client) {
        client.send(frame(1));
        // The second frame waits until the first record's line is out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The deadline lets the script finish even if the first line never comes, so a failure
        // shows up as a failed check and not as a hang.
        while (!firstLineSeen && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        client.send(frame(2));
    });
    QProcess exporter;
    start(exporter, {"--connect", QStringLiteral("127.0.0.1:%1").arg(server.port()), "--csv", "-", "--record",
                     "pass.kss"});
    QByteArray out;
    // Output may arrive in pieces, so it is gathered until two newlines are in or 20 seconds pass
    // with nothing new.
    while (out.count('\n') < 2 && exporter.waitForReadyRead(20000))
        out += exporter.readAllStandardOutput();
    // An EXPECT, so that the flag below is set even on failure and the script does not sit out its
    // deadline.
    EXPECT_EQ(out.count('\n'), 2) << "header and the first record, while the connection is open";
    firstLineSeen = true;
    ASSERT_TRUE(exporter.waitForFinished(20000));
    // Picks up what came after the loop stopped reading: the second record's line, which makes
    // three with the header.
    out += exporter.readAllStandardOutput();
    EXPECT_EQ(exitOf(exporter), 0) << exporter.readAllStandardError().toStdString();
    EXPECT_EQ(out.count('\n'), 3);

    // The recording gives the same lines.
    const ExporterRun reopened = runExporter({"--quiet", "--csv", "-", "pass.kss"}, folder());
    // Compares the whole text and not just the number of lines, so the header and every value must
    // survive the way through the recording.
    EXPECT_EQ(reopened.out, out.toStdString());
}

TEST_F(ExportLive, SignalEndsTheRunWithTheCsvWritten)
{
    std::atomic<bool> done{false}; // outlives the server, whose script reads it
    KissTestServer server;
    server.serveOnce([&](const ScriptedClient& client) {
        client.send(frame(1));
        // Keeps the connection open, so that the signal and not a closed connection is what ends
        // the run.
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // then nothing, as a quiet sky
    });
    QProcess exporter;
    start(exporter, {"--connect", QStringLiteral("127.0.0.1:%1").arg(server.port()), "--csv", "live.csv", "--record",
                     "pass.kss"});
    // waitForReadyRead watches only the current read channel. Without this it would wait for
    // standard output, which stays silent when the CSV goes to a file.
    exporter.setReadChannel(QProcess::StandardError);
    QByteArray messages;
    while (!messages.contains("connected to") && exporter.waitForReadyRead(20000))
        messages += exporter.readAllStandardError();
    // A frame is recorded before it is decoded, and the bytes read are decoded
    // before a stop is seen: once recorded, the record is the run's.
    EXPECT_TRUE(testing_support::waitFor([&] { return testing_support::recordsIn(m_folder.file("pass.kss")) == 1; }));
    exporter.terminate(); // SIGTERM
    EXPECT_TRUE(exporter.waitForFinished(5000));
    // Set only once the exporter is gone. The checks before it are EXPECTs, so a failure cannot
    // return early and leave the script looping.
    done = true;
    // SIGTERM is 15, so the status is 143, the way shells report a process ended by a signal. The
    // text already read is joined with the rest to show all messages on failure.
    EXPECT_EQ(exitOf(exporter), 128 + SIGTERM) << (messages + exporter.readAllStandardError()).toStdString();
    const std::string csv = contentOf(m_folder.file("live.csv"));
    // The header and the one record: stopping by signal must not lose a line that was already
    // recorded.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2);
}

TEST_F(ExportLive, RefusedConnectionNamesTheServerAndFailsWithNothingOnStandardOutput)
{
    // Provides a port on which nothing listens, so the connection is refused at once instead of
    // timing out.
    const testing_support::ReservedPort closed;
    const QString server = QStringLiteral("127.0.0.1:%1").arg(closed.port());
    const ExporterRun run = runExporter({"--connect", server, "--record", "pass.kss", "--csv", "-"}, folder());
    EXPECT_EQ(run.status, 1);
    // Compared as a whole, so the refusal must be the only thing said on standard error.
    EXPECT_EQ(run.err, "cannot connect to " + server.toStdString() + ": Connection refused\n");
    EXPECT_EQ(run.out, "") << "no CSV header for a pass never heard";
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("pass.kss"))) << "no empty recording of a pass never heard";
}

TEST_F(ExportLive, ReconnectWaitsForAServerThatStartsLater)
{
    testing_support::ReservedPort reserved;
    // Copied before the port is released, because the exporter and the late server must both use
    // the same number.
    const std::uint16_t port = reserved.port();
    QProcess exporter;
    start(exporter, {"--connect", QStringLiteral("127.0.0.1:%1").arg(port), "--reconnect", "--csv", "-"});
    exporter.setReadChannel(QProcess::StandardError);
    QByteArray messages;
    // Waits for proof that a first attempt has failed. If the server started sooner, the exporter
    // might connect at the first try and the retry would go untested.
    while (!messages.contains("Connection refused; trying again") && exporter.waitForReadyRead(20000))
        messages += exporter.readAllStandardError();
    // Returning here on failure is harmless to the script, as no server has been started yet.
    ASSERT_TRUE(messages.contains("Connection refused; trying again")) << messages.toStdString();
    // The records are expected on standard output, so the waits below have to watch that channel.
    exporter.setReadChannel(QProcess::StandardOutput);

    std::atomic<bool> done{false};
    // The port must be free before the server can bind it, so the release comes first.
    reserved.release();
    KissTestServer late(port); // the TNC starts after the exporter
    late.serveOnce([&](const ScriptedClient& client) {
        client.send(frame(1));
        client.send(frame(2));
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    QByteArray out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Short waits under one overall deadline: a wait that brings nothing within 100 ms is no
    // failure, as the exporter may still be pausing before its next attempt.
    while (out.count('\n') < 3 && std::chrono::steady_clock::now() < deadline) {
        exporter.waitForReadyRead(100);
        out += exporter.readAllStandardOutput();
    }
    EXPECT_EQ(out.count('\n'), 3) << "the header and both records, while connected";
    exporter.terminate();
    EXPECT_TRUE(exporter.waitForFinished(5000));
    // The connection stays open until the exporter has exited, so the records were counted while
    // connected and the run ended by the signal alone.
    done = true;
    EXPECT_EQ(exitOf(exporter), 128 + SIGTERM);
}

TEST_F(ExportLive, FollowsAStreamOnStandardInputUntilASignal)
{
    const std::string csvFile = m_folder.file("stream.csv");
    // Both kinds of output are tried because they show progress differently: lines on standard
    // output can be watched as they come, while for the file the test watches the input being used
    // up.
    for (const std::string& csv : {std::string("-"), csvFile}) {
        SCOPED_TRACE(csv);
        // Standard input is a pipe that stays open, as a modem's does; the test
        // holds it too, to see when the exporter has read everything.
        const std::string modem = m_folder.file("modem");
        // mkfifo fails if the name exists, and the second round uses the same name as the first.
        std::filesystem::remove(modem);
        ASSERT_EQ(::mkfifo(modem.c_str(), 0600), 0);
        // Opening for both reading and writing does not wait for a partner on Linux, and it keeps
        // a writer on the pipe, so the exporter never meets the end of its input. O_CLOEXEC keeps
        // this descriptor out of the child process.
        const int pipe = ::open(modem.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(pipe, 0);
        QProcess exporter;
        exporter.setStandardInputFile(QString::fromStdString(modem));
        start(exporter, {"--csv", QString::fromStdString(csv), "-"});
        const std::vector<std::uint8_t> frames = KissLogBuilder().frame(markedFrame(1)).frame(markedFrame(2)).data();
        // Needs the full count: a partial write would leave a cut frame and make the later counts
        // meaningless.
        ASSERT_EQ(::write(pipe, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
        QByteArray out;
        if (csv == "-") {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (out.count('\n') < 3 && std::chrono::steady_clock::now() < deadline) {
                exporter.waitForReadyRead(100);
                out += exporter.readAllStandardOutput();
            }
            EXPECT_EQ(out.count('\n'), 3) << "each line as its record arrives, before the input ends";
        } else {
            // What was read is decoded before a stop is seen.
            waitUntilItTakesStopSignals(exporter);
            EXPECT_TRUE(testing_support::waitFor([&] { return testing_support::unreadBytes(pipe) == 0; }));
        }
        ::kill(static_cast<pid_t>(exporter.processId()), SIGINT);
        ASSERT_TRUE(exporter.waitForFinished(5000));
        // SIGINT is 2, so the status is 130.
        EXPECT_EQ(exitOf(exporter), 128 + SIGINT) << "the signal ended the run";
        EXPECT_NE(exporter.readAllStandardError().indexOf("standard input: 2 records"), -1);
        // Adds anything written while stopping, so an extra or repeated line at the end would make
        // the count below fail.
        out += exporter.readAllStandardOutput();
        const std::string lines = csv == "-" ? out.toStdString() : contentOf(csvFile);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << "the CSV is put in place";
        ::close(pipe);
    }
}

} // namespace
} // namespace veltra
