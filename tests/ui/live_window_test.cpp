// The window on a live feed: connecting, following the pass, scrolling back,
// losing the server, a flood of frames, and the recording opened again.

#include "window_fixture.h"

#include "chart_widget/field_chart.h"
#include "config/config_file.h"
#include "support/child_process.h"
#include "support/kiss_test_server.h"
#include "ui/status_line.h"
#include "ui/window_layout.h"

#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <map>

namespace veltra {
namespace {

using testing_support::KissTestServer;
using testing_support::kMarkerField;
using testing_support::markedFrame;
using testing_support::q;
using testing_support::ScriptedClient;
using testing_support::TempFolder;
using testing_support::WindowTest;
using tools::KissLogBuilder;

/// The recordings in @p folder, each with its record count.
std::map<std::string, std::size_t> recordingsIn(const std::filesystem::path& folder)
{
    // Each file is decoded again into a store of its own, so a count is what someone opening the
    // recording would get. The outcome of the decode is not checked: a recording still being
    // written counts with the records it yields so far, and the polling in
    // DisconnectAndExitKeepEveryRecordDecoded builds on that.
    std::map<std::string, std::size_t> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Both conditions are needed. Tests put an "earlier.kss" of their own in the same folder,
        // and reports and images named "veltra_..." land there too. Neither may count as a
        // recording.
        if (entry.path().extension() != ".kss" || !entry.path().filename().string().starts_with("veltra_"))
            continue;
        RecordStore reopened;
        decodeLogFile(entry.path().string(), reopened);
        found[entry.path().string()] = reopened.recordCount();
    }
    return found;
}

// Gives each test a window that records into the test's own folder. Tests that need another folder
// apply a second config over this one before they connect.
class LiveWindowTest : public WindowTest {
protected:
    LiveWindowTest()
    {
        config::ConfigSettings config;
        config.recordDir = m_folder.path().string() + "/";
        m_window->applySettings(config);
    }

    void waitForRecords(std::size_t count)
    {
        // Waits for at least the count, then demands it exactly. A surplus record therefore ends
        // the wait and fails the check below, where waiting for equality would only run into the
        // timeout.
        waitWhile([&] { return m_window->records().recordCount() < count; }, "records");
        EXPECT_EQ(m_window->records().recordCount(), count);
    }
    ui::StatusLine* statusLine() const { return find<ui::StatusLine>(QStringLiteral("Text4")); }
    QLabel* recordingPlace() const { return find<QLabel>(QStringLiteral("Recording")); }
    /// The message reads in @p tone: trouble in amber, the rest in the line's own grey.
    void expectTone(ui::StatusLine::Tone tone) const
    {
        EXPECT_EQ(statusLine()->tone(), tone) << text("Text4").toStdString();
        // The colour is checked next to the tone because it is what the user sees: a tone that is
        // set without repainting the palette fails here.
        EXPECT_EQ(statusLine()->palette().color(QPalette::Text), tone == ui::StatusLine::Tone::Trouble
                                                                     ? QColor(ui::StatusLine::kTroubleColour)
                                                                     : QColor(ui::layout::kGreyText));
    }
    // Both ends are included: frames(4, 5) is two frames and frames(6, 6) is one. The marker comes
    // back as the value of kMarkerField, which lets a test tell which frame a record came from.
    static std::vector<std::uint8_t> frames(std::uint32_t first, std::uint32_t last)
    {
        KissLogBuilder log;
        for (std::uint32_t marker = first; marker <= last; ++marker)
            log.frame(markedFrame(marker));
        return log.data();
    }
};

TEST_F(LiveWindowTest, FollowsThePassUnlessTheUserScrolledBackAndKeepsItsRecords)
{
    std::atomic<int> stage{0}; // outlives the server, whose script reads it
    KissTestServer server;
    server.serveOnce([&](const ScriptedClient& client) {
        // The script sleeps until the test raises the stage, so frames arrive only after the
        // window has been brought into the state under test.
        auto waitFor = [&](int wanted) {
            while (stage < wanted)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        client.send(frames(1, 3));
        waitFor(1);
        client.send(frames(4, 5));
        waitFor(2);
        client.send(frames(6, 6));
        // Holds the connection open after the last frame. If the script returned here, the server
        // would close in an orderly way, and the window would report the end of a pass before the
        // test disconnects.
        waitFor(3);
    });
    connectTo(server.port());
    EXPECT_FALSE(find<QAction>(QStringLiteral("MenuFileOpen"))->isEnabled()) << "no Open while connected";
    EXPECT_TRUE(find<QAction>(QStringLiteral("MenuFileDisconnect"))->isEnabled());

    waitForRecords(3);
    // Scroll bar values and record numbers both start at 1, so "#3 / 3" is the third of three
    // records and the newest.
    EXPECT_EQ(text("Text2"), QStringLiteral("#3 / 3")) << "the newest record is shown";
    EXPECT_EQ(valueBox(kMarkerField)->text(), QStringLiteral("3"));
    EXPECT_EQ(chartCaption(), QStringLiteral("+X Temp 0 (deg C)"));

    // The scrolling has to come before the stage is raised. Otherwise frames 4 and 5 could arrive
    // while the view still follows the newest record, and it would move on to #5.
    scrollBar()->setValue(1); // back to the start of the pass
    stage = 1;
    waitForRecords(5);
    EXPECT_EQ(text("Text2"), QStringLiteral("#1 / 5")) << "the view stays, the total grows";
    EXPECT_EQ(valueBox(kMarkerField)->text(), QStringLiteral("1"));
    // The chart takes in the new records although the view stays at record 1.
    EXPECT_EQ(m_window->findChild<chart::FieldChart*>()->pointCount(), 5u);

    // With five records, value 5 is the newest one. That alone resumes the following, so the sixth
    // record moves the view to #6 with no further scrolling.
    scrollBar()->setValue(5); // back at the newest: following again
    stage = 2;
    waitForRecords(6);
    EXPECT_EQ(text("Text2"), QStringLiteral("#6 / 6"));
    EXPECT_EQ(text("Text4"), QStringLiteral("Connected to 127.0.0.1:%1").arg(server.port()));
    EXPECT_EQ(find<QLabel>(QStringLiteral("LinkState"))->text(), QStringLiteral("Connected"));

    // The window disconnects before the script is let go, so the run is ended by the user's
    // command and not by the server's close.
    trigger("MenuFileDisconnect");
    stage = 3;
    EXPECT_FALSE(m_window->isDecoding());
    QCoreApplication::processEvents();
    EXPECT_TRUE(find<QAction>(QStringLiteral("MenuFileOpen"))->isEnabled());
    EXPECT_EQ(m_window->records().recordCount(), 6u) << "records stay for viewing and export";
    const QString status = text("Text4");
    // The prefix stops just before the path, so what follows it in the message is the recording's
    // path, which is opened again below.
    const QString prefix = QStringLiteral("Disconnected from 127.0.0.1:%1 - 6 records, recorded to ").arg(server.port());
    ASSERT_TRUE(status.startsWith(prefix)) << status.toStdString();

    // The recording gives the same records, times and all.
    std::vector<TelemetryRecord> live;
    // The live records are copied out first, since opening the recording replaces those in the
    // window. Record n stands at live[n - 1], as record numbers start at 1.
    for (std::size_t n = 1; n <= 6; ++n)
        live.push_back(m_window->records().record(n));
    m_window->openFiles(QStringList{status.mid(prefix.size())});
    waitForDecode();
    ASSERT_EQ(m_window->records().recordCount(), 6u);
    for (std::size_t n = 1; n <= 6; ++n) {
        EXPECT_EQ(m_window->records().record(n).values, live[n - 1].values);
        EXPECT_EQ(m_window->records().record(n).timeText, live[n - 1].timeText);
    }
}

TEST_F(LiveWindowTest, KeepsTryingUntilTheServerIsUpAndKeepsTheRecordsOnScreenTillThen)
{
    // While the reservation is held, attempts to connect to this port are refused, and no other
    // program can take it before the late server does.
    testing_support::ReservedPort reserved;
    const std::uint16_t port = reserved.port();
    // Five records from a file are put on screen first, so there is something that failed attempts
    // could wrongly clear.
    m_window->openFiles(QStringList{q(writeLog("earlier.kss", 5))});
    waitForDecode();
    connectTo(port);
    // The whole message is kept in a variable because the second retry's text is derived from it
    // by swapping "in 1 s" for "in 2 s".
    const QString refused = QStringLiteral("Cannot connect to 127.0.0.1:%1: Connection refused, retrying in 1 s").arg(port);
    waitWhile([&] { return text("Text4") != refused; }, "the first retry");
    expectTone(ui::StatusLine::Tone::Trouble);
    EXPECT_TRUE(find<QLabel>(QStringLiteral("LinkState"))->text().startsWith(QStringLiteral("Retrying in ")));
    // The next pause is 2 s: the message counts down with the place, from the same value.
    waitWhile([&] { return find<QLabel>(QStringLiteral("LinkState"))->text() != QStringLiteral("Retrying in 2 s"); },
              "the second retry");
    EXPECT_EQ(text("Text4"), QString(refused).replace(QStringLiteral("in 1 s"), QStringLiteral("in 2 s")));
    // The countdown goes on in place: the messages' history keeps the line of the retrying's start, not one a second.
    waitWhile([&] { return find<QLabel>(QStringLiteral("LinkState"))->text() != QStringLiteral("Retrying in 1 s"); },
              "the second retry's last second");
    const auto& history = find<ui::StatusLine>(QStringLiteral("Text4"))->history();
    // By now two attempts have failed and the countdown has changed the text several times, yet
    // one entry in the history mentions retrying. An entry per second would push the other
    // messages out of sight.
    EXPECT_EQ(std::count_if(history.begin(), history.end(),
                            [](const ui::StatusLine::Message& message) { return message.text.contains(QStringLiteral(", retrying in ")); }),
              1);
    EXPECT_EQ(text("Text2"), QStringLiteral("#1 / 5")) << "the records on screen stay while nothing came";
    EXPECT_EQ(valueBox(kMarkerField)->text(), QStringLiteral("1"));
    // The run has no record of its own yet, and the five on screen belong to the earlier file. The
    // command has to refuse instead of reporting those as the pass.
    trigger("WriteTLMFile");
    EXPECT_EQ(text("Text4"), QStringLiteral("no record of the pass yet: no TLM report written"));

    // The port must be given up before the server is built, because the server binds the same
    // number.
    reserved.release();
    KissTestServer late(port); // the TNC starts after the decoder
    late.serveOnce([](const ScriptedClient& client) { client.send(frames(7, 7)); });
    // Waits for the marker and not for a count: the five older records already satisfy "at least
    // one", so waitForRecords(1) would return at once and then fail on 5.
    waitWhile([&] { return valueBox(kMarkerField)->text() != QStringLiteral("7"); }, "the pass's first record");
    EXPECT_EQ(text("Text2"), QStringLiteral("#1 / 1")) << "the pass's first record replaces the older ones";
    trigger("MenuFileDisconnect");
    EXPECT_TRUE(find<QAction>(QStringLiteral("MenuFileOpen"))->isEnabled());
}

TEST_F(LiveWindowTest, DisconnectWhileConnectingEndsTheRunAndSaysSo)
{
    // A port that refuses, held for the whole test, so the run can never get as far as a frame.
    const testing_support::ReservedPort closed;
    const std::uint16_t port = closed.port();
    connectTo(port);
    // Follows connectTo with no wait between them, so the stop has to work while the run is still
    // trying to connect.
    trigger("MenuFileDisconnect");
    EXPECT_FALSE(m_window->isDecoding());
    // With no recording made, the summary ends after the count and has no "recorded to" part.
    EXPECT_EQ(text("Text4"), QStringLiteral("Disconnected from 127.0.0.1:%1 - 0 records").arg(port));
    EXPECT_EQ(find<QLabel>(QStringLiteral("LinkState"))->text(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.path())) << "no empty recording of a pass never heard";
}

TEST_F(LiveWindowTest, AConnectionLostMidPassIsTroubleAndThePassGoesOnWhenTheServerIsBack)
{
    // A reset that overtakes the connection's setup fails the attempt instead:
    // each server resets only once the window has its frame.
    std::atomic<int> received{0}; // outlives the servers, whose scripts read it
    // The marker doubles as the number of records the window must hold before the reset. The
    // second server sends marker 2 and waits for received >= 2, so the 1 left over from the first
    // server does not release it early.
    auto sendThenReset = [&received](std::uint32_t marker) {
        return [&received, marker](const ScriptedClient& client) {
            client.send(frames(marker, marker));
            testing_support::waitFor([&] { return received >= static_cast<int>(marker); });
            client.resetOnClose();
        };
    };
    std::uint16_t port = 0;
    {
        KissTestServer first;
        port = first.port();
        first.serveOnce(sendThenReset(1));
        connectTo(port);
        waitForRecords(1);
        received = 1;
        // The script has to be through, reset included, before the block ends and takes the server
        // down. The end of the block also frees the port for the second server.
        first.waitUntilServed();
    }
    waitWhile([&] { return !text("Text4").startsWith(QStringLiteral("Connection lost, retrying in ")); }, "retry");
    EXPECT_EQ(text("Text4"), QStringLiteral("Connection lost, retrying in 1 s"));
    expectTone(ui::StatusLine::Tone::Trouble);
    // Red stands for a recording that is still open. After a pass that ended the same label is
    // grey, so the colour tells a lost connection from a finished pass.
    EXPECT_EQ(recordingPlace()->palette().color(QPalette::WindowText), QColor(180, 0, 0))
        << "the recording goes on";
    KissTestServer second(port);
    second.serveOnce(sendThenReset(2));
    waitForRecords(2);
    received = 2;
    // The frame from the second server became record 2 beside the first one, so reconnecting did
    // not start the records over.
    EXPECT_EQ(m_window->records().values(2)[kMarkerField], 2);
    trigger("MenuFileDisconnect");
    // The folder is read after the disconnect. One file with two records shows that both
    // connections wrote to the same recording.
    const std::map<std::string, std::size_t> recorded = recordingsIn(m_folder.path());
    ASSERT_EQ(recorded.size(), 1u) << "one pass, one recording";
    EXPECT_EQ(recorded.begin()->second, 2u);
}

/// Whether this process holds @p path open.
bool heldOpen(const std::string& path)
{
    // With an error code the filesystem calls do not throw. A missing /proc leaves the loop empty,
    // and a descriptor that vanishes during the walk gives an empty target, which matches no path.
    std::error_code error;
    // On Linux each entry here is a symlink from an open descriptor to its file. The comparison is
    // by text, so the path has to be spelled as the kernel reports it: absolute and with no
    // symlinks in it.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
        if (std::filesystem::read_symlink(entry.path(), error) == path)
            return true;
    return false;
}

TEST_F(LiveWindowTest, AServerThatClosesAfterItsFramesEndsThePassAndTheNextPassIsRecordedAnew)
{
    // A folder with a long name: the message keeps the ends of its path.
    const std::string folder = m_folder.file(std::string(120, 'p')) + "/";
    config::ConfigSettings config;
    config.recordDir = folder;
    m_window->applySettings(config);
    // The first capture is the pass's record count and the second the recording's path. Both are
    // taken from the message and compared with the files on disk.
    const QRegularExpression passEnd(QStringLiteral("^Pass ended \\d\\d:\\d\\d:\\d\\d UTC: (\\d+) records, "
                                                    "recorded to (.+); waiting for the next pass$"));
    std::vector<std::string> recordings;
    QString previous;
    // Port 0 lets the system choose a free port in the first round. The number is read back and
    // used again, because the window keeps retrying the address it was first given.
    std::uint16_t port = 0;
    // Two passes with markers 1 to 3 and 4 to 5, which makes 3 and 2 records and 5 in all.
    for (const auto& [first, last] : {std::pair{1u, 3u}, std::pair{4u, 5u}}) {
        SCOPED_TRACE(first);
        {
            KissTestServer server(port);
            port = server.port();
            server.serveOnce([first = first, last = last](const ScriptedClient& client) {
                client.send(frames(first, last));
            });
            // The window connects once. The second pass has to be picked up by the window's own
            // retries.
            if (first == 1)
                connectTo(port);
            // The first pass's message also matches the pattern, so in the second round the text
            // must have changed as well. Without that the wait would end at once on the old
            // message.
            waitWhile([&] { return text("Text4") == previous || !passEnd.match(text("Text4")).hasMatch(); },
                      "the pass's end");
        } // the TNC is gone between passes
        const QRegularExpressionMatch said = passEnd.match(text("Text4"));
        EXPECT_EQ(said.captured(1).toUInt(), last - first + 1) << "the records of that pass";
        const std::string recording = said.captured(2).toStdString();
        recordings.push_back(recording);
        expectTone(ui::StatusLine::Tone::Ordinary);
        EXPECT_EQ(recordingPlace()->palette().color(QPalette::WindowText), QColor(ui::layout::kGreyText));
        EXPECT_EQ(recordingPlace()->toolTip(), q(recording));
        EXPECT_FALSE(heldOpen(recording)) << "closed as the pass ended";
        // The lookup throws if the path named in the message is not among the recordings in the
        // folder, so this checks the place as well as the count.
        EXPECT_EQ(recordingsIn(folder).at(recording), last - first + 1) << "complete";
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^veltra_\\d{8}_\\d{6}(_\\d+)?\\.kss$"))
                        .match(q(std::filesystem::path(recording).filename().string()))
                        .hasMatch())
            << recording;

        // The retries go on quietly: the place counts them down, the message stays.
        const QString message = text("Text4");
        // The first pause is 1 s and the one after a refused attempt is 2 s. Seeing "2 s"
        // therefore proves that an attempt has failed since the pass ended, which is what the
        // checks below need.
        waitWhile(
            [&] {
                return find<QLabel>(QStringLiteral("LinkState"))->text() != QStringLiteral("Retrying in 2 s");
            },
            "a retry after a refused attempt");
        EXPECT_EQ(text("Text4"), message);
        EXPECT_EQ(find<QLabel>(QStringLiteral("LinkState"))->palette().color(QPalette::WindowText),
                  QColor(ui::layout::kGreyText));
        EXPECT_TRUE(find<QLabel>(QStringLiteral("LinkState"))
                        ->toolTip()
                        .contains(QStringLiteral("Connection refused")));

        // Cut short, the message gives up the middle of the path, and is whole one hover or click away.
        EXPECT_EQ(statusLine()->toolTip(), message);
        EXPECT_EQ(statusLine()->history().back().text, message);
        const QSize size = statusLine()->size();
        // Too narrow for the message with its 120-letter folder name, so part of the path has to
        // go. The checks below want the start of the path and the file name kept, with an ellipsis
        // between them.
        statusLine()->resize(1100, size.height()); // as the bottom row of a wider window
        const QString shown = statusLine()->shownText();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Pass ended "))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("p/") +
                                   q(std::filesystem::path(recording).filename().string()) +
                                   QStringLiteral("; waiting for the next pass")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("recorded to ") + q(folder.substr(0, 8))))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_EQ(find<QLabel>(QStringLiteral("LastFrame"))->geometry().right(), 1099)
            << "the places follow the edge";
        // Wide enough for the whole message. The tooltip then has nothing to add and has to be
        // empty.
        statusLine()->resize(4000, size.height());
        EXPECT_EQ(statusLine()->shownText(), message) << "all the room the line has";
        EXPECT_TRUE(statusLine()->toolTip().isEmpty());
        // The old width is put back because the next round again expects a message that is cut
        // short, with its full text in the tooltip.
        statusLine()->resize(size);
        previous = message;
    }
    EXPECT_NE(recordings[0], recordings[1]) << "a recording per pass";
    EXPECT_EQ(m_window->records().recordCount(), 5u) << "the records stay across passes";
    trigger("WriteTLMFile");
    // Taking off 4 characters removes ".kss", so the report has the same path as the second pass's
    // recording with ".tlm" in its place.
    EXPECT_EQ(text("Text4"), q(recordings[1].substr(0, recordings[1].size() - 4) + ".tlm written"))
        << "named after the current recording";
    trigger("MenuFileDisconnect");
    // The total covers both passes, 3 + 2 records, while only the last recording is named. A run
    // of a single pass has a summary without the number of passes.
    EXPECT_EQ(
        text("Text4"),
        QStringLiteral("Disconnected from 127.0.0.1:%1 - 5 records in 2 passes, the last recorded to %2")
            .arg(port)
            .arg(q(recordings[1])));
    EXPECT_EQ(statusLine()->toolTip(), text("Text4")) << "the summary is whole in the tooltip";
}

TEST_F(LiveWindowTest, ARecordingThatCannotBeMadeIsSaidAndTriedAgainWithTheNextPass)
{
    // An ordinary file stands where the folder should be, so creating a recording below it fails
    // with "Not a directory".
    const std::string folder =
        m_folder.write("passes", std::string("a person's file where the folder would go"));
    config::ConfigSettings config;
    config.recordDir = folder + "/";
    m_window->applySettings(config);
    std::uint16_t port = 0;
    // Both rounds belong to one run: only the first connects. The second shows that a failed
    // recording is tried again with the next pass without the user doing anything.
    for (const bool recordable : {false, true}) {
        SCOPED_TRACE(recordable ? "recordable" : "not recordable");
        // The message as the round begins. The wait below needs it to change, or the second round
        // would accept the first pass's end as its own.
        const QString before = text("Text4");
        {
            KissTestServer server(port);
            port = server.port();
            server.serveOnce([](const ScriptedClient& client) { client.send(frames(1, 1)); });
            if (!recordable)
                connectTo(port);
            waitWhile(
                [&] {
                    return text("Text4") == before ||
                           !text("Text4").startsWith(QStringLiteral("Pass ended "));
                },
                "the pass's end");
        }
        EXPECT_EQ(text("Text4").contains(QStringLiteral(", recorded to ")), recordable)
            << text("Text4").toStdString();
        if (!recordable) {
            // The pass's end says it was not recorded, as it says why a recording stopped.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^Pass ended \\S+ UTC: 1 records; cannot record to .+: "
                                                          "Not a directory; waiting for the next pass$"))
                            .match(text("Text4"))
                            .hasMatch())
                << text("Text4").toStdString();
            EXPECT_EQ(recordingPlace()->text(), QStringLiteral("REC failed"));
            EXPECT_TRUE(recordingPlace()->toolTip().endsWith(QStringLiteral(": Not a directory")))
                << recordingPlace()->toolTip().toStdString();
            // Removed only after the failed pass has been checked, and before the next server is
            // up, so the next pass finds the path free.
            std::filesystem::remove(folder); // room for the folder by the next pass
        } else {
            EXPECT_EQ(recordingPlace()->text(), QStringLiteral("REC 1 frames"));
            EXPECT_EQ(recordingsIn(folder).size(), 1u);
        }
    }
    trigger("MenuFileDisconnect");
    // One record from each pass: the pass that could not be recorded still keeps its record in the
    // window.
    EXPECT_EQ(m_window->records().recordCount(), 2u);
}

TEST_F(LiveWindowTest, OnlyAnOrderlyCloseAfterAFrameThatCountsEndsAPass)
{
    // One connection's script and what the window should make of it. With reset false the script
    // simply returns, and the server closes in an orderly way.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool reset;
        const char* said; // the start of the message
        ui::StatusLine::Tone tone;
        bool recorded;      // the connection made a recording
        bool record = true; // the pass is to be recorded
    };
    // A time frame gives no record, but it does count as something heard: its row expects a pass
    // that ended and a recording.
    KissLogBuilder timeOnly;
    timeOnly.timeText("2026-03-14 10:21:05.123 UTC");
    KissLogBuilder otherCommand;
    // A whole frame that the decoder passes over. Bytes did arrive, yet the close after them is a
    // lost connection and not the end of a pass.
    otherCommand.frame(std::vector<std::uint8_t>{0x06, 0x01, 0x02});
    // A frame, then the server goes in the middle of the next: the pass ends with the whole one.
    std::vector<std::uint8_t> cutShort = frames(1, 2);
    // The cut has to be shorter than one frame. It then damages only the second frame and leaves
    // the first whole, which is what makes this close the end of a pass.
    cutShort.resize(cutShort.size() - 40);
    const std::vector<Case> cases{
        {"closed before any frame",
         {},
         false,
         "Connection lost, retrying in ",
         ui::StatusLine::Tone::Trouble,
         false},
        {"closed after frames passed over", otherCommand.data(), false, "Connection lost, retrying in ",
         ui::StatusLine::Tone::Trouble, false},
        {"closed after a time frame", timeOnly.data(), false, "Pass ended ", ui::StatusLine::Tone::Ordinary,
         true},
        {"reset after a frame", frames(1, 1), true, "Connection lost, retrying in ",
         ui::StatusLine::Tone::Trouble, true},
        {"closed in the middle of a frame", cutShort, false, "Pass ended ", ui::StatusLine::Tone::Ordinary, true},
        {"closed after a frame, not recorded", frames(1, 1), false, "Pass ended ",
         ui::StatusLine::Tone::Ordinary, false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Objects given to deleteLater() normally go only when control returns to the event loop.
        // Sending these events by hand removes the last round's dialog now, so that connectTo
        // cannot find it in place of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the last Connect dialog
        // A fresh folder for each row, so the files counted at the end come from this row's
        // connection alone.
        TempFolder folder;
        config::ConfigSettings config;
        config.recordDir = folder.path().string() + "/";
        m_window->applySettings(config);
        std::atomic<bool> received{false};
        KissTestServer server;
        server.serveOnce([&row, &received](const ScriptedClient& client) {
            client.send(row.bytes);
            if (row.reset) { // once the frame is in: a reset that overtakes the setup fails the attempt
                             // instead
                testing_support::waitFor([&] { return received.load(); });
                client.resetOnClose();
            }
        });
        connectTo(server.port(), row.record);
        // The script holds its reset back until the record is in the window. The rows without a
        // reset need no such step, and some of them never produce a record.
        if (row.reset) {
            waitForRecords(1);
            received = true;
        }
        // The start of the text is enough to wait for: the row before ended with "Disconnected
        // from ...", which matches neither of the expected starts.
        waitWhile([&] { return !text("Text4").startsWith(QLatin1String(row.said)); }, row.name);
        expectTone(row.tone);
        if (row.tone == ui::StatusLine::Tone::Ordinary) // a pass's end names its recording, when there is one
            EXPECT_EQ(text("Text4").contains(QStringLiteral("recorded to")), row.recorded)
                << text("Text4").toStdString();
        // Read while the run still goes on, then compared with each file found, so the label must
        // name the very recording that is on disk.
        const std::string held = recordingPlace()->toolTip().toStdString();
        trigger("MenuFileDisconnect");
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            ++files;
            EXPECT_EQ(entry.path().string(), held);
            EXPECT_GT(std::filesystem::file_size(entry.path()), 0u);
        }
        EXPECT_EQ(files, row.recorded ? 1u : 0u) << "no recording of a connection without a pass";
    }
}

TEST_F(LiveWindowTest, AFloodOfFramesAndBadBytesNeitherStopsNorBlocksTheWindow)
{
    constexpr std::uint32_t kFrames = 100000;
    KissTestServer server;
    server.serveOnce([&](const ScriptedClient& client) {
        // Three kinds of rubbish before the good frames: plain text outside any frame, a frame
        // with an escape that KISS does not define, and a frame of 70000 zero bytes.
        KissLogBuilder bad;
        bad.bytes(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'K', 'I', 'S', 'S'})
            .bytes(std::vector<std::uint8_t>{kFend, 0x00, kFesc, 0x41, kFend})
            .frame(std::vector<std::uint8_t>(70000, 0x00));
        client.send(bad.data());
        client.send(frames(1, kFrames)); // as fast as loopback takes them
    });
    connectTo(server.port(), false);
    // The field is chosen only after records have begun to arrive, so the click really competes
    // with the flood.
    waitWhile([&] { return m_window->records().recordCount() == 0; }, "the first records");
    chooseField(12); // answered while the frames pour in
    // Checked straight after the choice with no wait, so the caption must change within that call
    // and not after the queued frames are worked off.
    EXPECT_EQ(chartCaption(), QStringLiteral("Lithium RSSI (dBm)"));
    // The exact count works both ways: no good frame was lost, and the bad bytes before them added
    // no record.
    waitForRecords(kFrames);
    EXPECT_EQ(text("Text2"), QStringLiteral("#%1 / %1").arg(kFrames));
    EXPECT_EQ(m_window->findChild<chart::FieldChart*>()->pointCount(), kFrames);
    trigger("MenuFileDisconnect");
}

TEST_F(LiveWindowTest, ExitEndsALiveRunAtOnceWithTheRecordingClosed)
{
    std::atomic<bool> done{false};
    KissTestServer server;
    server.serveOnce([&](const ScriptedClient& client) {
        client.send(frames(1, 1));
        // The server stays connected and silent, so no byte arrives to wake the run. Exit has to
        // end it without waiting for the server.
        while (!done) // and then nothing
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    connectTo(server.port());
    waitForRecords(1);
    QElapsedTimer clock;
    clock.start();
    trigger("MenuFileExit");
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(m_window->isDecoding());
    // Set only after the checks, so the server's close cannot have been what ended the run.
    done = true;
    std::size_t recordings = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
        ++recordings;
        RecordStore reopened;
        // A recording that decodes without failure and holds its one record shows that the file
        // was finished properly on exit.
        EXPECT_FALSE(decodeLogFile(entry.path().string(), reopened).failed());
        EXPECT_EQ(reopened.recordCount(), 1u) << entry.path();
    }
    EXPECT_EQ(recordings, 1u);
}

TEST_F(LiveWindowTest, DisconnectAndExitKeepEveryRecordDecoded)
{
    constexpr std::size_t kFrames = 300;
    for (const char* action : {"MenuFileDisconnect", "MenuFileExit"}) {
        SCOPED_TRACE(action);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the last Connect dialog
        TempFolder recordings;
        config::ConfigSettings config;
        config.recordDir = recordings.path().string() + "/";
        m_window->applySettings(config);
        std::atomic<bool> done{false};
        KissTestServer server;
        server.serveOnce([&](const ScriptedClient& client) {
            client.send(frames(1, kFrames));
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        connectTo(server.port());
        // The frames are decoded and recorded while their handovers wait in the
        // window's queue: the click comes before the window has seen them. A
        // frame is recorded before it is decoded, and the bytes read are decoded
        // before a stop is seen: once all are recorded, all are the run's.
        ASSERT_TRUE(testing_support::waitFor([&] {
            // The files are polled and not the window's record count, because the point is to act
            // while the window still lags behind its run.
            const std::map<std::string, std::size_t> recorded = recordingsIn(recordings.path());
            return !recorded.empty() && recorded.begin()->second == kFrames;
        })) << "the frames were never recorded";
        trigger(action);
        done = true;
        EXPECT_FALSE(m_window->isDecoding());
        // Read again after the action, since ending the run must neither cut the file short nor
        // start a second one.
        const std::map<std::string, std::size_t> recorded = recordingsIn(recordings.path());
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded.begin()->second, kFrames) << "every frame received is in the recording";
        if (std::string_view(action) == "MenuFileDisconnect") {
            EXPECT_EQ(m_window->records().recordCount(), kFrames) << "the window agrees with the recording";
            EXPECT_EQ(text("Text4"), QStringLiteral("Disconnected from 127.0.0.1:%1 - %2 records, recorded to %3")
                                         .arg(server.port())
                                         .arg(kFrames)
                                         .arg(q(recorded.begin()->first)));
        }
    }
}

TEST_F(LiveWindowTest, OutputsOfAPassAreNamedAfterItsRecordingOrItsStart)
{
    config::ConfigSettings config;
    config.recordDir = m_folder.path().string() + "/";
    // Images go into the recordings' folder too, so one folder shows each output of the pass and
    // the name it was given.
    config.imageDir = config.recordDir;
    m_window->applySettings(config);
    for (const bool record : {true, false}) {
        SCOPED_TRACE(record ? "recorded" : "not recorded");
        // An earlier file is opened first, so its name is at hand. An output named after it would
        // show up as earlier.tlm or veltra_earlier.bmp.
        const std::string earlier = writeLog("earlier.kss", 2);
        m_window->openFiles(QStringList{q(earlier)});
        waitForDecode();
        KissTestServer server;
        server.serveOnce([](const ScriptedClient& client) { client.send(frames(1, 3)); });
        connectTo(server.port(), record);
        waitForRecords(3);
        trigger("WriteTLMFile");
        // Each message is copied as soon as its command returns, because the next command writes
        // over it.
        const QString written = text("Text4");
        QTest::mouseClick(find<QPushButton>(QStringLiteral("Command1")), Qt::LeftButton);
        const QString shot = text("Text4");
        trigger("MenuFileDisconnect");

        EXPECT_FALSE(std::filesystem::exists(m_folder.file("earlier.tlm"))) << "not named after an older file";
        EXPECT_FALSE(std::filesystem::exists(m_folder.file("veltra_earlier.bmp")));
        const std::map<std::string, std::size_t> recorded = recordingsIn(m_folder.path());
        std::string stem; // the recording's path without ".kss", or the pass's name
        if (record) {
            ASSERT_EQ(recorded.size(), 1u);
            stem = recorded.begin()->first.substr(0, recorded.begin()->first.size() - 4);
        } else {
            EXPECT_TRUE(recorded.empty());
            ASSERT_TRUE(written.endsWith(QStringLiteral(".tlm written"))) << written.toStdString();
            // ".tlm written" has 12 characters, 4 for the suffix and 8 for " written". Cutting
            // them off leaves the path that the recording would otherwise supply.
            stem = written.chopped(12).toStdString();
            EXPECT_TRUE(stem.starts_with(m_folder.file("veltra_20"))) << "the pass's UTC start";
        }
        EXPECT_EQ(written, q(stem + ".tlm written"));
        EXPECT_TRUE(std::filesystem::exists(stem + ".tlm"));
        // The image's name puts "veltra_" before the pass's file name, which already begins with
        // it, so a pass called veltra_X gives veltra_veltra_X.png.
        const std::string name = std::filesystem::path(stem).filename().string();
        const std::string bmp = m_folder.file("veltra_" + name + ".bmp");
        const std::string png = m_folder.file("veltra_" + name + ".png");
        EXPECT_EQ(shot, q("Writing " + png));
        // The message already names the PNG while the picture may still be a BMP. The conversion
        // is over when the PNG exists and the BMP is gone, so both are waited for.
        waitWhile([&] { return std::filesystem::exists(bmp) || !std::filesystem::exists(png); }, "the shot's conversion");
        // Clears the round's outputs, because the unrecorded round expects to find no recording at
        // all. The earlier.kss file does not match the prefix and is written anew.
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
            if (entry.path().filename().string().starts_with("veltra_"))
                std::filesystem::remove(entry.path());
    }
}

TEST_F(LiveWindowTest, TlmReportOfAPassNotRecordedMakesThePassesFolderOfAFreshInstall)
{
    config::ConfigSettings config;
    // Two levels that do not exist yet. As the pass is not recorded, no recording creates them,
    // and the report has to do so itself.
    config.recordDir = m_folder.file("data/passes") + "/";
    m_window->applySettings(config);
    KissTestServer server;
    server.serveOnce([](const ScriptedClient& client) { client.send(frames(1, 1)); });
    connectTo(server.port(), false);
    waitForRecords(1);
    trigger("WriteTLMFile");
    const QString written = text("Text4");
    trigger("MenuFileDisconnect");
    ASSERT_TRUE(written.endsWith(QStringLiteral(".tlm written"))) << written.toStdString();
    // Dropping the 8 characters of " written" leaves the report's path.
    EXPECT_TRUE(std::filesystem::exists(written.chopped(8).toStdString()));
    EXPECT_TRUE(written.startsWith(q(config.recordDir)));
}

TEST_F(LiveWindowTest, StatusLineKeepsThePassInFixedPlacesBesideTheMessages)
{
    // The CSV is written to the current folder, so the test moves into its own. That setting
    // belongs to the whole process and has to be put back at the end for the tests that follow.
    const QString previousFolder = QDir::currentPath();
    QDir::setCurrent(q(m_folder.path().string()));
    std::atomic<bool> done{false};
    KissTestServer server;
    server.serveOnce([&](const ScriptedClient& client) {
        KissLogBuilder log;
        // One time frame, two records, a frame of two bytes and one with a bad escape. The last
        // two are passed over, one as too short and one as malformed.
        log.timeText("2026-03-14 10:21:05.123 UTC").frame(markedFrame(1)).frame(markedFrame(2));
        log.frame(std::vector<std::uint8_t>{0x00, 0x01}).bytes(std::vector<std::uint8_t>{kFend, 0x00, kFesc, 0x41, kFend});
        client.send(log.data());
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    connectTo(server.port());
    waitForRecords(2);
    // Waited for separately, because the two bad frames come after the records and may not have
    // been counted when the second record shows.
    waitWhile([&] { return find<QLabel>(QStringLiteral("PassedOver"))->text() != QStringLiteral("2 passed over"); },
              "the frames passed over");
    EXPECT_EQ(find<QLabel>(QStringLiteral("LinkState"))->text(), QStringLiteral("Connected"));
    // The clock time comes from the time frame, cut to whole seconds. The age does not: it is
    // expected to be about a second, whatever date the frame carries, so it counts from the
    // frame's arrival.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^last frame 10:21:05 UTC \\(\\d+ s ago\\)$"))
                    .match(find<QLabel>(QStringLiteral("LastFrame"))->text())
                    .hasMatch())
        << find<QLabel>(QStringLiteral("LastFrame"))->text().toStdString();
    EXPECT_TRUE(find<QLabel>(QStringLiteral("PassedOver"))->toolTip().startsWith(QStringLiteral("1 too short, 1 malformed")));
    const auto* recording = find<QLabel>(QStringLiteral("Recording"));
    // Four of the five are recorded. The short frame is kept although it gives no record, while
    // the malformed one is not a frame that could be written back.
    EXPECT_EQ(recording->text(), QStringLiteral("REC 4 frames")) << "the time frame, two records and the short frame";
    EXPECT_EQ(recordingsIn(m_folder.path()).count(recording->toolTip().toStdString()), 1u) << "the full path";

    // A command's message is not overwritten by the pass.
    trigger("WriteCSVFile");
    waitForCsv();
    // Gives the live pass time to refresh the line, so a status update that writes over the
    // command's message would show up here.
    QTest::qWait(300);
    EXPECT_EQ(text("Text4"), q(m_folder.file("all_veltra.csv")) + QStringLiteral(" written (2 records)"));

    // A message too long for its place ends in an ellipsis, whole in the tooltip.
    auto* status = find<QLineEdit>(QStringLiteral("Text4"));
    const QString longText = QStringLiteral("cannot record to /a/very/long/folder/name/") + QString(200, QLatin1Char('x'));
    static_cast<ui::StatusLine*>(status)->showMessage(longText);
    // text() gives the whole message even when the line shows a shortened one, so code that reads
    // the line back never gets an ellipsis.
    EXPECT_EQ(status->text(), longText);
    EXPECT_EQ(status->toolTip(), longText);
    const QLabel* lastPlace = find<QLabel>(QStringLiteral("LastFrame"));
    EXPECT_EQ(lastPlace->geometry().right(), status->width() - 1) << "the places stand at the right edge";
    EXPECT_TRUE(lastPlace->isVisible());

    // The age of the last frame counts on while the pass goes on.
    waitWhile([&] { return !find<QLabel>(QStringLiteral("LastFrame"))->text().endsWith(QStringLiteral("(1 s ago)")); },
              "the last frame's age");

    trigger("MenuFileDisconnect");
    done = true;
    EXPECT_EQ(find<QLabel>(QStringLiteral("LinkState"))->text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("LastFrame"))->text(), QStringLiteral("last frame 10:21:05 UTC"))
        << "the pass is over: no age counts on";
    EXPECT_EQ(recording->palette().color(QPalette::WindowText), QColor(ui::layout::kGreyText))
        << "the recording is closed";
    QDir::setCurrent(previousFolder);
}

TEST_F(LiveWindowTest, OpenCancelledAfterAPassKeepsThePass)
{
    KissTestServer server;
    server.serveOnce([](const ScriptedClient& client) { client.send(frames(1, 4)); });
    // The earlier file becomes the current selection before the pass, so a cancelled dialog that
    // fell back to the selection would bring back its 2 records in place of the 4.
    m_window->openFiles(QStringList{q(writeLog("earlier.kss", 2))});
    waitForDecode();
    connectTo(server.port(), false);
    waitForRecords(4);
    trigger("MenuFileDisconnect");
    // The answer has to be set before the command, which shows the dialog and takes the answer
    // while it runs.
    answer(ui::DialogChoice::Outcome::Cancelled);
    trigger("MenuFileOpen");
    EXPECT_EQ(m_dialog->shown, 1);
    EXPECT_FALSE(m_window->isDecoding()) << "the older selection is not decoded again";
    EXPECT_EQ(m_window->records().recordCount(), 4u);
}

TEST_F(LiveWindowTest, RunningOutOfMemoryKeepsTheRecordsAndSaysSo)
{
    // The limit holds for every RecordStore in the process. The guard lifts it however the test
    // ends, or later tests would run with 3 MiB as well.
    struct LimitGuard {
        ~LimitGuard() { RecordStore::setMemoryLimit(SIZE_MAX); }
    } guard;
    RecordStore::setMemoryLimit(std::size_t{3} << 20); // room for one chunk of records
    KissTestServer server;
    // Far more frames than the limit has room for, so the run ends by itself in the middle of the
    // stream.
    server.serveOnce([](const ScriptedClient& client) { client.send(frames(1, 20000)); });
    connectTo(server.port(), false);
    // No disconnect is triggered: the wait is over when the run has stopped on its own. The number
    // kept is read only then, as it depends on how the store divides its memory.
    waitForDecode();
    const std::size_t kept = m_window->records().recordCount();
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(text("Text4"), QStringLiteral("Out of memory after %1 records: disconnected from 127.0.0.1:%2; the "
                                            "records so far are kept")
                                 .arg(kept)
                                 .arg(server.port()));
    // The view stands on the last record kept, so the window can still be used for viewing after
    // the failure.
    EXPECT_EQ(text("Text2"), QStringLiteral("#%1 / %1").arg(kept));
}

} // namespace
} // namespace veltra
