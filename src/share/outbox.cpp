#include "outbox.h"

#include "shown_url.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltra::share {

namespace {

// A frame's state in the outbox. A sent or dropped frame keeps only its time
// and digest, by which it is known again.
enum State : int { kWaiting = 0, kSent = 1, kRefused = 2, kDropped = 3 };

// The outbox's layouts, and how an older one is carried forward on open:
//  1. frames(received, digest, ...), all for one server;
//  2. destinations(url): the whole submit URL, password and query included;
//  3. destinations(server): the server alone (destinationOf()), so that no
//     secret is stored and a new password keeps the frames waiting; an answer
//     kept at most kMaxKeptAnswerSize. PRAGMA user_version says 3.
//  4. the same tables; an InfluxDB key no longer holds the user and password
//     of its URL, so a key that does joins the one without them. PRAGMA
//     user_version says 4.
// Frames are kept per server: a frame sent to one is still to be sent to another.
constexpr int kLayout = 4;
// How long a connection waits for another program's transaction.
constexpr std::chrono::milliseconds kBusyWait{10000};
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS destinations(id INTEGER PRIMARY KEY, server TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS frames("
    " id INTEGER PRIMARY KEY,"
    " destination INTEGER NOT NULL,"
    " received INTEGER NOT NULL,"
    " digest INTEGER NOT NULL,"
    " frame BLOB,"
    " state INTEGER NOT NULL,"
    " http_status INTEGER,"
    " answer BLOB);"
    "CREATE UNIQUE INDEX IF NOT EXISTS frames_by_key ON frames(destination, received, digest);"
    "CREATE INDEX IF NOT EXISTS frames_by_state ON frames(destination, state, id);";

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
    return {};
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_ok = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_ok; }
    Statement& bind(int index, std::int64_t value)
    {
        m_ok = m_ok && sqlite3_bind_int64(m_statement, index, value) == SQLITE_OK;
        return *this;
    }
    Statement& bindText(int index, std::string_view text)
    {
        m_ok = m_ok && sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) ==
                           SQLITE_OK;
        return *this;
    }
    Statement& bindBlob(int index, const void* data, std::size_t size)
    {
        m_ok = m_ok && sqlite3_bind_blob64(m_statement, index, data, size, SQLITE_STATIC) == SQLITE_OK;
        return *this;
    }
    /// SQLITE_ROW, SQLITE_DONE, or an error.
    int step() { return m_ok ? sqlite3_step(m_statement) : SQLITE_ERROR; }
    void reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    std::string_view text(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
        return data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                    : std::string_view();
    }
    std::vector<std::uint8_t> bytes(int column) const
    {
        const std::string_view data = text(column);
        return {data.begin(), data.end()};
    }

private:
    sqlite3_stmt* m_statement = nullptr;
    bool m_ok = false;
};

// Runs @p sql once for each of @p ids, bound by @p bind; false at the first failure.
template <typename Bind>
bool updateEach(sqlite3* db, const char* sql, std::span<const std::int64_t> ids, Bind bind)
{
    Statement update(db, sql);
    bool ok = update.ok();
    for (const std::int64_t id : ids) {
        ok = ok && bind(update, id).step() == SQLITE_DONE;
        update.reset();
    }
    return ok;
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
        std::unique_ptr<Outbox> outbox(new Outbox(db));
        sqlite3_busy_timeout(db, static_cast<int>(kBusyWait.count()));
        // WAL with a sync at every commit: a frame said to be queued survives a
        // crash and a power cut.
        if (outbox->execute("PRAGMA journal_mode=WAL") && outbox->execute("PRAGMA synchronous=FULL") &&
            outbox->carryForward(server) && (server.empty() || outbox->findDestination(server)))
            return outbox;
        error = path + ": " + outbox->error();
        const int code = sqlite3_errcode(db);
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        outbox.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// @p server: the one a connection is for, which a first layout's frames are
// taken to be for; empty for a connection to every server.
bool Outbox::carryForward(const std::string& server)
{
    if (!execute("BEGIN IMMEDIATE"))
        return false;
    // Each statement is done with before the schema changes: a pending one would lock it.
    auto found = [this](const char* sql) {
        Statement select(m_db, sql);
        return select.step() == SQLITE_ROW;
    };
    const std::int64_t layout = [this] {
        Statement version(m_db, "PRAGMA user_version");
        return version.step() == SQLITE_ROW ? version.integer(0) : -1;
    }();
    if (layout == kLayout)
        return commit(true, "cannot read the outbox");
    if (layout > kLayout) {
        m_error = "made by a newer version of the program (layout " + std::to_string(layout) + ")";
        execute("ROLLBACK");
        return false;
    }
    bool ok = layout == 0 || layout == 3;
    const bool fresh = !found("SELECT 1 FROM sqlite_master WHERE name = 'frames'");
    // What an earlier layout kept (passwords in URLs, long answers) must not
    // stay behind in free pages.
    ok = ok && (fresh || execute("PRAGMA secure_delete = ON"));
    if (fresh) {
        ok = ok && execute(kSchema); // a new outbox
    } else if (layout == 3) {
        // Only its keys change, below.
    } else if (!found("SELECT 1 FROM pragma_table_info('frames') WHERE name = 'destination'")) {
        // Layout 1: every frame was for the one server there was; the server
        // given now is the best that is known of it.
        if (server.empty()) {
            m_error = "made by an older version of the program; share once (--share) to carry it forward";
            execute("ROLLBACK");
            return false;
        }
        ok = ok && execute("ALTER TABLE frames RENAME TO old_frames; DROP INDEX frames_by_key;"
                           "DROP INDEX frames_by_state;") &&
             execute(kSchema) && findDestination(server);
        if (ok) {
            Statement copy(m_db, "INSERT INTO frames SELECT id, ?, received, digest, frame, state, http_status,"
                                 " substr(answer, 1, ?) FROM old_frames");
            ok = copy.bind(1, m_destination).bind(2, kMaxKeptAnswerSize).step() == SQLITE_DONE;
        }
        ok = ok && execute("DROP TABLE old_frames");
    } else {
        // Layout 2: URLs become their servers. URLs of one server (another
        // password, say) become one destination, and a frame sent under any of
        // them counts as sent.
        ok = ok && execute("ALTER TABLE frames RENAME TO old_frames; ALTER TABLE destinations RENAME TO old_destinations;"
                           "DROP INDEX frames_by_key; DROP INDEX frames_by_state;"
                           "CREATE TEMP TABLE destination_map(old INTEGER PRIMARY KEY, new INTEGER NOT NULL);") &&
             execute(kSchema);
        if (ok) {
            Statement urls(m_db, "SELECT id, url FROM old_destinations");
            Statement map(m_db, "INSERT INTO destination_map VALUES(?, ?)");
            int step = SQLITE_ERROR;
            while (ok && (step = urls.step()) == SQLITE_ROW) {
                const std::string urlServer = destinationOf(urls.text(1));
                ok = findDestination(urlServer.empty() ? "(no valid URL)" : urlServer) &&
                     map.bind(1, urls.integer(0)).bind(2, m_destination).step() == SQLITE_DONE;
                map.reset();
            }
            ok = ok && step == SQLITE_DONE;
        }
        if (ok) {
            Statement copy(m_db, "INSERT OR IGNORE INTO frames SELECT f.id, m.new, f.received, f.digest, f.frame,"
                                 " f.state, f.http_status, substr(f.answer, 1, ?) FROM old_frames f"
                                 " JOIN destination_map m ON m.old = f.destination"
                                 " ORDER BY CASE f.state WHEN 1 THEN 0 WHEN 3 THEN 1 WHEN 2 THEN 2 ELSE 3 END, f.id");
            ok = copy.bind(1, kMaxKeptAnswerSize).step() == SQLITE_DONE;
        }
        ok = ok && execute("DROP TABLE old_frames; DROP TABLE old_destinations; DROP TABLE destination_map;");
    }
    if (ok && !fresh) {
        // Layout 4: a key with a user and password joins the key without them.
        // A frame that either sent or dropped counts as such; what is left
        // under the old key then is the same frame twice, and goes with it.
        std::vector<std::pair<std::int64_t, std::string>> withUserInfo;
        {
            Statement keys(m_db, "SELECT id, server FROM destinations");
            while (keys.step() == SQLITE_ROW)
                if (const std::string key(keys.text(1)); keyWithoutUserInfo(key) != key)
                    withUserInfo.emplace_back(keys.integer(0), key);
        }
        for (const auto& [old, key] : withUserInfo) {
            ok = findDestination(keyWithoutUserInfo(key));
            if (!ok)
                break;
            Statement settled(
                m_db, "UPDATE frames SET state = (SELECT o.state FROM frames o WHERE o.destination = ?1"
                      " AND o.received = frames.received AND o.digest = frames.digest), frame = NULL,"
                      " http_status = NULL, answer = NULL WHERE destination = ?2 AND state IN (0, 2)"
                      " AND EXISTS (SELECT 1 FROM frames o WHERE o.destination = ?1"
                      " AND o.received = frames.received AND o.digest = frames.digest"
                      " AND o.state IN (1, 3))");
            Statement moved(m_db, "UPDATE OR IGNORE frames SET destination = ?2 WHERE destination = ?1");
            Statement twice(m_db, "DELETE FROM frames WHERE destination = ?1");
            Statement gone(m_db, "DELETE FROM destinations WHERE id = ?1");
            ok = settled.bind(1, old).bind(2, m_destination).step() == SQLITE_DONE &&
                 moved.bind(1, old).bind(2, m_destination).step() == SQLITE_DONE &&
                 twice.bind(1, old).step() == SQLITE_DONE && gone.bind(1, old).step() == SQLITE_DONE;
        }
        m_destination = 0; // the connection's own is found after this
    }
    ok = ok && execute(("PRAGMA user_version = " + std::to_string(kLayout)).c_str());
    if (!commit(ok, "cannot carry the outbox forward"))
        return false;
    // The pages of the old layout leave the database file too.
    return fresh || (execute("PRAGMA secure_delete = OFF") && execute("PRAGMA wal_checkpoint(TRUNCATE)"));
}

Outbox::~Outbox()
{
    sqlite3_close(m_db);
}

bool Outbox::hasMoved()
{
    int moved = 0;
    return sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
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
    const bool ok = updateEach(m_db, "UPDATE frames SET state = 1, frame = NULL WHERE id = ?", ids,
                               [](Statement& update, std::int64_t id) -> Statement& { return update.bind(1, id); });
    return commit(ok, "cannot mark frames sent");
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
    const bool ok = updateEach(m_db,
                               forget ? "UPDATE frames SET state = ?, frame = NULL, answer = NULL WHERE id = ? AND state = ?"
                                      : "UPDATE frames SET state = ?, http_status = NULL, answer = NULL "
                                        "WHERE id = ? AND state = ?",
                               ids, [&](Statement& update, std::int64_t id) -> Statement& {
                                   return update.bind(1, to).bind(2, id).bind(3, from);
                               });
    return commit(ok, "cannot change the outbox");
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
