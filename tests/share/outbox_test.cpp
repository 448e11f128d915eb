#include "share/outbox.h"
#include "share/share_sink.h"

#include "decoder/log_file_reader.h"
#include "support/share_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace veltra::share {
namespace {

using testing_support::TempFolder;

constexpr const char* kUrl = "https://db.example/api/telemetry/";

std::unique_ptr<Outbox> openOutbox(const std::string& path, const char* destination = kUrl)
{
    std::string error;
    std::unique_ptr<Outbox> outbox = Outbox::open(path, destination, error);
    EXPECT_TRUE(outbox) << error;
    return outbox;
}

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

TEST(Outbox, IsTheUsersAloneAndKeepsFramesOverAReopen)
{
    TempFolder folder;
    const std::string path = folder.file("data/veltra-decoder/outbox.sqlite");
    const std::vector<SharedFrame> frames = testing_support::shareLog(3).frames;
    {
        const auto outbox = openOutbox(path);
        ASSERT_EQ(outbox->queue(frames)->queued, 3u);
        EXPECT_EQ(modeOf(folder.file("data/veltra-decoder")), 0700u);
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(modeOf(path + "-wal"), 0600u);
    }

    // A data folder that the recordings made readable by all is made private.
    std::filesystem::create_directories(folder.file("other/veltra-decoder"));
    std::filesystem::permissions(folder.file("other/veltra-decoder"), std::filesystem::perms(0755));
    openOutbox(folder.file("other/veltra-decoder/outbox.sqlite"));
    EXPECT_EQ(modeOf(folder.file("other/veltra-decoder")), 0700u);

    const auto outbox = openOutbox(path);
    EXPECT_EQ(*outbox->counts(), (OutboxCounts{0, 3, 0}));
    const std::optional<WaitingFrame> first = outbox->nextWaiting();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame, frames[0]);
}

TEST(Outbox, QueuesAFrameWithItsTimeOnceWhateverBecameOfIt)
{
    TempFolder folder;
    const auto outbox = openOutbox(folder.file("outbox.sqlite"));
    std::vector<SharedFrame> frames = testing_support::shareLog(4).frames;
    ASSERT_EQ(outbox->queue(frames)->queued, 4u);
    ASSERT_TRUE(outbox->markSent(outbox->nextWaiting()->id));
    ASSERT_TRUE(outbox->markRefused(outbox->nextWaiting()->id, 400, "no"));

    SharedFrame later = frames[3];
    later.receivedMs += 1; // the same bytes heard again later are another frame
    frames.push_back(later);
    const QueueResult again = *outbox->queue(frames);
    EXPECT_EQ(again.queued, 1u);
    EXPECT_EQ(again.alreadySent, 1u);
    EXPECT_EQ(again.alreadyRefused, 1u);
    EXPECT_EQ(again.alreadyWaiting, 2u);
    EXPECT_EQ(*outbox->counts(), (OutboxCounts{1, 3, 1}));

    // Another server has had none of them.
    const auto other = openOutbox(folder.file("outbox.sqlite"), "http://10.0.0.2/submit");
    EXPECT_EQ(other->queue(frames)->queued, frames.size());
    EXPECT_EQ(*other->counts(), (OutboxCounts{0, frames.size(), 0}));
    EXPECT_EQ(*outbox->counts(), (OutboxCounts{1, 3, 1}));
}

TEST(Outbox, RefusedFramesKeepTheAnswerAndCanBeRetriedOrDropped)
{
    TempFolder folder;
    const auto outbox = openOutbox(folder.file("outbox.sqlite"));
    const std::vector<SharedFrame> frames = testing_support::shareLog(2).frames;
    outbox->queue(frames);
    for (const char* answer : {"bad frame", "bad time"})
        ASSERT_TRUE(outbox->markRefused(outbox->nextWaiting()->id, 400, answer));

    const std::vector<RefusedFrame> refused = outbox->refused(10);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].answer, "bad frame");
    EXPECT_EQ(refused[0].httpStatus, 400);
    EXPECT_EQ(refused[1].frame, frames[1]);

    const std::int64_t first[] = {refused[0].id};
    const std::int64_t second[] = {refused[1].id};
    ASSERT_TRUE(outbox->retryRefused(first));
    ASSERT_TRUE(outbox->dropRefused(second));
    EXPECT_EQ(*outbox->counts(), (OutboxCounts{0, 1, 0}));
    EXPECT_EQ(outbox->nextWaiting()->frame, frames[0]);
    // A dropped frame stays dealt with: sharing its log again does not bring it back.
    EXPECT_EQ(outbox->queue(frames)->alreadySent, 1u);
}

TEST(Outbox, RefusesAFolderItCannotUse)
{
    TempFolder folder;
    folder.write("file", "not a folder");
    std::string error;
    EXPECT_FALSE(Outbox::open(folder.file("file/outbox.sqlite"), kUrl, error));
    EXPECT_NE(error.find("file"), std::string::npos) << error;
}

TEST(ShareSink, SharesDatedFramesWithoutTheCommandByteAndCountsTheRest)
{
    TempFolder folder;
    testing_support::ShareLog made = testing_support::shareLog(25, 10, 1'765'670'927'123, 3);
    made.log.timeText("not a time we can read UTC"); // frames after it are not shared
    made.log.telemetry({});
    const std::string log = folder.write("pass.kss", made.log);

    std::ostringstream printed;
    const ShareStation station{"http://127.0.0.1:1/s?key=secret", "99999", "K1A", "1", "2"};
    PrintingQueue printer(station, printed);
    ShareSink sink(printer, nullptr, 10);
    decodeLogFile(log, sink);
    sink.flush();
    EXPECT_EQ(sink.counts().queue.queued, 25u);
    EXPECT_EQ(sink.counts().withoutTime, 4u);

    std::string expected;
    for (const SharedFrame& frame : made.frames)
        expected += "POST http://127.0.0.1:1/s?...\n" + formBody(station, frame) + "\n\n";
    EXPECT_EQ(printed.str(), expected);
}

} // namespace
} // namespace veltra::share
