#pragma once

// The durable outbox: every frame to share waits here, in an SQLite database,
// until a destination's server has taken it. A frame is committed before anyone is told it
// is queued, and the same frame with the same time is queued once for each
// server, as long as its sent row is kept (forgetSent()). The outbox stores
// servers, never a user, password or query.

#include "share_request.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace veltra::share {

struct OutboxCounts {
    std::uint64_t sent = 0;
    std::uint64_t waiting = 0;
    std::uint64_t refused = 0;

    bool operator==(const OutboxCounts&) const = default;
};

/// What became of a batch of frames handed to queue().
struct QueueResult {
    std::uint64_t queued = 0;         ///< new, now waiting
    std::uint64_t alreadySent = 0;    ///< met before and taken by a server
    std::uint64_t alreadyWaiting = 0; ///< met before, still waiting
    std::uint64_t alreadyRefused = 0; ///< met before and set aside

    QueueResult& operator+=(const QueueResult& other);
};

struct WaitingFrame {
    std::int64_t id = 0;
    SharedFrame frame;
};

/// The most of a refused frame's answer that is kept: the first lines say why.
inline constexpr std::size_t kMaxKeptAnswerSize = 4096;

struct RefusedFrame {
    std::int64_t id = 0;
    SharedFrame frame;
    long httpStatus = 0;
    std::string answer; ///< as the server sent it, at most kMaxKeptAnswerSize bytes
    std::string server; ///< where it was refused: destinationOf() its URL
};

/// One connection to the outbox, for the frames of the server of one submit
/// URL. Several may be open at once, in one process or more: one that queues
/// and one that sends, say. Each is used by one thread.
class Outbox {
public:
    /// Opens the outbox at @p path for the frames to the server of @p url (see
    /// destinationOf()), creating it and its folder readable by the user only,
    /// and carrying an outbox of an earlier layout forward; nothing, and
    /// @p error says why, when it cannot.
    static std::unique_ptr<Outbox> open(const std::string& path, std::string_view url, std::string& error);
    /// Opens the outbox at @p path for the frames of the destination that
    /// @p key names (Destination::key()).
    static std::unique_ptr<Outbox> openDestination(const std::string& path, const std::string& key,
                                                   std::string& error);
    /// Opens the outbox at @p path for the refused frames of every server,
    /// and their counts all together; queue() and waiting() are not for
    /// such a connection.
    static std::unique_ptr<Outbox> openForEveryServer(const std::string& path, std::string& error);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    /// Queues @p frames in one transaction; nothing when it failed, and then
    /// none of them is queued.
    std::optional<QueueResult> queue(std::span<const SharedFrame> frames);
    std::optional<OutboxCounts> counts();
    /// The first @p limit frames of those waiting, oldest first; error() is
    /// empty after it unless the outbox could not be read.
    std::vector<WaitingFrame> waiting(std::size_t limit);
    /// Whether any frame waits, or nothing when the outbox could not be read:
    /// quick however large the outbox, where counts() reads it through.
    std::optional<bool> hasWaiting();
    /// The frame queued first of those waiting, if any, as waiting() reads it.
    std::optional<WaitingFrame> nextWaiting();
    /// Each in one transaction.
    bool markSent(std::span<const std::int64_t> ids);
    bool markRefused(std::span<const std::int64_t> ids, long httpStatus, std::string_view answer);
    bool markSent(std::int64_t id) { return markSent(std::span(&id, 1)); }
    bool markRefused(std::int64_t id, long httpStatus, std::string_view answer)
    {
        return markRefused(std::span(&id, 1), httpStatus, answer);
    }
    /// The first @p limit frames set aside after the one of id @p afterId, oldest first.
    std::vector<RefusedFrame> refused(std::size_t limit, std::int64_t afterId = 0);
    /// Queues refused frames again, or forgets them (they are not sent, and
    /// will not be queued again either).
    bool retryRefused(std::span<const std::int64_t> ids);
    bool dropRefused(std::span<const std::int64_t> ids);

    /// Whether the file was deleted, renamed or replaced since it was opened:
    /// what is written now goes nowhere that another program looks.
    bool hasMoved();
    /// Opens the file now at the outbox's path in place of the one this
    /// connection used (see hasMoved()), making it anew when there is none.
    /// Returns how many frames of the connection's destination waited or were
    /// set aside in the one left: they are lost with it. Nothing when the file
    /// at the path cannot be opened (error() says why): the connection stays
    /// on the one left, and is to be reopened again.
    std::optional<std::uint64_t> reopen();

    /// Forgets at most @p limit frames of every destination that were sent or
    /// dropped on a day (UTC) before @p day: a frame met again after that is
    /// queued again. How many it forgot, or nothing when it failed.
    std::optional<std::uint64_t> forgetSent(std::chrono::sys_days day, std::size_t limit);
    /// Gives at most @p pages of the file's free pages back to the file
    /// system, when more than @p slack are free. How many free pages are
    /// left, or nothing when it failed.
    std::optional<std::uint64_t> giveSpaceBack(std::size_t pages, std::size_t slack = 0);
    /// Cuts the journal back to nothing, unless another program reads from
    /// it now: after a large deletion, whose pages it still holds.
    bool truncateJournal();
    /// What the open did once that the user should hear of (the file
    /// compacted when it was carried forward); empty most of the time.
    const std::string& notice() const { return m_notice; }

    /// Why the last call failed.
    const std::string& error() const { return m_error; }

private:
    /// The identity of a file: device and inode.
    struct FileId {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileId&) const = default;
    };

    Outbox(sqlite3* db, std::string path, std::string server);
    static std::optional<FileId> fileIdOf(const std::string& path);
    bool execute(const char* sql);
    static std::unique_ptr<Outbox> openAt(const std::string& path, const std::string& server, std::string& error);
    bool carryForward(const std::string& server);
    bool carryFirstLayout(const std::string& server);
    bool carrySecondLayout();
    bool joinKeysWithUserInfo();
    bool addSentDays();
    void compactOnce();
    std::optional<std::int64_t> pragma(const char* sql);
    void close();
    bool findDestination(std::string_view server);
    bool fail(const char* what);
    /// Commits the transaction when @p ok, else (or when that fails) rolls it back.
    bool commit(bool ok, const char* what);
    bool setStates(std::span<const std::int64_t> ids, int from, int to, bool forget);
    bool keepKeysOnly(std::span<const std::int64_t> ids, int from, int to);

    sqlite3* m_db;
    std::string m_path;
    std::string m_server; ///< empty: every server
    std::int64_t m_destination = 0; ///< 0: every server
    /// The journal files that were the connection's when it opened: those at
    /// the path are left by this file's connections only when it goes.
    std::optional<FileId> m_journals[2];
    std::string m_error;
    std::string m_notice;
};

} // namespace veltra::share
