#include "decoder/log_fixtures.h"
#include "decoder/record_store.h"
#include "decoder/time_frame.h"
#include "live/kiss_tcp_client.h"
#include "live/live_decoder.h"
#include "live/replay_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    KissLogBuilder log;
    for (std::uint32_t i = 0; i < 3; ++i)
        log.timeText(formatUtcMilliseconds(1773482400000 + 2000 * i)).frame(markedFrame(i + 1));
    return folder.write("pass.kss", log);
}

struct Client {
    RecordStore store;
    std::atomic<std::uint64_t> records{0}; ///< for a look from another thread
    std::chrono::steady_clock::duration took{};
    LinkEnd end = LinkEnd::Stopped;

    void run(std::uint16_t port, std::stop_token stop = {})
    {
        LiveDecoder decoder(store);
        LinkOptions options;
        options.stopToken = stop;
        options.onBytes = [&](std::span<const std::uint8_t> bytes) {
            decoder.push(bytes);
            records = decoder.counts().records;
        };
        options.onEvent = [](const LinkEvent&) {};
        const auto start = std::chrono::steady_clock::now();
        end = runKissLink({"127.0.0.1", port}, options);
        took = std::chrono::steady_clock::now() - start;
    }
};

TEST(ReplayServer, KeepsThePaceOfTheTimeFramesForEveryClient)
{
    TempFolder folder;
    ReplayLoad load = loadReplayFrames({writePass(folder)});
    ASSERT_EQ(load.frames.size(), 6u) << load.error;
    ReplayServer server(std::move(load.frames), {.port = 0, .speed = 4});
    std::string error;
    ASSERT_TRUE(server.listen(&error)) << error;
    std::jthread serving([&](std::stop_token stop) { server.serve(stop); });

    Client first;
    Client second;
    {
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
    ReplayServer server(std::move(load.frames), {.port = 0, .speed = 0, .loop = true});
    std::string error;
    ASSERT_TRUE(server.listen(&error)) << error;
    std::jthread serving([&](std::stop_token stop) { server.serve(stop); });
    Client client;
    std::stop_source stop;
    std::jthread runner([&] { client.run(server.port(), stop.get_token()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (client.records < 30 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
    runner.join();
    EXPECT_GE(client.store.recordCount(), 30u) << "the pass over and over, as fast as it goes";
}

TEST(ReplayServer, NamesAFileItCannotRead)
{
    const ReplayLoad load = loadReplayFrames({"/nonexistent/pass.kss"});
    EXPECT_EQ(load.error, "/nonexistent/pass.kss: No such file or directory");
}

} // namespace
} // namespace veltra
