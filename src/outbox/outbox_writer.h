#pragma once

// The outbox behind a live pass: frames are queued on a thread of its own, so
// that the decoding never waits on SQLite (another program's transaction, a
// full or failing disk). What the outbox cannot take yet waits in memory and
// is tried again with back-off; an outbox deleted or replaced under the
// program is made anew. Frames are given up only past the memory bound, and
// counted, never silently.

#include "share_sink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace veltra::share {

/// Where the frames handed to an OutboxWriter stand.
struct OutboxWriterReport {
    QueueResult queued;         ///< what the outbox said of the frames written to it
    std::uint64_t inMemory = 0; ///< handed over, not yet in the outbox
    std::uint64_t givenUp = 0;  ///< not shared: handed over past the memory bound
    std::string problem;        ///< why frames wait in memory; empty when the outbox takes them
};

class OutboxWriter final : public FrameQueue {
public:
    /// Frames in memory at the most: a day of passes, and a few MB.
    static constexpr std::size_t kMaxFramesInMemory = 20000;
    /// Pauses after the 1st, 2nd, ... failed write in a row; the last one repeats.
    static constexpr std::chrono::milliseconds kBackoff[] = {std::chrono::milliseconds(100),
                                                             std::chrono::milliseconds(500), std::chrono::seconds(1),
                                                             std::chrono::seconds(2), std::chrono::seconds(5)};

    /// Writes to the outbox at @p path for the destination of @p key
    /// (Destination::key()); @p onQueued, if any, is called on the writer's
    /// thread after each batch it wrote.
    OutboxWriter(std::string path, std::string key, std::function<void()> onQueued = {},
                 std::size_t maxInMemory = kMaxFramesInMemory);
    /// Stops the writer; frames still in memory are left (see report()).
    ~OutboxWriter() override;
    OutboxWriter(const OutboxWriter&) = delete;
    OutboxWriter& operator=(const OutboxWriter&) = delete;

    /// Takes @p frames at once, never waiting on the outbox; what it says of
    /// them comes with report(). Past the memory bound the rest is given up.
    std::optional<QueueResult> queue(std::span<const SharedFrame> frames) override;
    std::string error() const override;
    OutboxWriterReport report() const;
    /// Waits until every frame handed over is in the outbox (true), or until
    /// @p stop or @p deadline (false).
    bool waitUntilWritten(std::stop_token stop, std::chrono::steady_clock::time_point deadline);

private:
    void run(std::stop_token stop);

    const std::string m_path;
    const std::string m_key;
    const std::function<void()> m_onQueued;
    const std::size_t m_maxInMemory;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<SharedFrame> m_waiting; ///< handed over, oldest first
    OutboxWriterReport m_report;
    std::jthread m_thread; ///< last: it uses all of the above
};

} // namespace veltra::share
