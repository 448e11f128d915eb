/*
 * Serves recorded KISS passes over loopback TCP and checks their pace, their end, the limits on
 * clients and the files that are refused. A test writes a small log to a temporary folder, loads
 * its frames, calls listen() and then serve() on a second thread, while clients decode what
 * arrives into their own stores. Port 0 lets the system choose, so port() is asked for after
 * listen(). While threads run, tests look at atomic counters and locked copies; a store is read
 * once its client has ended.
 */
#include "decoder/log_fixtures.h"
#include "decoder/record_store.h"
#include "decoder/time_frame.h"
#include "live/kiss_tcp_client.h"
#include "live/live_decoder.h"
#include "live/replay_server.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <array>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

namespace veltra {
namespace {

using testing_support::kMarkerField;
using testing_support::markedFrame;
using testing_support::TempFolder;
using tools::KissLogBuilder;

// Three time frames two seconds apart, each followed by a record.
std::string writePass(const TempFolder& folder)
{
    // The times are 10:00:00, 10:00:02 and 10:00:04 with markers 1, 2 and 3, so the pass lasts
    // four seconds in six frames.
    KissLogBuilder log;
    for (std::uint32_t i = 0; i < 3; ++i)
        log.timeText(formatUtcMilliseconds(1773482400000 + 2000 * i)).frame(markedFrame(i + 1));
    return folder.write("pass.kss", log);
}

// One connection from start to close. The store is filled on the thread that calls run(), so
// another thread must wait for that to end before reading it.
struct Client {
    RecordStore store;
    std::atomic<std::uint64_t> records{0}; ///< for a look from another thread
    std::chrono::steady_clock::duration took{};
    LinkEnd end = LinkEnd::Stopped;

    void run(std::uint16_t port, std::stop_token stop = {})
    {
        // The decoder lives for this one run, so it needs no word when the connection ends and the
        // event handler below can stay empty.
        LiveDecoder decoder(store);
        LinkOptions options;
        options.stopToken = stop;
        options.onBytes = [&](std::span<const std::uint8_t> bytes) {
            decoder.push(bytes);
            // The counter is set after the push, so a thread that sees n records knows that n have
            // been decoded.
            records = decoder.counts().records;
        };
        options.onEvent = [](const LinkEvent&) {};
        const auto start = std::chrono::steady_clock::now();
        end = runKissLink({"127.0.0.1", port}, options);
        // The time covers connecting as well as the pass, up to the moment the link ends.
        took = std::chrono::steady_clock::now() - start;
    }
};

// What a server says, kept for the test's thread.
class Said {
public:
    // The returned function points to this object, which therefore has to outlive the server; the
    // tests declare it first.
    ReplayLog sink()
    {
        return [this](const std::string& text) {
            // The server may speak from a thread of its own while the test reads the lines.
            const std::lock_guard lock(m_mutex);
            m_lines.push_back(text);
        };
    }
    std::vector<std::string> lines() const
    {
        const std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock, so the caller can go through it while more lines
        // arrive.
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A server serving on a thread of its own until it ends or the test does.
class Serving {
public:
    // The server must outlive this object. On destruction the jthread asks serve() to stop and
    // waits for it.
    explicit Serving(ReplayServer& server)
        : m_thread([&server, this](std::stop_token stop) {
              server.serve(stop);
              // Set after serve() has returned, so true means that the server is done and not
              // merely about to be.
              m_over = true;
          })
    {
    }
    bool over() const { return m_over; }

private:
    // Declared before the thread, the flag exists when the thread starts and is still there until
    // it has been joined.
    std::atomic<bool> m_over{false};
    std::jthread m_thread;
};

TEST(ReplayServer, KeepsThePaceOfTheTimeFramesForEveryClient)
{
    TempFolder folder;
    ReplayLoad load = loadReplayFrames({writePass(folder)});
    ASSERT_EQ(load.frames.size(), 6u) << load.error;
    // At four times the pace, the four seconds of the pass take one.
    ReplayServer server(std::move(load.frames), {.port = 0, .speed = 4});
    std::string error;
    ASSERT_TRUE(server.listen(&error)) << error;
    std::jthread serving([&](std::stop_token stop) { server.serve(stop); });

    Client first;
    Client second;
    {
        // Both clients run at the same time, and the end of the block joins them, so their stores
        // can be read below.
        std::jthread a([&] { first.run(server.port()); });
        std::jthread b([&] { second.run(server.port()); });
    }
    for (const Client* client : {&first, &second}) {
        EXPECT_EQ(client->end, LinkEnd::Closed) << "closed after the last frame";
        ASSERT_EQ(client->store.recordCount(), 3u);
        EXPECT_EQ(client->store.values(3)[kMarkerField], 3);
        EXPECT_EQ(client->store.timeText(3), formatUtcMilliseconds(1773482404000));
        // 4 s of pass at four times the pace.
        EXPECT_GE(client->took, std::chrono::milliseconds(900));
        EXPECT_LT(client->took, std::chrono::milliseconds(3000));
    }
}

TEST(ReplayServer, LoopsUntilTheClientGoes)
{
    TempFolder folder;
    ReplayLoad load = loadReplayFrames({writePass(folder)});
    // Speed 0 sends without waiting. With loop on, the pass starts over and the server does not
    // close the connection.
    ReplayServer server(std::move(load.frames), {.port = 0, .speed = 0, .loop = true});
    std::string error;
    ASSERT_TRUE(server.listen(&error)) << error;
    std::jthread serving([&](std::stop_token stop) { server.serve(stop); });
    Client client;
    std::stop_source stop;
    std::jthread runner([&] { client.run(server.port(), stop.get_token()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A pass holds three records, so 30 of them take ten rounds.
    while (client.records < 30 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The client has to leave by itself here. More records may arrive before it does, so the count
    // is checked as a minimum.
    stop.request_stop();
    runner.join();
    EXPECT_GE(client.store.recordCount(), 30u) << "the pass over and over, as fast as it goes";
}

TEST(ReplayServer, ServesOnePassThenClosesItsPort)
{
    TempFolder folder;
    ReplayServer server(loadReplayFrames({writePass(folder)}).frames, {.port = 0, .speed = 0});
    std::string error;
    ASSERT_TRUE(server.listen(&error)) << error;
    // A flag is needed here because the test asks whether serve() returns by itself, without a
    // stop.
    const Serving serving(server);
    Client first;
    first.run(server.port());
    EXPECT_EQ(first.store.recordCount(), 3u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The client sees its connection close a little before serve() returns, so the end is polled
    // for.
    while (!serving.over() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(serving.over()) << "the server ends once the pass is served";
    Client late;
    late.run(server.port());
    // A refused connection shows that the port itself is closed, and not just that the server has
    // nothing left to send.
    EXPECT_EQ(late.end, LinkEnd::ConnectFailed) << "a reconnecting client does not get the pass again";
    EXPECT_EQ(late.store.recordCount(), 0u);
}

TEST(ReplayServer, SpreadsTheFramesBetweenTwoTimeFramesOverTheirInterval)
{
    TempFolder folder;
    KissLogBuilder log;
    // All four records lie between two time frames four seconds apart. Sent by time frames alone,
    // they would go out in one burst.
    log.timeText(formatUtcMilliseconds(1773482400000));
    for (std::uint32_t marker = 1; marker <= 4; ++marker)
        log.frame(markedFrame(marker));
    log.timeText(formatUtcMilliseconds(1773482404000));
    ReplayServer server(loadReplayFrames({folder.write("pass.kss", log)}).frames, {.port = 0, .speed = 4});
    std::string error;
    ASSERT_TRUE(server.listen(&error)) << error;
    std::jthread serving([&](std::stop_token stop) { server.serve(stop); });
    Client client;
    std::jthread runner([&] { client.run(server.port()); });
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (arrivals.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        // Each round notes one arrival at most. A burst would therefore give times some 2 ms
        // apart, far below the bound checked at the end.
        if (client.records > arrivals.size())
            arrivals.push_back(std::chrono::steady_clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(arrivals.size(), 4u);
    // Four frames over one second: a quarter of a second apart, not one burst.
    EXPECT_GE(arrivals[3] - arrivals[0], std::chrono::milliseconds(600));
}

TEST(ReplayServer, ServesABoundedNumberOfClientsAndNoticesOneThatHungUp)
{
    TempFolder folder;
    KissLogBuilder log; // a frame, then ten seconds of silence
    log.timeText(formatUtcMilliseconds(1773482400000)).frame(markedFrame(1));
    log.timeText(formatUtcMilliseconds(1773482410000)).frame(markedFrame(2));
    Said said;
    ReplayServer server(loadReplayFrames({folder.write("pass.kss", log)}).frames, {.port = 0, .maxClients = 2},
                        said.sink());
    std::string error;
    ASSERT_TRUE(server.listen(&error)) << error;
    std::jthread serving([&](std::stop_token stop) { server.serve(stop); });

    std::array<Client, 3> clients;
    std::array<std::stop_source, 3> stops;
    std::vector<std::jthread> runners;
    for (std::size_t i = 0; i < 3; ++i) {
        // The index is captured by value because it changes while the thread runs; the arrays are
        // shared by reference.
        runners.emplace_back([&, i] { clients[i].run(server.port(), stops[i].get_token()); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waiting until the client is counted fixes who comes first. The wanted count is 1, then
        // 2, then still 2, so the third client is the one turned away.
        while (server.activeClients() < std::min<std::size_t>(i + 1, 2) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runners[2].join(); // the third is refused: its connection ends at once
    // A refused client is accepted and then closed, so it sees Closed rather than ConnectFailed.
    EXPECT_EQ(clients[2].end, LinkEnd::Closed);
    EXPECT_EQ(clients[2].store.recordCount(), 0u);
    // The server says so once it has closed the connection.
    const auto told = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (said.lines().empty() && std::chrono::steady_clock::now() < told)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::vector<std::string> lines = said.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "refused a client: 2 clients are served already (1 refused so far)");
    // The first two wait in the ten-second pause; one hangs up, and the server lets it go at once.
    stops[0].request_stop();
    runners[0].join();
    // Well within the pause, which would free it anyway.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (server.activeClients() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(server.activeClients(), 1u) << "a client that left during a pause still holds its thread";
    // Ends the second client, or joining its thread would wait for the rest of the pause.
    stops[1].request_stop();
}

TEST(ReplayServer, APassEndsThoughOneClientStoppedReading)
{
    TempFolder folder;
    // Without time frames there is nothing to pace, so the frames go out as fast as the clients
    // take them.
    KissLogBuilder log; // more than the socket buffers on both sides hold
    for (std::uint32_t i = 0; i < 40000; ++i)
        log.frame(markedFrame(i));
    Said said;
    ReplayServer server(loadReplayFrames({folder.write("pass.kss", log)}).frames,
                        {.port = 0, .speed = 0, .stalledClientTimeout = std::chrono::seconds(1)}, said.sink());
    std::string error;
    ASSERT_TRUE(server.listen(&error)) << error;
    const Serving serving(server);

    // A bare socket is used because it can connect and then never read, which Client cannot do.
    const int stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    Client reader;
    // This client runs while the other is stuck, so a server that wrote to both in turn would hold
    // it up.
    reader.run(server.port());
    EXPECT_EQ(reader.records, 40000u);

    // The pass ends only when both clients are done with, which for the stalled one means being
    // let go after its second without progress.
    EXPECT_TRUE(testing_support::waitFor([&] { return serving.over(); })) << "the pass never ended";
    const std::vector<std::string> lines = said.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "let a client go that took nothing for 1 s"), lines.end());
    ::close(stalled);
}

TEST(ReplayServer, NamesEachFileItCannotServeWithTheReason)
{
    TempFolder folder;
    const std::string fifo = folder.file("fifo.kss");
    // Opening a FIFO for reading normally waits for a writer, and none comes here. The loader must
    // refuse it without hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The rows cover a file that cannot be opened, one that cannot be read, two that are not
    // regular files, and two that are read but give no frame. /dev/zero would never come to an
    // end.
    const struct {
        std::string path;
        std::string reason;
    } rows[] = {
        {"/nonexistent/pass.kss", "cannot open file: No such file or directory"},
        {folder.path().string(), "cannot read file: Is a directory"},
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},
        {folder.write("empty.kss", std::string_view()), "holds no whole KISS frame"},
        {folder.write("noise.kss", std::string_view("no frame here")), "holds no whole KISS frame"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // A good file comes first, so the error has to name the file at fault and not simply the
        // first in the list.
        const ReplayLoad load = loadReplayFrames({writePass(folder), row.path});
        EXPECT_EQ(load.error, row.path + ": " + row.reason);
    }
}

} // namespace
} // namespace veltra
