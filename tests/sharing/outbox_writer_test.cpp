#include "outbox/outbox_writer.h"

#include "support/outbox_file.h"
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

TEST(OutboxWriter, WritesTheFramesThatFollowADeletionOrAReplacementToTheFileAtThePath)
{
    const struct {
        const char* name;
        void (*move)(const TempFolder& folder, const std::string& path);
        std::uint64_t found; ///< frames waiting in the file at the path before the writer's
    } cases[] = {
        {"deleted by a clean-up script, mid-pass",
         [](const TempFolder&, const std::string& path) { testing_support::deleteOutbox(path); }, 0},
        // The journal left beside it holds the old file's frames, which the
        // new one must not read as its own.
        {"deleted, its journal left",
         [](const TempFolder&, const std::string& path) { std::filesystem::remove(path); }, 0},
        {"replaced by a copy made earlier",
         [](const TempFolder& folder, const std::string& path) {
             const std::vector<SharedFrame> earlier =
                 testing_support::shareLog(2, 10, 1'700'000'000'000).frames;
             std::string error;
             Outbox::open(folder.file("copy.sqlite"), kUrl, error)->queue(earlier);
             std::filesystem::rename(folder.file("copy.sqlite"), path);
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("outbox.sqlite");
        const std::vector<SharedFrame> frames = testing_support::shareLog(6).frames;
        OutboxWriter writer(path, destinationOf(kUrl));
        writer.queue(std::span(frames).first(3));
        ASSERT_TRUE(written(writer));
        std::string error;
        const std::unique_ptr<Outbox> sender = Outbox::open(path, kUrl, error); // open on the file left
        ASSERT_TRUE(sender) << error;

        c.move(folder, path);
        writer.queue(std::span(frames).subspan(3));
        ASSERT_TRUE(written(writer));
        EXPECT_EQ(countsOf(path), (OutboxCounts{0, c.found + 3, 0}))
            << "the frames after the move went nowhere";
        EXPECT_EQ(testing_support::outboxQuery(path, "PRAGMA integrity_check"), "ok");
    }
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
