// A live KISS feed as servers send it: cut anywhere, padded, escaped, broken,
// dropped and restarted.

#include "decoder/log_file_reader.h"
#include "decoder/log_fixtures.h"
#include "decoder/record_store.h"
#include "decoder/time_frame.h"
#include "live/kiss_tcp_client.h"
#include "live/live_decoder.h"
#include "live/pass_recorder.h"
#include "support/wait_for.h"
#include "support/kiss_test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/resource.h>

namespace veltra {
namespace {

using testing_support::KissTestServer;
using testing_support::kMarkerField;
using testing_support::markedFrame;
using testing_support::ScriptedClient;
using testing_support::TempFolder;
using tools::KissLogBuilder;

// Feed and the recorder tests use this instant as a clock that stands still, so expected times and
// file names can be written out. File names carry whole seconds only: the .123 shows in record
// times but not in veltra_20260314_100000.kss.
constexpr std::uint64_t kClockMs = 1773482400123; // 2026-03-14 10:00:00.123 UTC
// Differs from the text of kClockMs by 21 minutes and 5 seconds, so a record's time tells whether
// the server or the local clock dated it.
constexpr std::string_view kServerTime = "2026-03-14 10:21:05.123 UTC";

std::vector<std::uint8_t> bytesOf(const KissLogBuilder& log)
{
    // Returned by value: the callers mostly pass a temporary builder, and the bytes have to
    // outlive it.
    return log.data();
}

/// A telemetry frame of @p marker on KISS port @p port.
std::vector<std::uint8_t> onPort(std::uint32_t marker, std::uint8_t port)
{
    std::vector<std::uint8_t> frame = markedFrame(marker);
    // The first byte of a KISS frame holds the port in its high four bits and the command in the
    // low four, where 0 means data. Port 5 gives 0x50; a port above 15 would lose its upper bits
    // in the cast.
    frame[0] = static_cast<std::uint8_t>(port << 4);
    return frame;
}

struct Feed {
    // Declared before the decoder, whose constructor is handed the store: members are built in the
    // order of their declaration.
    RecordStore store;
    LiveDecoder decoder;
    // Without a recorder the feed is only decoded. The clock handed in is constant, so records
    // that no server time covers all get the same time text.
    explicit Feed(PassRecorder* recorder = nullptr) : decoder(store, recorder, [] { return kClockMs; }) {}

    // The marker of each stored record in the order of arrival. Comparing the whole list finds
    // lost, doubled and reordered frames at once.
    std::vector<std::uint32_t> markers() const
    {
        std::vector<std::uint32_t> found;
        // Records are numbered from 1, so the last valid number is recordCount() itself.
        for (std::size_t n = 1; n <= store.recordCount(); ++n)
            found.push_back(static_cast<std::uint32_t>(store.values(n)[kMarkerField]));
        return found;
    }
};

// Runs each stream through a fresh decoder once per possible cut, and expects the same records,
// times and counts each time. This covers state kept between two push() calls: inside an escape
// pair, between two FENDs, or in the middle of a time text.
TEST(LiveDecoder, DecodesTheFeedWhereverItIsCut)
{
    std::vector<std::uint8_t> escaped = markedFrame(2);
    // On the wire each of these two bytes becomes a pair that starts with FESC, so some cuts fall
    // between the two halves of a pair. The marker must still read as 2, so bytes 100 and 101 have
    // to stay outside the marker field.
    escaped[100] = kFend; // bytes of the payload that must travel escaped
    escaped[101] = kFesc;
    const std::vector<std::uint8_t> noise{'H', 'e', 'l', 'l', 'o', '\r', '\n'};

    // Counts not named in a row's initialiser are zero, and they are compared too: a row also
    // states what must not be counted.
    const struct {
        const char* name;
        KissLogBuilder stream;
        std::vector<std::uint32_t> markers;
        std::vector<std::string> times;
        LiveCounts counts;
    } rows[] = {
        {"dated by the clock until the server sends a time",
         KissLogBuilder().frame(markedFrame(1)).timeText(kServerTime).frame(escaped),
         {1, 2},
         {formatUtcMilliseconds(kClockMs), std::string(kServerTime)},
         {.records = 2, .timeFrames = 1}},
        {"noise, keep-alives and any KISS port",
         KissLogBuilder().bytes(noise).bytes(std::vector<std::uint8_t>(5, kFend)).frame(onPort(3, 5)).bytes(
             std::vector<std::uint8_t>{kFend, kFend}),
         {3},
         {formatUtcMilliseconds(kClockMs)},
         {.records = 1}},
        {"other KISS commands and broken escapes are passed over",
         KissLogBuilder()
             .frame(std::vector<std::uint8_t>{0x01, 0x20}) // TXDELAY
             .frame(std::vector<std::uint8_t>(300, 0x0F))  // return from KISS, and long
             .bytes(std::vector<std::uint8_t>{kFend, 0x00, kFesc, 0x41, kFend})
             .frame(markedFrame(4)),
         {4},
         {formatUtcMilliseconds(kClockMs)},
         {.records = 1, .otherCommands = 2, .malformed = 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint8_t> bytes = bytesOf(row.stream);
        // Whole, cut in two at every byte, and byte by byte.
        for (std::size_t cut = 0; cut <= bytes.size() + 1; ++cut) {
            Feed feed;
            // For a stream of 3 bytes, cuts 0 to 3 split it in two, where 0 and 3 make one of the
            // pushes empty, and 4 selects the byte by byte run.
            if (cut <= bytes.size()) {
                feed.decoder.push(std::span(bytes).first(cut));
                feed.decoder.push(std::span(bytes).subspan(cut));
            } else {
                for (const std::uint8_t byte : bytes)
                    feed.decoder.push(std::span(&byte, 1));
            }
            // Ends the stream as a closed connection would. The rows end on a frame boundary, so
            // this must not count anything as cut off.
            feed.decoder.connectionEnded();
            ASSERT_EQ(feed.markers(), row.markers) << "cut at " << cut;
            for (std::size_t n = 1; n <= row.times.size(); ++n)
                ASSERT_EQ(feed.store.timeText(n), row.times[n - 1]) << "cut at " << cut;
            // In the second row only the record is counted: the text before the first FEND and the
            // empty frames between FENDs leave no trace in any count.
            const LiveCounts& counts = feed.decoder.counts();
            ASSERT_EQ(counts.records, row.counts.records);
            ASSERT_EQ(counts.timeFrames, row.counts.timeFrames);
            ASSERT_EQ(counts.otherCommands, row.counts.otherCommands);
            ASSERT_EQ(counts.malformed, row.counts.malformed);
            ASSERT_EQ(counts.tooLong + counts.cutOff + counts.skippedShort, 0u);
        }
    }
}

TEST(LiveDecoder, DropsAFrameOver64KiBUpToTheNextFend)
{
    Feed feed;
    // One byte over the limit. The zero first byte makes it a data frame on port 0, so its length
    // is the only ground for dropping it.
    const std::vector<std::uint8_t> huge(kMaxLiveFrameLength + 1, 0x00);
    // Both frames go in with one push: the decoder has to find the end of the dropped frame by
    // itself and start afresh there.
    feed.decoder.push(bytesOf(KissLogBuilder().frame(huge).frame(markedFrame(7))));
    EXPECT_EQ(feed.decoder.counts().tooLong, 1u);
    EXPECT_EQ(feed.markers(), std::vector<std::uint32_t>{7}) << "the frame after it is whole";
}

TEST(LiveDecoder, AfterAReconnectFramesAreDatedByTheClockUntilTheServerSendsATime)
{
    Feed feed;
    feed.decoder.push(bytesOf(KissLogBuilder().timeText(kServerTime).frame(markedFrame(1))));
    // Makes the decoder forget the server's time. Without this call record 2 would carry
    // kServerTime, which belongs to the connection before.
    feed.decoder.connectionEnded();
    // The time text stands between the two frames, and it dates only what follows it in the
    // stream, even within a single push.
    feed.decoder.push(bytesOf(KissLogBuilder().frame(markedFrame(2)).timeText("2026-03-14 11:00:00.000 UTC").frame(
        markedFrame(3))));
    ASSERT_EQ(feed.store.recordCount(), 3u);
    EXPECT_EQ(feed.store.timeText(1), kServerTime);
    EXPECT_EQ(feed.store.timeText(2), formatUtcMilliseconds(kClockMs)) << "not the old connection's time";
    EXPECT_EQ(feed.store.timeText(3), "2026-03-14 11:00:00.000 UTC");
}

// Counts the records in the recording each time a record is handed on.
class RecordingWatcher final : public FrameSink {
public:
    // Stands in for the record store as the decoder's sink, and looks at the recorder's file from
    // inside the decoder's call.
    explicit RecordingWatcher(std::string path) : m_path(std::move(path)) {}
    void setTimeText(std::string_view) override {}
    void appendPayload(PayloadView) override
    {
        // Reads the file anew through its path, as another program would. A frame that still sits
        // in a buffer of the recorder is not counted, so the recorder has to hand its bytes to the
        // system before the decoder calls the sink.
        ++handedOn;
        RecordStore recorded;
        decodeLogFile(m_path, recorded);
        recordedWhenHandedOn.push_back(recorded.recordCount());
    }
    std::size_t handedOn = 0;
    std::vector<std::size_t> recordedWhenHandedOn;

private:
    std::string m_path;
};

TEST(LiveDecoder, AFrameIsRecordedBeforeItIsHandedOn)
{
    TempFolder folder;
    PassRecorder recorder(folder.file("pass.kss"));
    RecordingWatcher watcher(recorder.path());
    LiveDecoder decoder(watcher, &recorder, [] { return kClockMs; });
    decoder.push(bytesOf(KissLogBuilder().frame(markedFrame(1)).timeText(kServerTime).frame(markedFrame(2))));
    // The first call must find 1 record in the file and the second 2. Were the sink called before
    // the recorder, the list would be 0, 1.
    EXPECT_EQ(watcher.recordedWhenHandedOn, (std::vector<std::size_t>{1, 2}))
        << "a record printed before its frame is recorded is lost to a kill -9 in between";
}

TEST(PassRecorder, RecordingsStartedInTheSameSecondGetTheirOwnFiles)
{
    TempFolder folder;
    const std::string name = recordingName(folder.path().string() + "/", kClockMs);
    // Takes the plain name. The next two find it in use and move on to the suffixes _2 and _3;
    // there is no _1.
    PassRecorder first(name, PassRecorder::Taken::NextFreeName);
    PassRecorder second(name, PassRecorder::Taken::NextFreeName);
    PassRecorder third(name, PassRecorder::Taken::NextFreeName);
    ASSERT_TRUE(second.isOpen()) << second.error();
    ASSERT_TRUE(third.isOpen()) << third.error();
    EXPECT_EQ(first.path(), name);
    EXPECT_TRUE(second.path().ends_with("/veltra_20260314_100000_2.kss")) << second.path();
    EXPECT_TRUE(third.path().ends_with("/veltra_20260314_100000_3.kss")) << third.path();

    // Without NextFreeName a name in use is an error: the recorder is not open, and error() gives
    // the path with the system's reason.
    PassRecorder named(name);
    EXPECT_FALSE(named.isOpen()) << "a name the user chose is never replaced by another";
    EXPECT_EQ(named.error(), "cannot record to " + name + ": File exists");
}

TEST(PassRecorder, APassIsRecordedInAFolderMadeForItUnderANameOfItsStart)
{
    TempFolder folder;
    const std::string passes = folder.path().string() + "/data/passes/";
    // Neither data nor passes exists yet, so recordPass() has to make the whole chain of folders.
    // The second call finds them in place, which must not count as a failure.
    const std::unique_ptr<PassRecorder> first = recordPass(passes, kClockMs);
    const std::unique_ptr<PassRecorder> second = recordPass(passes, kClockMs);
    ASSERT_TRUE(first->isOpen()) << first->error();
    ASSERT_TRUE(second->isOpen()) << second->error();
    EXPECT_EQ(first->path(), passes + "veltra_20260314_100000.kss");
    EXPECT_EQ(second->path(), passes + "veltra_20260314_100000_2.kss") << "begun in the same second";

    folder.write("file", std::string("not a folder"));
    // A plain file stands where a folder is needed, so the path cannot be made. recordPass() still
    // returns an object, and the caller learns of the failure from isOpen() and error(), not from
    // a null pointer.
    const std::unique_ptr<PassRecorder> refused = recordPass(folder.path().string() + "/file/", kClockMs);
    EXPECT_FALSE(refused->isOpen());
    EXPECT_EQ(refused->error(), "cannot record to " + folder.path().string() +
                                    "/file/veltra_20260314_100000.kss: Not a directory");
}

TEST(PassRecorder, RecordingOpenedAgainGivesTheSameRecordsAndTimes)
{
    TempFolder folder;
    const std::string path = recordingName(folder.path().string() + "/", kClockMs);
    EXPECT_TRUE(path.ends_with("/veltra_20260314_100000.kss")) << path;
    {
        PassRecorder recorder(path);
        ASSERT_TRUE(recorder.isOpen()) << recorder.error();
        Feed live(&recorder);
        // Three sources of time in one recording: the clock for the first record, a server time
        // for the second, and a text that is no date for the third. The first can only read back
        // alike if the recorder also writes down the time the clock gave.
        live.decoder.push(bytesOf(KissLogBuilder()
                                      .frame(markedFrame(1))
                                      .frame(std::vector<std::uint8_t>{0x01, 0x20})
                                      .timeText(kServerTime)
                                      .frame(markedFrame(2))
                                      .timeText("station clock not set") // a text that reads back whole, tab and all
                                      .frame(markedFrame(3))));
        EXPECT_TRUE(recorder.error().empty()) << recorder.error();

        // The recorder is still open here, so this also shows that a recording can be read while
        // its pass goes on.
        RecordStore reopened;
        const FileSummary summary = decodeLogFile(path, reopened);
        ASSERT_EQ(reopened.recordCount(), 3u);
        EXPECT_EQ(summary.skippedShort, 0u) << "the other KISS command is not recorded";
        for (std::size_t n = 1; n <= 3; ++n) {
            EXPECT_EQ(reopened.values(n), live.store.values(n));
            EXPECT_EQ(reopened.timeText(n), live.store.timeText(n));
        }
        // Refused even though the file belongs to a recorder of this same process.
        EXPECT_FALSE(PassRecorder(path).isOpen()) << "never over an older recording";
    }
}

TEST(PassRecorder, AWriteFailureStopsTheRecordingNotTheDecoding)
{
    TempFolder folder;
    const std::string path = folder.file("pass.kss");
    // A file size limit makes the second frame's write fail, as a full disk would.
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, the write
    // fails with EFBIG instead, and the recorder gets an error it can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards. The limit holds for the whole process, so it is put back before
    // anything is checked.
    rlimit small = previous;
    small.rlim_cur = 400; // room for the first telemetry frame and its time frame
    ::setrlimit(RLIMIT_FSIZE, &small);
    PassRecorder recorder(path);
    Feed live(&recorder);
    live.decoder.push(bytesOf(KissLogBuilder().frame(markedFrame(1)).frame(markedFrame(2)).frame(markedFrame(3))));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    // All three frames reach the store although only the first could be recorded.
    EXPECT_EQ(live.markers(), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(recorder.error(), "recording to " + path + " stopped: File too large");
    RecordStore reopened;
    decodeLogFile(path, reopened);
    // Whatever part of the second frame still fitted into the file must not read back as a record.
    EXPECT_EQ(reopened.recordCount(), 1u);
}

// The link, run against a scripted server: what arrives, how it ends.
struct LinkRun {
    // run() changes the feed on its own thread in some tests. The feed, drops, failure and end
    // have no lock, so those tests read them only after joining that thread.
    Feed feed;
    std::vector<LinkEvent::Kind> events; ///< read after run() returns, or through eventCount()
    std::vector<LinkEvent> drops;
    // Atomic because a server script polls it on another thread while run() is still busy.
    std::atomic<bool> connected{false};
    std::string failure;
    // Holds Stopped from the start, so it says nothing until run() has returned.
    LinkEnd end = LinkEnd::Stopped;

    // Blocks until the link ends. With the default stop token nobody can ask it to stop, so such a
    // call relies on the link ending by itself, as it does without reconnect once the server
    // closes or refuses.
    void run(std::uint16_t port, bool reconnect, std::stop_token stop = {})
    {
        LinkOptions options;
        options.reconnect = reconnect;
        options.stopToken = stop;
        options.onBytes = [this](std::span<const std::uint8_t> bytes) { feed.decoder.push(bytes); };
        options.onEvent = [this](const LinkEvent& event) {
            if (event.kind == LinkEvent::Kind::Connected)
                connected = true;
            if (event.kind == LinkEvent::Kind::Dropped) {
                // A drop must reach the decoder: this counts a half-received frame as cut off and
                // keeps the old server time from dating frames of the next connection.
                feed.decoder.connectionEnded();
                drops.push_back(event);
            }
            // Keeps the latest reason only; a link that retries overwrites it with each failed
            // attempt.
            if (event.kind == LinkEvent::Kind::ConnectFailed || event.kind == LinkEvent::Kind::AttemptFailed)
                failure = event.reason;
            // Retrying is left out because the number of such events depends on timing. The lists
            // of the other events can then be compared exactly.
            if (event.kind != LinkEvent::Kind::Retrying) {
                const std::lock_guard lock(m_eventsMutex);
                // Listed last, after the decoder and the other members are updated: once
                // eventCount() shows an event, its effects are complete.
                events.push_back(event.kind);
            }
        };
        end = runKissLink({"127.0.0.1", port}, options);
    }
    /// The events so far, while run() goes on on another thread.
    std::size_t eventCount()
    {
        const std::lock_guard lock(m_eventsMutex);
        return events.size();
    }

private:
    std::mutex m_eventsMutex;
};

TEST(KissLink, TakesFramesSentByteByByteAndAFrameCutByTheClose)
{
    KissTestServer server;
    const std::vector<std::uint8_t> frames = bytesOf(KissLogBuilder().timeText(kServerTime).frame(markedFrame(1)));
    std::vector<std::uint8_t> half = bytesOf(KissLogBuilder().frame(markedFrame(2)));
    // Cuts off the closing FEND together with the second half of the payload, so the frame can
    // never complete.
    half.resize(half.size() / 2);
    server.serveOnce([&](const ScriptedClient& client) {
        client.send(frames, 1);
        client.send(half);
    });
    LinkRun link;
    link.run(server.port(), false);
    server.waitUntilServed(); // before the frames it sent go
    EXPECT_EQ(link.end, LinkEnd::Closed);
    EXPECT_EQ(link.feed.markers(), std::vector<std::uint32_t>{1});
    EXPECT_EQ(link.feed.store.timeText(1), kServerTime);
    // Counted when the Dropped event calls connectionEnded(); until then the decoder cannot know
    // that the rest will not come.
    EXPECT_EQ(link.feed.decoder.counts().cutOff, 1u);
    EXPECT_EQ(link.events, (std::vector{LinkEvent::Kind::Connected, LinkEvent::Kind::Dropped}));
}

TEST(KissLink, TellsAServerThatClosedInOrderFromALostConnection)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        // Declared before the server so that it is destroyed after it: the script reads
        // link.connected on the server's side.
        LinkRun link;
        KissTestServer server;
        server.serveOnce([&](const ScriptedClient& client) {
            // A reset that overtook the connection's setup would fail the attempt instead.
            testing_support::waitFor([&] { return link.connected.load(); });
            client.send(bytesOf(KissLogBuilder().frame(markedFrame(1))));
            if (reset)
                client.resetOnClose();
        });
        link.run(server.port(), false);
        ASSERT_EQ(link.drops.size(), 1u);
        // The frame itself is not checked, since a reset may discard bytes that the client has not
        // read yet.
        EXPECT_EQ(link.drops[0].closed, !reset);
        EXPECT_EQ(link.drops[0].reason, reset ? "Connection reset by peer" : "closed by the server");
    }
}

TEST(KissLink, RefusedConnectionEndsTheLinkWithTheReason)
{
    const testing_support::ReservedPort closed;
    LinkRun link;
    link.run(closed.port(), false);
    // Without reconnect the first refusal is final and reported as ConnectFailed. With reconnect
    // the same refusal is an AttemptFailed and the link goes on.
    EXPECT_EQ(link.end, LinkEnd::ConnectFailed);
    EXPECT_EQ(link.failure, "Connection refused");
}

TEST(KissLink, WithReconnectTheFirstConnectionIsTriedUntilTheServerIsUp)
{
    // Holds the port while nothing answers on it, so the first attempt is sure to be refused and
    // no other program takes the port meanwhile.
    testing_support::ReservedPort reserved;
    const std::uint16_t port = reserved.port();
    LinkRun link;
    std::stop_source stop;
    std::jthread runner([&] { link.run(port, true, stop.get_token()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The port is given up only after one refusal has been seen; a server that started sooner
    // could be reached at the first attempt.
    while (link.eventCount() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reserved.release();
    KissTestServer late(port); // the TNC starts after the decoder
    late.serveOnce([](const ScriptedClient& client) { client.send(bytesOf(KissLogBuilder().frame(markedFrame(1)))); });
    late.waitUntilServed();
    while (link.eventCount() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A link with reconnect never ends by itself, so the join below needs this request first.
    stop.request_stop();
    runner.join();
    EXPECT_EQ(link.failure, "Connection refused");
    EXPECT_EQ(link.feed.markers(), std::vector<std::uint32_t>{1});
    // More than one attempt may fail before the server listens. The count is therefore a lower
    // bound, and Connected is looked for anywhere in the list instead of at index 1.
    ASSERT_GE(link.events.size(), 3u);
    EXPECT_EQ(link.events[0], LinkEvent::Kind::AttemptFailed);
    EXPECT_NE(std::find(link.events.begin(), link.events.end(), LinkEvent::Kind::Connected), link.events.end());
    EXPECT_EQ(link.end, LinkEnd::Stopped);
}

// A server that takes one client and sends it nothing until @p release.
void serveSilently(KissTestServer& server, const std::stop_source& release)
{
    server.serveOnce([&release](const ScriptedClient&) {
        // As long as this loop runs the connection stays open, so the link sees neither bytes nor
        // a close.
        while (!release.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
}

TEST(KissLink, ASilentServerNeverHoldsUpAStop)
{
    std::stop_source release; // outlives the server, whose script waits on it
    KissTestServer server;
    serveSilently(server, release);
    LinkRun link;
    std::stop_source stop;
    std::jthread runner([&] { link.run(server.port(), true, stop.get_token()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the Connected event, so that the stop meets a link waiting for data and not one
    // still connecting.
    while (link.eventCount() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    runner.join();
    // A read that waits for the silent server would hold the stop for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    EXPECT_EQ(link.end, LinkEnd::Stopped);
    // A stop is not reported as a drop, so in this harness it does not call connectionEnded()
    // either.
    EXPECT_EQ(link.events, std::vector{LinkEvent::Kind::Connected});
    // Lets the script return. Without it the script would loop for ever and the server could not
    // finish.
    release.request_stop();
}

// The timer of the connection to 127.0.0.1:@p port as /proc/net/tcp shows it:
// its kind (2: keepalive) and when it fires, in hundredths of a second.
std::optional<std::pair<int, long>> timerOfConnectionTo(std::uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // Skips the line of column titles.
    std::getline(table, line);
    char remote[32];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state, queues, timer;
        fields >> slot >> local >> peer >> state >> queues >> timer;
        // Both ends of the connection are in the table. Matching the remote address picks the
        // client's end, since the server's end has this port as its local one. State 01 is an
        // established connection.
        if (peer != remote || state != "01")
            continue;
        // The field is the kind, a colon and the time left, both in hexadecimal: 02:000005DC gives
        // 2 and 1500, that is 15 seconds.
        return std::pair{std::stoi(timer.substr(0, 2), nullptr, 16), std::stol(timer.substr(3), nullptr, 16)};
    }
    return std::nullopt;
}

TEST(KissLink, ASilentLinkProbesItsPeerWithinAMinute)
{
    std::stop_source release; // outlives the server, whose script waits on it
    KissTestServer server;
    serveSilently(server, release);
    LinkRun link;
    std::stop_source stop;
    std::jthread runner([&] { link.run(server.port(), false, stop.get_token()); });
    ASSERT_TRUE(testing_support::waitFor([&] { return link.eventCount() >= 1; }));
    // A dead peer sends no FIN: only the keepalive timer notices it.
    const std::optional<std::pair<int, long>> timer = timerOfConnectionTo(server.port());
    stop.request_stop();
    runner.join();
    release.request_stop();
    ASSERT_TRUE(timer) << "no connection to the server in /proc/net/tcp";
    EXPECT_EQ(timer->first, 2) << "the keepalive timer runs";
    // The limit is 6000 hundredths. Linux waits two hours by default, 720000 hundredths, so the
    // test fails if the link turns keepalive on but leaves the idle time alone.
    EXPECT_LE(timer->second, 60 * 100) << "the first probe comes within a minute of silence";
}

TEST(KissLink, ReconnectsToARestartedServer)
{
    std::uint16_t port = 0;
    LinkRun link;
    std::stop_source stop;
    // Declared outside the block below, because the link has to live on after the first server is
    // gone.
    std::jthread runner;
    {
        KissTestServer first;
        port = first.port();
        first.serveOnce([](const ScriptedClient& client) { client.send(bytesOf(KissLogBuilder().frame(markedFrame(1)))); });
        runner = std::jthread([&] { link.run(port, true, stop.get_token()); });
        first.waitUntilServed();
    } // the server goes down; the link waits a second before it tries again
    // Takes the same port, as a restarted server would; the link knows no other address to try.
    KissTestServer second(port);
    second.serveOnce([](const ScriptedClient& client) { client.send(bytesOf(KissLogBuilder().frame(markedFrame(2)))); });
    second.waitUntilServed();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (link.eventCount() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
    runner.join();
    EXPECT_EQ(link.feed.markers(), (std::vector<std::uint32_t>{1, 2}));
    // A failed attempt reported between the two connections would be listed as well and break the
    // match, so the second server has to listen before the link's wait is over.
    EXPECT_EQ(link.events, (std::vector{LinkEvent::Kind::Connected, LinkEvent::Kind::Dropped,
                                        LinkEvent::Kind::Connected, LinkEvent::Kind::Dropped}));
}

TEST(ServerAddress, TakesEveryFormOfHostAndPort)
{
    const struct {
        const char* text;
        const char* host; ///< nullptr: refused with `error`
        std::uint16_t port;
        const char* error;
    } cases[] = {
        {"localhost:8001", "localhost", 8001, ""},
        {"127.0.0.1:65535", "127.0.0.1", 65535, ""},
        {"localhost", "localhost", 8001, ""},
        {"[::1]:8002", "::1", 8002, ""},
        {"[::1]", "::1", 8001, ""},
        {"::1", "::1", 8001, ""},
        {"fe80::1:8001", "fe80::1:8001", 8001, ""}, // a bare IPv6 address is the whole text
        {"localhost:0", nullptr, 0, "port 0 is out of range: 1 to 65535"},
        {"host:65536", nullptr, 0, "port 65536 is out of range: 1 to 65535"},
        {"host:99999999999", nullptr, 0, "port 99999999999 is out of range: 1 to 65535"},
        {"host:80x", nullptr, 0, "port 80x is not a number"},
        {"host:", nullptr, 0, "no port after the colon"},
        {":8001", nullptr, 0, "no host"},
        {"[]:8001", nullptr, 0, "an IPv6 address in brackets needs its closing ]"},
        {"[::1", nullptr, 0, "an IPv6 address in brackets needs its closing ]"},
        {"[::1]8001", nullptr, 0, "a port after ] needs a colon: [address]:port"},
        {"fe80::zz", nullptr, 0, "not an IPv6 address; an address with a port goes in brackets: [address]:port"},
        {"18778", nullptr, 0, "18778 looks like a port; give it in the Port field"},
        {"18778:8001", nullptr, 0, "18778 looks like a port; give it in the Port field"},
        {"10.0.0.7:8001", "10.0.0.7", 8001, ""},
        {"radio1:8001", "radio1", 8001, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto address = parseServerAddress(c.text, &error);
        ASSERT_EQ(address.has_value(), c.host != nullptr) << error;
        if (address) {
            EXPECT_EQ(address->host, c.host);
            EXPECT_EQ(address->port, c.port);
            // Guards the brackets around IPv6 hosts. Written without them, [::1]:8002 would become
            // ::1:8002, which reads as a bare address with the default port.
            EXPECT_EQ(parseServerAddress(address->text())->text(), address->text()) << "its text reads back";
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

} // namespace
} // namespace veltra
