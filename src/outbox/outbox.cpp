#include "outbox.h"

#include "outbox_sql.h"

#include "sharing/shown_url.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltra::share {

namespace {

// A frame's state in the outbox. A sent or dropped frame keeps only its time
// and digest, by which it is known again.
enum State : int { kWaiting = 0, kSent = 1, kRefused = 2, kDropped = 3 };

// How long a connection waits for another program's transaction.
constexpr std::chrono::milliseconds kBusyWait{10000};
// How long truncating the journal waits for the readers of another program:
// it is tried again at the next occasion.
constexpr std::chrono::milliseconds kJournalTruncateWait{200};
// The journal is cut back to this size after a large transaction (a compaction,
// a backfill's batch) once its pages are in the database.
constexpr const char* kJournalSizeLimit = "PRAGMA journal_size_limit = 4194304";
// The files that SQLite keeps beside the database: the write-ahead log and its index.
constexpr const char* kJournalSuffixes[] = {"-wal", "-shm"};

// Creates the folders of @p path that are missing readable by the user only,
// and makes the program's own data folder so when it was made without care
// (by an older version, or for the recordings).
std::string makePrivateFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return {};
    const std::string folder = path.substr(0, slash);
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot create " + part + ": " + std::strerror(errno);
        if (at == std::string::npos)
            break;
    }
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return folder + " is no folder";
    if ((status.st_mode & 077) != 0 && status.st_uid == ::getuid() && folder.ends_with("/veltra-decoder"))
        ::chmod(folder.c_str(), 0700);
    return {};
}

// Closing any descriptor of a file drops every POSIX lock that the process
// holds on it, SQLite's included. The outbox's file is created with a
// descriptor of its own (to be the user's alone from the start) only when it
// is not there yet, so that no connection of this process can have it open;
// and every open of this process passes here first, so that none opens it
// between that creation and its close.
std::mutex g_creating;

std::string createIfMissing(const std::string& path)
{
    const std::lock_guard creating(g_creating);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == EEXIST ? std::string() : "cannot create " + path + ": " + std::strerror(errno);
    ::close(fd);
    // Journal files beside a new database are those of one deleted: SQLite
    // would read that one's pages into this one.
    for (const char* suffix : kJournalSuffixes)
        ::unlink((path + suffix).c_str());
    return {};
}

} // namespace

QueueResult& QueueResult::operator+=(const QueueResult& other)
{
    queued += other.queued;
    alreadySent += other.alreadySent;
    alreadyWaiting += other.alreadyWaiting;
    alreadyRefused += other.alreadyRefused;
    return *this;
}

std::unique_ptr<Outbox> Outbox::open(const std::string& path, std::string_view url, std::string& error)
{
    const std::string server = destinationOf(url);
    if (server.empty()) {
        error = shownUrl(url) + " is no valid URL";
        return nullptr;
    }
    return openAt(path, server, error);
}

std::unique_ptr<Outbox> Outbox::openDestination(const std::string& path, const std::string& key, std::string& error)
{
    return openAt(path, key, error);
}

std::unique_ptr<Outbox> Outbox::openForEveryServer(const std::string& path, std::string& error)
{
    return openAt(path, {}, error);
}

std::unique_ptr<Outbox> Outbox::openAt(const std::string& path, const std::string& server, std::string& error)
{
    error = makePrivateFolder(path);
    if (!error.empty())
        return nullptr;
    // Created here, not by SQLite, so that it is the user's alone from the
    // start; its journal files take the same rights.
    error = createIfMissing(path);
    if (!error.empty())
        return nullptr;
    // The connection that comes first makes a new outbox WAL and gives it its
    // tables. Another one opening it in that moment may be told "locked" at
    // once, where SQLite will not wait for fear of a deadlock: it starts again.
    const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
    for (;;) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                            nullptr) != SQLITE_OK) {
            error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
            sqlite3_close(db);
            return nullptr;
        }
        std::unique_ptr<Outbox> outbox(new Outbox(db, path, server));
        sqlite3_busy_timeout(db, static_cast<int>(kBusyWait.count()));
        // WAL with a sync at every commit: a frame said to be queued survives a
        // crash and a power cut. A new file gives its free pages back from the
        // start: that is settled before WAL writes its first page.
        if (outbox->execute("PRAGMA auto_vacuum = INCREMENTAL") &&
            outbox->execute("PRAGMA journal_mode=WAL") && outbox->execute("PRAGMA synchronous=FULL") &&
            outbox->execute(kJournalSizeLimit) && outbox->carryForward(server) &&
            (server.empty() || outbox->findDestination(server))) {
            for (std::size_t i = 0; i < std::size(kJournalSuffixes); ++i)
                outbox->m_journals[i] = fileIdOf(path + kJournalSuffixes[i]);
            return outbox;
        }
        error = path + ": " + outbox->error();
        const int code = sqlite3_errcode(db);
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        outbox.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<std::int64_t> Outbox::pragma(const char* sql)
{
    Statement select(m_db, sql);
    if (select.step() != SQLITE_ROW) {
        fail("cannot read the outbox");
        return std::nullopt;
    }
    return select.integer(0);
}

Outbox::Outbox(sqlite3* db, std::string path, std::string server)
    : m_db(db), m_path(std::move(path)), m_server(std::move(server))
{
}

Outbox::~Outbox()
{
    close();
}

void Outbox::close()
{
    // The last connection of a file that closes checkpoints its journal and
    // deletes the journal's files by their names; of a file deleted or
    // replaced, those names may be the new file's by now.
    if (hasMoved())
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(m_db);
}

std::optional<Outbox::FileId> Outbox::fileIdOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool Outbox::hasMoved()
{
    int moved = 0;
    return sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
}

std::optional<std::uint64_t> Outbox::reopen()
{
    const std::optional<OutboxCounts> left = counts();
    // A file renamed or kept open elsewhere keeps every commit made to it.
    execute("PRAGMA wal_checkpoint(PASSIVE)");
    {
        // Journal files at the path that are still the ones this connection
        // opened belong to the file left: the new one must not read them.
        // Another connection of this process may be following the same move.
        const std::lock_guard creating(g_creating);
        for (std::size_t i = 0; i < std::size(kJournalSuffixes); ++i)
            if (m_journals[i] && fileIdOf(m_path + kJournalSuffixes[i]) == m_journals[i])
                ::unlink((m_path + kJournalSuffixes[i]).c_str());
    }
    std::string error;
    std::unique_ptr<Outbox> now = openAt(m_path, m_server, error);
    if (!now) {
        m_error = error;
        return std::nullopt;
    }
    std::swap(m_db, now->m_db);
    std::swap(m_destination, now->m_destination);
    std::swap(m_journals, now->m_journals);
    m_notice = now->m_notice;
    m_error.clear();
    return left ? left->waiting + left->refused : 0;
}

bool Outbox::fail(const char* what)
{
    m_error = std::string(what) + ": " + sqlite3_errmsg(m_db);
    return false;
}

bool Outbox::findDestination(std::string_view server)
{
    Statement insert(m_db, "INSERT OR IGNORE INTO destinations(server) VALUES(?)");
    Statement select(m_db, "SELECT id FROM destinations WHERE server = ?");
    if (insert.bindText(1, server).step() != SQLITE_DONE || select.bindText(1, server).step() != SQLITE_ROW)
        return fail("cannot read the outbox");
    m_destination = select.integer(0);
    return true;
}

bool Outbox::commit(bool ok, const char* what)
{
    if (ok && execute("COMMIT"))
        return true;
    fail(what);
    const std::string error = m_error;
    execute("ROLLBACK");
    m_error = error;
    return false;
}

bool Outbox::execute(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    m_error = message ? message : sqlite3_errmsg(m_db);
    sqlite3_free(message);
    return false;
}

std::optional<QueueResult> Outbox::queue(std::span<const SharedFrame> frames)
{
    if (!execute("BEGIN IMMEDIATE"))
        return std::nullopt;
    Statement insert(m_db, "INSERT OR IGNORE INTO frames(destination, received, digest, frame, state) "
                           "VALUES(?, ?, ?, ?, 0)");
    Statement known(m_db, "SELECT state FROM frames WHERE destination = ? AND received = ? AND digest = ?");
    QueueResult result;
    bool ok = insert.ok() && known.ok();
    for (const SharedFrame& frame : frames) {
        if (!ok)
            break;
        const auto received = static_cast<std::int64_t>(frame.receivedMs);
        const auto digest = static_cast<std::int64_t>(frameDigest(frame.bytes));
        insert.bind(1, m_destination).bind(2, received).bind(3, digest).bindBlob(4, frame.bytes.data(), frame.bytes.size());
        ok = insert.step() == SQLITE_DONE;
        insert.reset();
        if (ok && sqlite3_changes(m_db) == 1) {
            ++result.queued;
            continue;
        }
        if (!ok)
            break;
        known.bind(1, m_destination).bind(2, received).bind(3, digest);
        ok = known.step() == SQLITE_ROW;
        switch (ok ? known.integer(0) : -1) {
        case kWaiting: ++result.alreadyWaiting; break;
        case kRefused: ++result.alreadyRefused; break;
        default: ++result.alreadySent; break; // a dropped frame counts as dealt with
        }
        known.reset();
    }
    if (!commit(ok, "cannot queue frames"))
        return std::nullopt;
    return result;
}

std::optional<OutboxCounts> Outbox::counts()
{
    // A destination's count reads its part of an index; every destination's, the whole table.
    Statement select(m_db, m_destination != 0 ? "SELECT state, count(*) FROM frames WHERE destination = ? GROUP BY state"
                                              : "SELECT state, count(*) FROM frames GROUP BY state");
    if (m_destination != 0)
        select.bind(1, m_destination);
    OutboxCounts counts;
    int step = SQLITE_ERROR;
    while ((step = select.step()) == SQLITE_ROW) {
        const auto count = static_cast<std::uint64_t>(select.integer(1));
        switch (select.integer(0)) {
        case kWaiting: counts.waiting = count; break;
        case kSent: counts.sent = count; break;
        case kRefused: counts.refused = count; break;
        default: break;
        }
    }
    if (step != SQLITE_DONE) {
        fail("cannot count frames");
        return std::nullopt;
    }
    return counts;
}

std::vector<WaitingFrame> Outbox::waiting(std::size_t limit)
{
    m_error.clear();
    Statement select(m_db, "SELECT id, received, frame FROM frames WHERE destination = ? AND state = 0"
                           " ORDER BY id LIMIT ?");
    select.bind(1, m_destination).bind(2, static_cast<std::int64_t>(limit));
    std::vector<WaitingFrame> frames;
    int step = SQLITE_ERROR;
    while ((step = select.step()) == SQLITE_ROW)
        frames.push_back(
            {select.integer(0), {select.bytes(2), static_cast<std::uint64_t>(select.integer(1))}});
    if (step != SQLITE_DONE)
        fail("cannot read the outbox");
    return frames;
}

std::optional<bool> Outbox::hasWaiting()
{
    Statement select(m_db, "SELECT 1 FROM frames WHERE destination = ? AND state = 0 LIMIT 1");
    const int step = select.bind(1, m_destination).step();
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        fail("cannot read the outbox");
        return std::nullopt;
    }
    return step == SQLITE_ROW;
}

std::optional<WaitingFrame> Outbox::nextWaiting()
{
    std::vector<WaitingFrame> first = waiting(1);
    if (first.empty())
        return std::nullopt;
    return std::move(first.front());
}

bool Outbox::markSent(std::span<const std::int64_t> ids)
{
    if (!execute("BEGIN IMMEDIATE"))
        return false;
    return commit(keepKeysOnly(ids, -1, kSent), "cannot mark frames sent");
}

// A row made smaller in place leaves its page as large as it was: taken
// out, it lets SQLite merge the pages that went half empty, whose space can
// then be given back (giveSpaceBack()), and put back with the next id it
// fills the last page up, and marks the day it was sent or dropped (see
// kLayout in outbox_schema.cpp). @p from < 0: any state.
bool Outbox::keepKeysOnly(std::span<const std::int64_t> ids, int from, int to)
{
    Statement select(m_db, "SELECT destination, received, digest, state FROM frames WHERE id = ?");
    Statement remove(m_db, "DELETE FROM frames WHERE id = ?");
    Statement insert(m_db, "INSERT INTO frames(destination, received, digest, state) VALUES(?, ?, ?, ?)");
    Statement mark(m_db, "INSERT OR IGNORE INTO sent_days VALUES(?, ?)");
    struct Key {
        std::int64_t destination, received, digest;
    };
    std::vector<Key> keys;
    keys.reserve(ids.size());
    bool ok = select.ok() && remove.ok() && insert.ok() && mark.ok();
    for (const std::int64_t id : ids) {
        if (!ok)
            break;
        const int step = select.bind(1, id).step();
        const bool found = step == SQLITE_ROW && (from < 0 || select.integer(3) == from);
        if (found)
            keys.push_back({select.integer(0), select.integer(1), select.integer(2)});
        ok = step == SQLITE_ROW || step == SQLITE_DONE;
        select.reset();
        if (found) {
            ok = ok && remove.bind(1, id).step() == SQLITE_DONE;
            remove.reset();
        }
    }
    for (const Key& key : keys) {
        ok = ok &&
             insert.bind(1, key.destination).bind(2, key.received).bind(3, key.digest).bind(4, to).step() ==
                 SQLITE_DONE;
        insert.reset();
        if (ok && &key == &keys.front())
            ok = mark.bind(1, today()).bind(2, sqlite3_last_insert_rowid(m_db)).step() == SQLITE_DONE;
    }
    return ok;
}

bool Outbox::markRefused(std::span<const std::int64_t> ids, long httpStatus, std::string_view answer)
{
    if (!execute("BEGIN IMMEDIATE"))
        return false;
    const std::string_view kept = answer.substr(0, kMaxKeptAnswerSize);
    const bool ok = updateEach(m_db, "UPDATE frames SET state = 2, http_status = ?, answer = ? WHERE id = ? AND state = 0",
                               ids, [&](Statement& update, std::int64_t id) -> Statement& {
                                   return update.bind(1, httpStatus).bindBlob(2, kept.data(), kept.size()).bind(3, id);
                               });
    return commit(ok, "cannot set frames aside");
}

std::vector<RefusedFrame> Outbox::refused(std::size_t limit, std::int64_t afterId)
{
    m_error.clear();
    Statement select(m_db, "SELECT f.id, f.received, f.frame, f.http_status, f.answer, d.server FROM frames f"
                           " JOIN destinations d ON d.id = f.destination"
                           " WHERE (?1 = 0 OR f.destination = ?1) AND f.state = 2 AND f.id > ?3"
                           " ORDER BY f.id LIMIT ?2");
    select.bind(1, m_destination).bind(2, static_cast<std::int64_t>(limit)).bind(3, afterId);
    std::vector<RefusedFrame> frames;
    int step = SQLITE_ERROR;
    while ((step = select.step()) == SQLITE_ROW)
        frames.push_back({select.integer(0), {select.bytes(2), static_cast<std::uint64_t>(select.integer(1))},
                          static_cast<long>(select.integer(3)), std::string(select.text(4)),
                          std::string(select.text(5))});
    if (step != SQLITE_DONE)
        fail("cannot read the outbox");
    return frames;
}

bool Outbox::setStates(std::span<const std::int64_t> ids, int from, int to, bool forget)
{
    if (!execute("BEGIN IMMEDIATE"))
        return false;
    const bool ok = forget ? keepKeysOnly(ids, from, to)
                           : updateEach(m_db,
                                        "UPDATE frames SET state = ?, http_status = NULL, answer = NULL "
                                        "WHERE id = ? AND state = ?",
                                        ids, [&](Statement& update, std::int64_t id) -> Statement& {
                                            return update.bind(1, to).bind(2, id).bind(3, from);
                                        });
    return commit(ok, "cannot change the outbox");
}

std::optional<std::uint64_t> Outbox::forgetSent(std::chrono::sys_days day, std::size_t limit)
{
    if (!execute("BEGIN IMMEDIATE"))
        return std::nullopt;
    // The frames sent on @p day and after have the ids from the least first_id
    // of those days on (the least: a clock put back marks a day again); when
    // none was sent since, every sent frame is older.
    Statement since(m_db, "SELECT coalesce((SELECT min(first_id) FROM sent_days WHERE day >= ?),"
                          " (SELECT max(id) + 1 FROM frames), 0)");
    // Through frames_by_state, destination by destination.
    Statement forget(m_db, "DELETE FROM frames WHERE id IN (SELECT id FROM frames WHERE destination IN"
                           " (SELECT id FROM destinations) AND state IN (1, 3) AND id < ? LIMIT ?)");
    Statement unmark(m_db, "DELETE FROM sent_days WHERE day < ?");
    const std::int64_t first = day.time_since_epoch().count();
    bool ok = since.bind(1, first).step() == SQLITE_ROW;
    ok = ok &&
         forget.bind(1, since.integer(0)).bind(2, static_cast<std::int64_t>(limit)).step() == SQLITE_DONE;
    const auto forgotten = static_cast<std::uint64_t>(sqlite3_changes(m_db));
    ok = ok && unmark.bind(1, first).step() == SQLITE_DONE;
    if (!commit(ok, "cannot forget sent frames"))
        return std::nullopt;
    return forgotten;
}

std::optional<std::uint64_t> Outbox::giveSpaceBack(std::size_t pages, std::size_t slack)
{
    std::optional<std::int64_t> free = pragma("PRAGMA freelist_count");
    if (free && *free > static_cast<std::int64_t>(slack)) {
        if (!execute(("PRAGMA incremental_vacuum(" + std::to_string(pages) + ")").c_str()))
            return std::nullopt;
        free = pragma("PRAGMA freelist_count");
    }
    if (!free)
        return std::nullopt;
    return static_cast<std::uint64_t>(*free);
}

bool Outbox::truncateJournal()
{
    sqlite3_busy_timeout(m_db, static_cast<int>(kJournalTruncateWait.count()));
    int logged = 0;
    int done = 0;
    const int result = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logged, &done);
    sqlite3_busy_timeout(m_db, static_cast<int>(kBusyWait.count()));
    return result == SQLITE_OK || fail("cannot truncate the journal");
}

bool Outbox::retryRefused(std::span<const std::int64_t> ids)
{
    return setStates(ids, kRefused, kWaiting, false);
}

bool Outbox::dropRefused(std::span<const std::int64_t> ids)
{
    return setStates(ids, kRefused, kDropped, true);
}

} // namespace veltra::share
