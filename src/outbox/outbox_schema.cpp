// The outbox's tables, and how the file of an earlier layout is carried
// forward to them when it is opened.

#include "outbox.h"

#include "outbox_sql.h"

#include "sharing/shown_url.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace veltra::share {

namespace {

// The outbox's layouts, and how an older one is carried forward on open:
//  1. frames(received, digest, ...), all for one server;
//  2. destinations(url): the whole submit URL, password and query included;
//  3. destinations(server): the server alone (destinationOf()), so that no
//     secret is stored and a new password keeps the frames waiting; an answer
//     kept at most kMaxKeptAnswerSize. PRAGMA user_version says 3 and up;
//  4. the same tables; an InfluxDB key no longer holds the user and password
//     of its URL, so a key that does joins the one without them;
//  5. a frame sent or dropped takes the next id, and sent_days(day, first_id)
//     the first of each day: the frames of a day follow its first_id, and
//     are forgotten by it later (forgetSent()). The row taken out of its
//     place leaves a page to be merged, and appended it fills pages up. The
//     file gives its free pages back (auto_vacuum INCREMENTAL), which a file
//     of an earlier layout takes on by being compacted once.
// Frames are kept per server: a frame sent to one is still to be sent to another.
constexpr int kLayout = 5;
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

std::string megabytes(std::int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

} // namespace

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
    bool ok = layout == 0 || layout == 3 || layout == 4;
    const bool fresh = !found("SELECT 1 FROM sqlite_master WHERE name = 'frames'");
    // What an earlier layout kept (passwords in URLs, long answers) must not
    // stay behind in free pages.
    ok = ok && (fresh || execute("PRAGMA secure_delete = ON"));
    if (fresh) {
        ok = ok && execute(kSchema); // a new outbox
    } else if (layout >= 3) {
        // Only what the layouts after it change, below.
    } else if (!found("SELECT 1 FROM pragma_table_info('frames') WHERE name = 'destination'")) {
        // Layout 1: every frame was for the one server there was; the server
        // given now is the best that is known of it.
        if (server.empty()) {
            m_error = "made by an older version of the program; share once (--share) to carry it forward";
            execute("ROLLBACK");
            return false;
        }
        ok = ok && carryFirstLayout(server);
    } else {
        ok = ok && carrySecondLayout();
    }
    if (ok && !fresh && layout < 4) {
        ok = joinKeysWithUserInfo();
        m_destination = 0; // the connection's own is found after this
    }
    ok = ok && addSentDays();
    ok = ok && execute(("PRAGMA user_version = " + std::to_string(kLayout)).c_str());
    if (!commit(ok, "cannot carry the outbox forward"))
        return false;
    // The pages of the old layout leave the database file too.
    if (!fresh && !(execute("PRAGMA secure_delete = OFF") && execute("PRAGMA wal_checkpoint(TRUNCATE)")))
        return false;
    compactOnce();
    return true;
}

// Layout 1, within carryForward()'s transaction: the frames gain the
// destination of @p server.
bool Outbox::carryFirstLayout(const std::string& server)
{
    bool ok = execute("ALTER TABLE frames RENAME TO old_frames; DROP INDEX frames_by_key;"
                      "DROP INDEX frames_by_state;") &&
              execute(kSchema) && findDestination(server);
    if (ok) {
        Statement copy(m_db, "INSERT INTO frames SELECT id, ?, received, digest, frame, state, http_status,"
                             " substr(answer, 1, ?) FROM old_frames");
        ok = copy.bind(1, m_destination).bind(2, kMaxKeptAnswerSize).step() == SQLITE_DONE;
    }
    return ok && execute("DROP TABLE old_frames");
}

// Layout 2, within carryForward()'s transaction: URLs become their servers.
// URLs of one server (another password, say) become one destination, and a
// frame sent under any of them counts as sent.
bool Outbox::carrySecondLayout()
{
    bool ok = execute("ALTER TABLE frames RENAME TO old_frames; ALTER TABLE destinations RENAME TO old_destinations;"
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
    return ok && execute("DROP TABLE old_frames; DROP TABLE old_destinations; DROP TABLE destination_map;");
}

// Layout 4, within carryForward()'s transaction: a key with a user and
// password joins the key without them. A frame that either sent or dropped
// counts as such; what is left under the old key then is the same frame
// twice, and goes with it.
bool Outbox::joinKeysWithUserInfo()
{
    std::vector<std::pair<std::int64_t, std::string>> withUserInfo;
    {
        Statement keys(m_db, "SELECT id, server FROM destinations");
        while (keys.step() == SQLITE_ROW)
            if (const std::string key(keys.text(1)); keyWithoutUserInfo(key) != key)
                withUserInfo.emplace_back(keys.integer(0), key);
    }
    for (const auto& [old, key] : withUserInfo) {
        if (!findDestination(keyWithoutUserInfo(key)))
            return false;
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
        // A key that cannot join fails the whole carrying forward: a later
        // key must not hide it, leaving a password in a file of the new layout.
        if (!(settled.bind(1, old).bind(2, m_destination).step() == SQLITE_DONE &&
              moved.bind(1, old).bind(2, m_destination).step() == SQLITE_DONE &&
              twice.bind(1, old).step() == SQLITE_DONE && gone.bind(1, old).step() == SQLITE_DONE))
            return false;
    }
    return true;
}

// Layout 5, within carryForward()'s transaction: the frames sent before it
// count as sent today, and are forgotten as late as any.
bool Outbox::addSentDays()
{
    if (!execute("CREATE TABLE sent_days(day INTEGER PRIMARY KEY, first_id INTEGER NOT NULL)"))
        return false;
    Statement mark(m_db, "INSERT INTO sent_days VALUES(?, 0)");
    return mark.bind(1, today()).step() == SQLITE_DONE || fail("cannot carry the outbox forward");
}

// A file of an earlier layout keeps every page it ever had: compacted once
// (outside any transaction), it gives free pages back from then on. A large
// one takes a while, once; what it did is said, and a failure leaves the file
// as it was, still of use.
void Outbox::compactOnce()
{
    const std::optional<std::int64_t> mode = pragma("PRAGMA auto_vacuum");
    if (!mode || *mode != 0)
        return;
    auto size = [this] {
        return pragma("PRAGMA page_count").value_or(0) * pragma("PRAGMA page_size").value_or(0);
    };
    const std::int64_t before = size();
    const auto start = std::chrono::steady_clock::now();
    if (!execute("PRAGMA auto_vacuum = INCREMENTAL") || !execute("VACUUM")) {
        m_notice = "cannot compact the outbox " + m_path + ", which keeps its size of " + megabytes(before) +
                   ": " + m_error;
        return;
    }
    // A failed truncation leaves the journal to its size limit.
    execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f s", seconds);
    m_notice = "the outbox " + m_path + " was compacted once, from " + megabytes(before) + " to " +
               megabytes(size()) + " in " + took + ": it gives free space back from now on";
}

} // namespace veltra::share
