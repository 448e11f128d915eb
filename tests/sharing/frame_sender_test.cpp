#include "outbox/frame_destination.h"
#include "outbox/frame_sender.h"
#include "outbox/influx_destination.h"
#include "outbox/influx_line.h"

#include "decoder/telemetry_frame.h"

#include "support/http_test_server.h"
#include "support/outbox_file.h"
#include "support/share_fixtures.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <libdeflate.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace veltra::share {
namespace {

using testing_support::HttpReply;
using testing_support::HttpTestServer;
using testing_support::TempFolder;

ShareStation stationFor(const HttpTestServer& server)
{
    return {server.url(), "99999", "DL1ABC", "48.137", "-11.575"};
}

// An outbox in a test folder, with frames in it, and a sender running on it.
class SenderRun {
public:
    SenderRun(const TempFolder& folder, const HttpTestServer& server, const std::vector<SharedFrame>& frames,
              SenderOptions options = {})
        : SenderRun(folder, std::make_shared<FrameDestination>(stationFor(server)), frames, std::move(options))
    {
    }
    SenderRun(const TempFolder& folder, std::shared_ptr<const Destination> destination,
              const std::vector<SharedFrame>& frames, SenderOptions options = {})
        : m_path(folder.file("outbox.sqlite"))
    {
        std::string error;
        m_outbox = Outbox::openDestination(m_path, destination->key(), error);
        EXPECT_TRUE(m_outbox) << error;
        m_outbox->queue(frames);
        m_sender = std::make_unique<FrameSender>(m_path, std::move(destination), std::move(options));
        m_thread = std::jthread([this](std::stop_token stop) {
            m_last = m_sender->run(stop, [this](const SenderReport& report) {
                const std::lock_guard lock(m_mutex);
                m_latest = report;
            });
        });
    }
    /// What the sender said last while it ran.
    SenderReport latest() const
    {
        const std::lock_guard lock(m_mutex);
        return m_latest;
    }
    /// Waits until the sender's run ended of itself.
    bool waitUntilEnded()
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!m_sender->halted() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return m_sender->halted();
    }
    ~SenderRun() { stop(); }

    /// Stops the sender and returns its last report.
    SenderReport stop()
    {
        if (m_thread.joinable()) {
            m_thread.request_stop();
            m_thread.join();
        }
        return m_last;
    }
    Outbox& outbox() { return *m_outbox; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::unique_ptr<Outbox> m_outbox;
    std::unique_ptr<FrameSender> m_sender;
    SenderReport m_last;
    mutable std::mutex m_mutex;
    SenderReport m_latest;
    std::jthread m_thread;
};

/// Waits until @p outbox holds @p counts: the sender marks a frame once its
/// answer is read, a moment after the server has the request.
bool waitForCounts(Outbox& outbox, const OutboxCounts& counts)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (*outbox.counts() != counts && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return *outbox.counts() == counts;
}

TEST(FrameSender, PostsEveryFrameOnceInTheOrderQueued)
{
    TempFolder folder;
    HttpTestServer server;
    const std::vector<SharedFrame> frames = testing_support::shareLog(50).frames;
    SenderRun run(folder, server, frames);
    ASSERT_TRUE(server.waitForRequests(50));
    // The last answer may still be on its way: a stop now would leave its frame waiting.
    EXPECT_TRUE(waitForCounts(run.outbox(), {50, 0, 0}));
    const SenderReport last = run.stop();

    const std::vector<testing_support::HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 50u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, "/submit");
        EXPECT_EQ(requests[i].contentType, "application/x-www-form-urlencoded");
        EXPECT_EQ(requests[i].body, formBody(stationFor(server), frames[i])) << i;
    }
    EXPECT_EQ(last.counts, (OutboxCounts{50, 0, 0}));
    EXPECT_EQ(*run.outbox().counts(), (OutboxCounts{50, 0, 0}));
}

TEST(FrameSender, TriesAgainAfterEachPauseUntilTheServerTakesTheFrame)
{
    TempFolder folder;
    HttpTestServer server;
    // A connection closed without an answer comes first: on a connection used
    // before, libcurl itself sends the request again at once.
    server.script({HttpReply::close(), HttpReply::answer(500), HttpReply::answer(503), HttpReply::answer(201)});
    SenderOptions options;
    options.backoff = {100ms, 200ms, 400ms};
    SenderRun run(folder, server, testing_support::shareLog(1).frames, options);
    ASSERT_TRUE(server.waitForRequests(4));
    EXPECT_TRUE(waitForCounts(run.outbox(), {1, 0, 0}));
    std::this_thread::sleep_for(600ms); // time for a wrong fifth try
    run.stop();

    const std::vector<testing_support::HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].time - requests[i - 1].time, options.backoff[i - 1]) << i;
    EXPECT_EQ(*run.outbox().counts(), (OutboxCounts{1, 0, 0}));
}

TEST(FrameSender, SetsARefusedFrameAsideWithTheAnswerAndGoesOn)
{
    TempFolder folder;
    HttpTestServer server;
    const std::string tooLong(kMaxAnswerSize + 1000, 'x');
    server.script({HttpReply::answer(400, "bad frame\n"), HttpReply::answer(422, tooLong)});
    const std::vector<SharedFrame> frames = testing_support::shareLog(3).frames;
    SenderRun run(folder, server, frames);
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_TRUE(waitForCounts(run.outbox(), {1, 0, 2}));
    std::this_thread::sleep_for(1500ms); // past the first pause: a retry would show
    run.stop();

    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(*run.outbox().counts(), (OutboxCounts{1, 0, 2}));
    const std::vector<RefusedFrame> refused = run.outbox().refused(10);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].frame, frames[0]);
    EXPECT_EQ(refused[0].httpStatus, 400);
    EXPECT_EQ(refused[0].answer, "bad frame\n");
    EXPECT_EQ(refused[1].httpStatus, 422);
    EXPECT_EQ(refused[1].answer, tooLong.substr(0, kMaxKeptAnswerSize)) << "the first lines say why";
}

TEST(FrameSender, GivesUpOnAHangingServerAndStopsAtOnce)
{
    TempFolder folder;
    HttpTestServer server;
    server.answerAlways(HttpReply::hang());
    SenderOptions options;
    options.timeout = 300ms;
    options.backoff = {50ms};
    std::optional<SenderRun> run;
    run.emplace(folder, server, testing_support::shareLog(1).frames, options);
    ASSERT_TRUE(server.waitForRequests(2)); // the first try timed out
    const SenderReport last = run->stop();
    EXPECT_NE(last.problem.find("timed out"), std::string::npos) << last.problem;

    // With the usual 30 s timeout, the silence is said long before the
    // timeout, and a stop in the middle of the try ends it.
    run.reset();
    HttpTestServer hanging;
    hanging.answerAlways(HttpReply::hang());
    TempFolder other;
    run.emplace(other, hanging, testing_support::shareLog(1).frames);
    ASSERT_TRUE(hanging.waitForRequests(1));
    EXPECT_TRUE(testing_support::waitFor([&] { return run->latest().problem == "no answer for 3 s"; }))
        << run->latest().problem;
    EXPECT_EQ(run->latest().counts, (OutboxCounts{0, 1, 0}));
    const auto stopping = std::chrono::steady_clock::now();
    run->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
    EXPECT_EQ(*run->outbox().counts(), (OutboxCounts{0, 1, 0}));
}

TEST(FrameSender, TwoSendersOnOneOutboxSendEachFrameOnce)
{
    TempFolder folder;
    HttpTestServer server;
    const std::vector<SharedFrame> frames = testing_support::shareLog(40).frames;
    SenderRun first(folder, server, frames);
    FrameSender second(first.path(), stationFor(server));
    std::jthread secondThread([&](std::stop_token stop) { second.run(stop); });
    ASSERT_TRUE(server.waitForRequests(40));
    std::this_thread::sleep_for(300ms);
    secondThread.request_stop();
    secondThread.join();
    first.stop();
    EXPECT_EQ(server.requestCount(), 40u);
}

TEST(FrameSender, FollowsADeletedOrReplacedOutboxAndCountsWhatWasLostOnce)
{
    enum class Move { Delete, DeleteWithTheLockAndStartAnother, Replace };
    const struct {
        const char* name;
        Move move;
        std::size_t inReplacement; ///< frames waiting in the file put in its place
    } cases[] = {
        {"deleted", Move::Delete, 0},
        // The other sender takes a lock of its own: one of the two sends.
        {"deleted with its lock file, and another sender started", Move::DeleteWithTheLockAndStartAnother, 0},
        {"replaced by another outbox", Move::Replace, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        HttpTestServer server;
        server.answerAlways(HttpReply::answer(503)); // the first frames wait
        const std::vector<SharedFrame> frames = testing_support::shareLog(9).frames;
        const std::span<const SharedFrame> lost = std::span(frames).first(3);
        const std::span<const SharedFrame> replacement = std::span(frames).subspan(3, c.inReplacement);
        const std::span<const SharedFrame> later = std::span(frames).subspan(5);
        SenderOptions options;
        options.backoff = {10ms};
        SenderRun run(folder, server, {lost.begin(), lost.end()}, options);
        ASSERT_TRUE(server.waitForRequests(1));

        const std::string& path = run.path();
        std::optional<FrameSender> other;
        std::jthread otherThread;
        switch (c.move) {
        case Move::Delete: testing_support::deleteOutbox(path); break;
        case Move::DeleteWithTheLockAndStartAnother:
            for (const auto& file : std::filesystem::directory_iterator(folder.path()))
                std::filesystem::remove(file.path());
            other.emplace(path, stationFor(server));
            otherThread = std::jthread([&](std::stop_token stop) { other->run(stop); });
            break;
        case Move::Replace: {
            std::string error;
            Outbox::open(folder.file("copy.sqlite"), server.url(), error)->queue(replacement);
            std::filesystem::rename(folder.file("copy.sqlite"), path);
            break;
        }
        }
        ASSERT_TRUE(testing_support::waitFor([&] { return run.latest().outboxMoves == 1; }));
        server.answerAlways(HttpReply::answer(201));
        std::string error;
        const std::unique_ptr<Outbox> now = Outbox::open(path, server.url(), error);
        ASSERT_TRUE(now) << error;
        now->queue(later);
        const OutboxCounts all{replacement.size() + later.size(), 0, 0};
        EXPECT_TRUE(waitForCounts(*now, all));
        EXPECT_TRUE(testing_support::waitFor([&] { return run.latest().counts == all; }))
            << "the counts read the file at the path";
        otherThread = {};
        const SenderReport last = run.stop();

        // Taken by the server: the frames of the file now there, each once,
        // and none of the file left.
        std::vector<std::string> sent;
        for (const testing_support::HttpRequest& request : server.requests())
            if (request.status == 201)
                sent.push_back(request.body);
        std::vector<std::string> expected =
            testing_support::formBodies(stationFor(server), {replacement.begin(), replacement.end()});
        for (const std::string& body :
             testing_support::formBodies(stationFor(server), {later.begin(), later.end()}))
            expected.push_back(body);
        std::sort(sent.begin(), sent.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(last.outboxMoves, 1u);
        EXPECT_EQ(last.lostWithOutbox, lost.size()) << "the frames that waited in the file left, told once";
    }
}

TEST(FrameSender, ForgetsSentFramesPastTheirDaysAndGivesTheirSpaceBack)
{
    TempFolder folder;
    HttpTestServer server;
    const std::vector<SharedFrame> frames = testing_support::shareLog(2000).frames;
    const std::string path = folder.file("outbox.sqlite");
    std::uint64_t waitingBytes = 0;
    // Half of them sent 31 days ago, the rest 30.
    for (const std::size_t first : {0, 1000}) {
        SenderRun run(folder, server, {frames.begin() + first, frames.begin() + first + 1000});
        waitingBytes = std::max(waitingBytes, testing_support::outboxBytes(path));
        ASSERT_TRUE(waitForCounts(run.outbox(), {first + 1000, 0, 0}));
        run.stop();
        testing_support::ageSentFrames(path, first == 0 ? 1 : 30);
    }

    SenderRun run(folder, server, {}); // tidies as it starts
    ASSERT_TRUE(waitForCounts(run.outbox(), {1000, 0, 0}));
    EXPECT_TRUE(testing_support::waitFor([&] {
        return testing_support::outboxFileBytes(path) == testing_support::outboxBytes(path) &&
               testing_support::outboxQuery(path, "PRAGMA freelist_count") == "0";
    })) << "the journal and the free pages are given back";
    EXPECT_LT(testing_support::outboxBytes(path), waitingBytes / 3);
    // The frames still in their days are known; those forgotten are met anew.
    const QueueResult again = *run.outbox().queue(frames);
    EXPECT_EQ(again.alreadySent, 1000u);
    EXPECT_EQ(again.queued, 1000u);
}

std::string gunzipped(const std::string& body)
{
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::string out(64 * 1024 * 1024, '\0');
    std::size_t size = 0;
    const libdeflate_result result =
        libdeflate_gzip_decompress(decompressor, body.data(), body.size(), out.data(), out.size(), &size);
    libdeflate_free_decompressor(decompressor);
    out.resize(size);
    return result == LIBDEFLATE_SUCCESS ? out : "(no gzip)";
}

// The points of each request, as counted by its lines.
std::vector<std::size_t> pointsPerRequest(const HttpTestServer& server)
{
    std::vector<std::size_t> points;
    for (const std::string& body : server.bodies()) {
        const std::string lines = gunzipped(body);
        points.push_back(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')));
    }
    return points;
}

TEST(InfluxSender, EachAnswerHasItsOwnOutcome)
{
    const struct {
        const char* name;
        std::vector<HttpReply> replies;
        std::vector<std::size_t> pointsPerRequest;
        OutboxCounts counts;
        const char* problem; ///< in the last report
    } cases[] = {
        {"taken at once", {HttpReply::answer(204, "")}, {10}, {10, 0, 0}, ""},
        {"too large: in halves", {HttpReply::answer(413), HttpReply::answer(204, "")}, {10, 5, 5}, {10, 0, 0}, ""},
        {"the server not ready: again", {HttpReply::answer(503, "{\"error\":\"busy\"}"), HttpReply::answer(204, "")},
         {10, 10}, {10, 0, 0}, ""},
        {"a type conflict: set aside", {HttpReply::answer(400, "{\"error\":\"partial write: field type conflict\"}")},
         {10}, {0, 0, 10}, ""},
        {"a wrong token: no more tries", {HttpReply::answer(401, "{\"error\":\"authorization failed\"}")}, {10},
         {0, 10, 0}, "HTTP 401: {\"error\":\"authorization failed\"}; sending stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        HttpTestServer server;
        std::vector<HttpReply> replies = c.replies;
        server.script(replies);
        server.answerAlways(replies.back());
        SenderOptions options;
        options.backoff = {10ms};
        auto destination = std::make_shared<InfluxDestination>(
            InfluxSettings{server.url("/write?db=veltra&u=ana&p=pw"), "", "DL1ABC"});
        SenderRun run(folder, destination, testing_support::shareLog(10, 4).frames, options);
        if (c.counts.refused == 0 && c.counts.sent == 0)
            ASSERT_TRUE(run.waitUntilEnded());
        else
            ASSERT_TRUE(waitForCounts(run.outbox(), c.counts));
        const SenderReport last = run.stop();
        EXPECT_EQ(*run.outbox().counts(), c.counts);
        EXPECT_EQ(pointsPerRequest(server), c.pointsPerRequest);
        EXPECT_EQ(last.problem, c.problem);
        const testing_support::HttpRequest first = server.requests().front();
        EXPECT_EQ(first.target, "/write?db=veltra&precision=ns");
        EXPECT_EQ(first.contentEncoding, "gzip");
        EXPECT_EQ(first.authorization, "Basic YW5hOnB3");
    }
}

TEST(InfluxSender, ALastingTooLargeAtOneRecordKeepsItWaitingAndTriesAgainAfterEachPause)
{
    TempFolder folder;
    HttpTestServer server;
    server.answerAlways(HttpReply::answer(413, "{\"error\":\"Request Entity Too Large\"}"));
    SenderOptions options;
    options.backoff = {100ms, 200ms};
    SenderRun run(
        folder,
        std::make_shared<InfluxDestination>(InfluxSettings{server.url("/write?db=veltra"), "", "DL1ABC"}),
        testing_support::shareLog(10, 4).frames, options);
    ASSERT_TRUE(server.waitForRequests(7));
    const SenderReport last = run.stop();

    std::vector<std::size_t> points = pointsPerRequest(server);
    points.resize(7);
    EXPECT_EQ(points, (std::vector<std::size_t>{10, 5, 2, 1, 1, 1, 1}))
        << "halved down to one record, then again";
    const std::vector<testing_support::HttpRequest> requests = server.requests();
    for (std::size_t i = 4; i < 7; ++i)
        EXPECT_GE(requests[i].time - requests[i - 1].time, options.backoff[std::min<std::size_t>(i - 4, 1)])
            << i;
    EXPECT_EQ(*run.outbox().counts(), (OutboxCounts{0, 10, 0})) << "nothing set aside";
    EXPECT_NE(last.problem.find("HTTP 413"), std::string::npos) << last.problem;
}

TEST(InfluxSender, RecordsOfOneTimeKeepTheirPointsAcrossBatchesAndRuns)
{
    TempFolder folder;
    HttpTestServer server;
    server.answerAlways(HttpReply::answer(204, ""));
    const InfluxSettings settings{server.url("/write?db=veltra"), "", "DL1ABC"};
    // Six records of one time, queued by two runs; the second brings one met before.
    const std::vector<SharedFrame> frames = testing_support::shareLog(6, 6).frames;
    {
        SenderRun run(folder, std::make_shared<InfluxDestination>(settings), {frames.begin(), frames.begin() + 4});
        ASSERT_TRUE(waitForCounts(run.outbox(), {4, 0, 0}));
    }
    SenderRun run(folder, std::make_shared<InfluxDestination>(settings), {frames.begin() + 3, frames.end()});
    ASSERT_TRUE(waitForCounts(run.outbox(), {6, 0, 0}));
    run.stop();
    std::vector<std::string> times;
    for (const std::string& body : server.bodies()) {
        std::istringstream lines(gunzipped(body));
        for (std::string line; std::getline(lines, line);)
            times.push_back(line.substr(line.rfind(' ') + 1));
    }
    std::vector<std::string> expected;
    for (const SharedFrame& frame : frames) {
        std::vector<std::uint8_t> content{0x00}; // the KISS command byte, which the outbox leaves out
        content.insert(content.end(), frame.bytes.begin(), frame.bytes.end());
        const std::uint64_t time = frame.receivedMs * 1'000'000 + pointNanoseconds(payloadOf(content));
        expected.push_back(std::to_string(time));
    }
    EXPECT_EQ(times, expected);
    EXPECT_EQ(std::set<std::string>(times.begin(), times.end()).size(), 6u);
}

} // namespace
} // namespace veltra::share
