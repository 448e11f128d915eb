#include "outbox/frame_destination.h"
#include "outbox/outbox.h"
#include "outbox/share_sink.h"

#include "decoder/log_file_reader.h"
#include "support/outbox_file.h"
#include "support/share_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <span>
#include <sstream>
#include <sys/stat.h>
#include <thread>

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

/// Every byte of the outbox's files, the journal included.
std::string bytesOfOutbox(const std::string& path)
{
    std::string all;
    for (const char* suffix : {"", "-wal", "-shm"})
        if (std::filesystem::exists(path + suffix))
            all += testing_support::contentOf(path + suffix);
    return all;
}

TEST(Outbox, KeepsTheFramesOfAServerWhateverItsPasswordAndStoresNoSecret)
{
    TempFolder folder;
    const std::string path = folder.file("outbox.sqlite");
    const std::vector<SharedFrame> frames = testing_support::shareLog(3).frames;
    const auto before = openOutbox(path, "https://station:Old%2Fpass@DB.Example/submit?key=OldKey#top");
    ASSERT_EQ(before->queue(frames)->queued, 3u);
    ASSERT_TRUE(before->markSent(before->nextWaiting()->id));

    const auto after = openOutbox(path, "https://station:NewPass@db.example:443/submit?key=NewKey");
    EXPECT_EQ(*after->counts(), (OutboxCounts{1, 2, 0})) << "the frames still wait for the server";
    const QueueResult again = *after->queue(frames);
    EXPECT_EQ(again.queued, 0u) << "nothing is queued twice";
    EXPECT_EQ(again.alreadySent + again.alreadyWaiting, 3u);

    const std::string stored = bytesOfOutbox(path);
    for (const char* secret : {"station", "Old", "pass", "NewPass", "OldKey", "NewKey", "top"})
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
    EXPECT_NE(stored.find("https://db.example:443/submit"), std::string::npos);

    std::string error;
    EXPECT_FALSE(Outbox::open(path, "https://user:pa/ss@db.example/submit", error))
        << "a raw / in a password makes a URL of another server";
    EXPECT_EQ(error.find("pa/ss"), std::string::npos) << error;
}

// An outbox of each earlier layout, as their code made it: their schema, and a
// frame in every state.
struct EarlierLayout {
    const char* name;
    const char* schema;
    const char* rows;
};

const EarlierLayout kEarlierLayouts[] = {
    {"layout 1: one server for all",
     "CREATE TABLE frames(id INTEGER PRIMARY KEY, received INTEGER NOT NULL, digest INTEGER NOT NULL, frame BLOB,"
     " state INTEGER NOT NULL, http_status INTEGER, answer BLOB);"
     "CREATE UNIQUE INDEX frames_by_key ON frames(received, digest);"
     "CREATE INDEX frames_by_state ON frames(state, id);",
     "INSERT INTO frames VALUES(1, 1000, 11, NULL, 1, NULL, NULL);"
     "INSERT INTO frames VALUES(2, 2000, 22, x'0102', 0, NULL, NULL);"
     "INSERT INTO frames VALUES(3, 3000, 33, x'0304', 2, 400, zeroblob(70000));"
     "INSERT INTO frames VALUES(4, 4000, 44, x'0506', 0, NULL, NULL);"},
    {"layout 2: whole URLs, two of them for one server",
     "CREATE TABLE destinations(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE);"
     "CREATE TABLE frames(id INTEGER PRIMARY KEY, destination INTEGER NOT NULL, received INTEGER NOT NULL,"
     " digest INTEGER NOT NULL, frame BLOB, state INTEGER NOT NULL, http_status INTEGER, answer BLOB);"
     "CREATE UNIQUE INDEX frames_by_key ON frames(destination, received, digest);"
     "CREATE INDEX frames_by_state ON frames(destination, state, id);",
     "INSERT INTO destinations VALUES(1, 'https://k1a:old@db.example/api/telemetry/?key=1');"
     "INSERT INTO destinations VALUES(2, 'https://k1a:new@db.example/api/telemetry/?key=2');"
     "INSERT INTO frames VALUES(1, 1, 1000, 11, x'0000', 0, NULL, NULL);" // waiting under the old password,
     "INSERT INTO frames VALUES(5, 2, 1000, 11, NULL, 1, NULL, NULL);"    // and sent under the new one
     "INSERT INTO frames VALUES(2, 1, 2000, 22, x'0102', 0, NULL, NULL);"
     "INSERT INTO frames VALUES(3, 2, 3000, 33, x'0304', 2, 400, zeroblob(70000));"
     "INSERT INTO frames VALUES(4, 2, 4000, 44, x'0506', 0, NULL, NULL);"},
    {"layout 3: servers, an InfluxDB key with a password, and every page the file ever had",
     "CREATE TABLE destinations(id INTEGER PRIMARY KEY, server TEXT NOT NULL UNIQUE);"
     "CREATE TABLE frames(id INTEGER PRIMARY KEY, destination INTEGER NOT NULL, received INTEGER NOT NULL,"
     " digest INTEGER NOT NULL, frame BLOB, state INTEGER NOT NULL, http_status INTEGER, answer BLOB);"
     "CREATE UNIQUE INDEX frames_by_key ON frames(destination, received, digest);"
     "CREATE INDEX frames_by_state ON frames(destination, state, id);"
     "PRAGMA user_version = 3;",
     "INSERT INTO destinations VALUES(1, 'https://db.example:443/api/telemetry/');"
     "INSERT INTO destinations VALUES(2,"
     " 'influx http://k1a:old@influx.example/write?db=veltra&precision=ns');"
     "INSERT INTO frames VALUES(1, 1, 1000, 11, NULL, 1, NULL, NULL);"
     "INSERT INTO frames VALUES(2, 1, 2000, 22, x'0102', 0, NULL, NULL);"
     "INSERT INTO frames VALUES(3, 1, 3000, 33, x'0304', 2, 400, zeroblob(4096));"
     "INSERT INTO frames VALUES(4, 1, 4000, 44, x'0506', 0, NULL, NULL);"
     "INSERT INTO frames VALUES(5, 2, 4000, 44, x'0506', 0, NULL, NULL);"
     // a frame sent before sent frames left their pages
     "INSERT INTO frames VALUES(6, 1, 5000, 55, zeroblob(70000), 0, NULL, NULL);"
     "DELETE FROM frames WHERE id = 6;"},
    {"layout 4: keys without passwords, and every page the file ever had",
     "CREATE TABLE destinations(id INTEGER PRIMARY KEY, server TEXT NOT NULL UNIQUE);"
     "CREATE TABLE frames(id INTEGER PRIMARY KEY, destination INTEGER NOT NULL, received INTEGER NOT NULL,"
     " digest INTEGER NOT NULL, frame BLOB, state INTEGER NOT NULL, http_status INTEGER, answer BLOB);"
     "CREATE UNIQUE INDEX frames_by_key ON frames(destination, received, digest);"
     "CREATE INDEX frames_by_state ON frames(destination, state, id);"
     "PRAGMA user_version = 4;",
     "INSERT INTO destinations VALUES(1, 'https://db.example:443/api/telemetry/');"
     "INSERT INTO frames VALUES(1, 1, 1000, 11, NULL, 1, NULL, NULL);"
     "INSERT INTO frames VALUES(2, 1, 2000, 22, x'0102', 0, NULL, NULL);"
     "INSERT INTO frames VALUES(3, 1, 3000, 33, x'0304', 2, 400, zeroblob(4096));"
     "INSERT INTO frames VALUES(4, 1, 4000, 44, x'0506', 0, NULL, NULL);"
     "INSERT INTO frames VALUES(6, 1, 5000, 55, zeroblob(70000), 0, NULL, NULL);"
     "DELETE FROM frames WHERE id = 6;"},
};

TEST(Outbox, CarriesEveryEarlierLayoutForward)
{
    for (const EarlierLayout& layout : kEarlierLayouts) {
        SCOPED_TRACE(layout.name);
        TempFolder folder;
        const std::string path = folder.file("outbox.sqlite");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, layout.schema, nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, layout.rows, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        const std::uint64_t bytesBefore = testing_support::outboxBytes(path);
        for (int open = 0; open < 2; ++open) { // carried once, then taken as it is
            const auto outbox = openOutbox(path);
            ASSERT_TRUE(outbox);
            EXPECT_EQ(*outbox->counts(), (OutboxCounts{1, 2, 1}));
            EXPECT_EQ(outbox->nextWaiting()->frame, (SharedFrame{{0x01, 0x02}, 2000})) << "oldest first";
            const std::vector<RefusedFrame> refused = outbox->refused(10);
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].httpStatus, 400);
            EXPECT_EQ(refused[0].answer.size(), kMaxKeptAnswerSize);
            EXPECT_EQ(outbox->notice().find("was compacted once") != std::string::npos, open == 0)
                << outbox->notice();
        }
        EXPECT_EQ(bytesOfOutbox(path).find("k1a"), std::string::npos) << "no user or password is kept";
        // The free pages of the earlier layout left with the compaction, and
        // those freed from now on can leave too.
        EXPECT_EQ(testing_support::outboxQuery(path, "PRAGMA auto_vacuum"), "2");
        EXPECT_LT(testing_support::outboxBytes(path), bytesBefore - 40000);
        // Its sent frame counts as sent the day the outbox was carried forward.
        const auto outbox = openOutbox(path);
        const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
        EXPECT_EQ(outbox->forgetSent(today, 10), 0u);
        EXPECT_EQ(outbox->forgetSent(today + std::chrono::days(1), 10), 1u);
        EXPECT_EQ(*outbox->counts(), (OutboxCounts{0, 2, 1}));
    }
}

TEST(Outbox, ForgetsSentFramesOnlyPastTheirDayAndGivesTheirSpaceBack)
{
    TempFolder folder;
    const std::string path = folder.file("outbox.sqlite");
    const auto outbox = openOutbox(path);
    const std::vector<SharedFrame> frames = testing_support::shareLog(3000).frames;
    ASSERT_EQ(outbox->queue(frames)->queued, 3000u);
    const std::uint64_t waitingBytes = testing_support::outboxBytes(path);
    std::vector<std::int64_t> ids;
    for (const WaitingFrame& waiting : outbox->waiting(3000))
        ids.push_back(waiting.id);
    // One waits still, one is set aside: neither is ever forgotten.
    ASSERT_TRUE(outbox->markRefused(ids.back(), 400, "no"));
    ids.pop_back();
    ids.pop_back();
    ASSERT_TRUE(outbox->markSent(ids));
    EXPECT_EQ(outbox->giveSpaceBack(100000), 0u);
    const std::uint64_t sentBytes = testing_support::outboxBytes(path);
    EXPECT_LT(sentBytes, waitingBytes / 2) << "a sent frame keeps its time and digest alone";

    // Within its days a sent frame is known: nothing is queued twice.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    EXPECT_EQ(outbox->forgetSent(today - std::chrono::days(30), 1000), 0u);
    EXPECT_EQ(outbox->queue(frames)->alreadySent, 2998u);

    // Past them, it goes, a step at a time, and so does its space.
    const auto tomorrow = today + std::chrono::days(1);
    EXPECT_EQ(outbox->forgetSent(tomorrow, 2000), 2000u);
    EXPECT_EQ(outbox->forgetSent(tomorrow, 2000), 998u);
    EXPECT_EQ(outbox->forgetSent(tomorrow, 2000), 0u);
    EXPECT_EQ(*outbox->counts(), (OutboxCounts{0, 1, 1}));
    std::optional<std::uint64_t> free;
    for (int step = 0; step < 100 && free != 0u; ++step)
        free = outbox->giveSpaceBack(10);
    EXPECT_EQ(free, 0u);
    EXPECT_TRUE(outbox->truncateJournal());
    EXPECT_LE(testing_support::outboxBytes(path), 16u * 4096) << "from " << sentBytes;
    EXPECT_EQ(testing_support::outboxFileBytes(path), testing_support::outboxBytes(path));
    EXPECT_EQ(testing_support::outboxQuery(path, "PRAGMA integrity_check"), "ok");

    // A frame forgotten is a frame met anew.
    const QueueResult again = *outbox->queue(frames);
    EXPECT_EQ(again.queued, 2998u);
    EXPECT_EQ(again.alreadyWaiting + again.alreadyRefused, 2u);
}

TEST(Outbox, ReopenTakesTheFileNowAtThePathAndCountsWhatWasLeft)
{
    enum class Move { DeleteAll, DeleteTheDatabaseAlone, Replace };
    const struct {
        const char* name;
        Move move;
        OutboxCounts found; ///< in the file at the path
    } cases[] = {
        {"deleted with its journal", Move::DeleteAll, {0, 0, 0}},
        // The journal left beside it holds frames of the old file that the new
        // one must not read as its own.
        {"deleted, its journal left", Move::DeleteTheDatabaseAlone, {0, 0, 0}},
        {"replaced by another outbox", Move::Replace, {0, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("outbox.sqlite");
        const std::vector<SharedFrame> frames = testing_support::shareLog(12).frames;
        const auto outbox = openOutbox(path);
        ASSERT_EQ(outbox->queue(std::span(frames).first(4))->queued, 4u);
        ASSERT_TRUE(outbox->markSent(outbox->nextWaiting()->id));
        ASSERT_TRUE(outbox->markRefused(outbox->nextWaiting()->id, 400, "no"));
        const auto other = openOutbox(path); // another program's, which stays open
        ASSERT_TRUE(other->counts());
        EXPECT_FALSE(outbox->hasMoved());

        switch (c.move) {
        case Move::DeleteAll: testing_support::deleteOutbox(path); break;
        case Move::DeleteTheDatabaseAlone: std::filesystem::remove(path); break;
        case Move::Replace:
            openOutbox(folder.file("backup.sqlite"))->queue(std::span(frames).subspan(4, 2));
            std::filesystem::rename(folder.file("backup.sqlite"), path);
            break;
        }
        ASSERT_TRUE(outbox->hasMoved());
        EXPECT_EQ(outbox->reopen(), 3u) << "two waited, one was set aside";
        EXPECT_FALSE(outbox->hasMoved());
        EXPECT_EQ(*outbox->counts(), c.found);
        ASSERT_EQ(outbox->queue(std::span(frames).subspan(6))->queued, 6u);
        EXPECT_EQ(*openOutbox(path)->counts(), (OutboxCounts{0, c.found.waiting + 6, 0}));

        EXPECT_EQ(other->reopen(), 3u) << "each connection counts the file it left";
        EXPECT_EQ(*other->counts(), (OutboxCounts{0, c.found.waiting + 6, 0}));
        EXPECT_EQ(testing_support::outboxQuery(path, "PRAGMA integrity_check"), "ok");
    }
}

TEST(Outbox, RecordsWaitingUnderAKeyWithAPasswordJoinTheKeyWithout)
{
    TempFolder folder;
    const std::string path = folder.file("outbox.sqlite");
    const std::string key = "influx http://influx.example/write?db=veltra&precision=ns";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, kEarlierLayouts[2].schema, nullptr, nullptr, nullptr), SQLITE_OK);
    // Under the old password: one waiting, one sent, one sent that waits under
    // the key without it too, one that waits under both.
    const std::string rows = "INSERT INTO destinations VALUES(1,"
                             " 'influx http://ana:0ld-s3cret@influx.example/write?db=veltra&precision=ns');"
                             "INSERT INTO destinations VALUES(2, '" + key + "');"
                             "INSERT INTO frames VALUES(1, 1, 1000, 11, x'01', 0, NULL, NULL);"
                             "INSERT INTO frames VALUES(2, 1, 2000, 22, NULL, 1, NULL, NULL);"
                             "INSERT INTO frames VALUES(3, 1, 3000, 33, NULL, 1, NULL, NULL);"
                             "INSERT INTO frames VALUES(4, 1, 4000, 44, x'04', 0, NULL, NULL);"
                             "INSERT INTO frames VALUES(5, 2, 3000, 33, x'03', 0, NULL, NULL);"
                             "INSERT INTO frames VALUES(6, 2, 4000, 44, x'04', 0, NULL, NULL);";
    EXPECT_EQ(sqlite3_exec(db, rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    std::string error;
    const auto everyServer = Outbox::openForEveryServer(path, error);
    ASSERT_TRUE(everyServer) << error;
    EXPECT_EQ(*everyServer->counts(), (OutboxCounts{2, 2, 0})) << "each record once";
    const auto outbox = Outbox::openDestination(path, key, error);
    ASSERT_TRUE(outbox) << error;
    EXPECT_EQ(*outbox->counts(), (OutboxCounts{2, 2, 0}));
    EXPECT_EQ(outbox->nextWaiting()->frame, (SharedFrame{{0x01}, 1000}));
    const std::string stored = bytesOfOutbox(path);
    for (const char* secret : {"0ld-s3cret", "http://ana"})
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
}

// A statement that fails while a key joins the one without its password (a
// failing disk, here a trigger) leaves the file as it was, to be carried
// forward at the next open: not a key with its password under the new layout.
TEST(Outbox, AKeyThatCannotJoinLeavesTheOutboxAsItWas)
{
    TempFolder folder;
    const std::string path = folder.file("outbox.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, kEarlierLayouts[2].schema, nullptr, nullptr, nullptr), SQLITE_OK);
    const char* rows = "INSERT INTO destinations VALUES(1, 'influx http://ana:s3cret@influx.example/write?db=a');"
                       "INSERT INTO destinations VALUES(2, 'influx http://ana:s3cret@influx.example/write?db=b');"
                       "INSERT INTO frames VALUES(1, 1, 1000, 11, x'01', 0, NULL, NULL);"
                       "INSERT INTO frames VALUES(2, 2, 2000, 22, x'02', 0, NULL, NULL);"
                       "CREATE TRIGGER kept BEFORE DELETE ON destinations WHEN old.id = 1"
                       " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;";
    EXPECT_EQ(sqlite3_exec(db, rows, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    std::string error;
    EXPECT_FALSE(Outbox::openForEveryServer(path, error));
    EXPECT_NE(error.find("cannot carry the outbox forward"), std::string::npos) << error;
    EXPECT_EQ(testing_support::outboxQuery(path, "PRAGMA user_version"), "3");
    EXPECT_EQ(testing_support::outboxQuery(path, "SELECT group_concat(id) FROM destinations"), "1,2");
}

TEST(Outbox, ConnectionsOpeningANewOutboxAtOnceAllGetIt)
{
    // The window's sender and a live pass's writer open a new outbox at once
    // on a first start; neither may be refused.
    TempFolder folder;
    for (int round = 0; round < 50; ++round) {
        const std::string path = folder.file("outbox" + std::to_string(round) + ".sqlite");
        std::vector<std::string> errors(8);
        {
            std::vector<std::jthread> openers;
            for (std::string& error : errors)
                openers.emplace_back([&] {
                    if (Outbox::open(path, kUrl, error))
                        error = "opened";
                });
        }
        for (const std::string& error : errors)
            EXPECT_EQ(error, "opened") << "round " << round;
    }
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
    const FrameDestination destination(station);
    PrintingQueue printer(destination, printed);
    ShareSink sink(printer, nullptr, 10);
    decodeLogFile(log, sink);
    sink.flush();
    EXPECT_EQ(sink.counts().queue.queued, 25u);
    EXPECT_EQ(sink.counts().withoutTime, 4u);

    std::string expected;
    for (const SharedFrame& frame : made.frames)
        expected += "POST http://127.0.0.1:1/s?key=...\n" + formBody(station, frame) + "\n\n";
    EXPECT_EQ(printed.str(), expected);
}

} // namespace
} // namespace veltra::share
