#include "share/outbox_writer.h"

#include "support/share_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <span>
#include <thread>

namespace veltra::share {
namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;

constexpr const char* kUrl = "https://db.example/api/telemetry/";

OutboxCounts countsOf(const std::string& path)
{
    std::string error;
    const std::unique_ptr<Outbox> outbox = Outbox::open(path, kUrl, error);
    EXPECT_TRUE(outbox) << error;
    return outbox ? outbox->counts().value_or(OutboxCounts{}) : OutboxCounts{};
}

bool written(OutboxWriter& writer)
{
    return writer.waitUntilWritten({}, std::chrono::steady_clock::now() + 60s);
}

TEST(OutboxWriter, TakesFramesAtOnceWhileAnotherProgramHoldsTheOutbox)
{
    TempFolder folder;
    const std::string path = folder.file("outbox.sqlite");
    countsOf(path); // made
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    OutboxWriter writer(path, destinationOf(kUrl));
    const std::vector<SharedFrame> frames = testing_support::shareLog(5).frames;
    for (const SharedFrame& frame : frames)
        writer.queue(std::span(&frame, 1)); // returns while the outbox is locked
    EXPECT_EQ(writer.report().inMemory, 5u);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(written(writer));
    EXPECT_EQ(writer.report().queued.queued, 5u);
    EXPECT_EQ(countsOf(path), (OutboxCounts{0, 5, 0}));
}

TEST(OutboxWriter, MakesADeletedOutboxAnewForTheFramesThatFollow)
{
    TempFolder folder;
    const std::string path = folder.file("outbox.sqlite");
    const std::vector<SharedFrame> frames = testing_support::shareLog(6).frames;
    OutboxWriter writer(path, destinationOf(kUrl));
    writer.queue(std::span(frames).first(3));
    ASSERT_TRUE(written(writer));

    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix); // a clean-up script, mid-pass
    writer.queue(std::span(frames).subspan(3));
    ASSERT_TRUE(written(writer));
    EXPECT_EQ(countsOf(path), (OutboxCounts{0, 3, 0})) << "the frames after the deletion went nowhere";
}

TEST(OutboxWriter, KeepsWhatTheOutboxCannotTakeUpToItsBoundAndCountsTheRest)
{
    TempFolder folder;
    folder.write("data", "a file where the outbox's folder belongs");
    const std::string path = folder.file("data/outbox.sqlite");
    const std::vector<SharedFrame> frames = testing_support::shareLog(8).frames;
    OutboxWriter writer(path, destinationOf(kUrl), {}, 5);
    writer.queue(frames);
    EXPECT_EQ(writer.report().givenUp, 3u);
    // The writer says why, and keeps the frames.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (writer.error().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_NE(writer.error().find("data"), std::string::npos) << writer.error();
    EXPECT_EQ(writer.report().inMemory, 5u);

    std::filesystem::remove(folder.file("data")); // the disk is back
    ASSERT_TRUE(written(writer));
    const OutboxWriterReport report = writer.report();
    EXPECT_EQ(report.queued.queued, 5u);
    EXPECT_EQ(report.inMemory, 0u);
    EXPECT_EQ(report.problem, "");
    EXPECT_EQ(countsOf(path), (OutboxCounts{0, 5, 0}));
}

} // namespace
} // namespace veltra::share
