#pragma once

// The sender: works through one destination's frames in the outbox in the
// background, a batch per request as the destination's kind says, oldest
// first, until it is stopped.

#include "destination.h"
#include "outbox.h"
#include "submit_settings.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace veltra::share {

using namespace std::chrono_literals;

struct SenderOptions {
    /// Pauses after the 1st, 2nd, ... failed try in a row; the last one repeats.
    std::vector<std::chrono::milliseconds> backoff{1s, 2s, 5s, 10s, 30s, 60s};
    /// A try that takes longer has failed, and its frame is sent again: long
    /// enough for a slow server's answer, which would otherwise bring copies.
    std::chrono::milliseconds timeout = 30s;
    /// How often an idle sender looks for frames that another program queued,
    /// and a pausing one whether its outbox was deleted or replaced.
    std::chrono::milliseconds idleCheck = 2s;
    /// How long a sent frame is remembered, so that meeting it again queues
    /// nothing (OUTBOX_KEEP_DAYS): days after the day it was sent.
    std::chrono::days keepSent{30};
};

/// A try without an answer for this long is said while it goes on, so that a
/// server that takes the connection and never answers is known within seconds,
/// not at the try's timeout.
inline constexpr std::chrono::seconds kSlowAnswer{3};

/// The pause after @p failures failed tries in a row (1 or more).
std::chrono::milliseconds backoffAfter(const SenderOptions& options, std::size_t failures);

struct SenderReport {
    OutboxCounts counts;
    /// Why frames wait: the last try's failure ("HTTP 503", a network error),
    /// or that another program sends them; empty while all goes well.
    std::string problem;
    /// The server will take nothing of ours (a wrong token): the sender
    /// stopped, and problem says why.
    bool halted = false;
    /// What this run did, where counts are the outbox's over its life.
    std::uint64_t sentByRun = 0;    ///< frames the server took
    std::uint64_t refusedByRun = 0; ///< frames set aside with the server's answer
    /// How often the outbox was deleted or replaced under this run, which
    /// went on with the file at its path (made anew when there was none).
    std::uint64_t outboxMoves = 0;
    /// The frames that waited or were set aside in the outboxes left, lost
    /// with them; each loss is to be told once.
    std::uint64_t lostWithOutbox = 0;
};

class FrameSender {
public:
    FrameSender(std::string outboxPath, std::shared_ptr<const Destination> destination, SenderOptions options = {});
    /// A sender to the mission's submit server of @p station.
    FrameSender(std::string outboxPath, ShareStation station, SenderOptions options = {});
    ~FrameSender();
    FrameSender(const FrameSender&) = delete;
    FrameSender& operator=(const FrameSender&) = delete;

    using Reporter = std::function<void(const SenderReport&)>;
    /// Sends what waits in the outbox, and what is queued later, until @p stop
    /// or until the server will take nothing (SenderReport::halted); a stop
    /// ends a try at once and leaves its frames waiting. Reports on this
    /// thread whenever the counts or the problem change, a few times a second
    /// at most while frames go out. Returns the last report.
    SenderReport run(std::stop_token stop, const Reporter& report = {});
    /// From any thread: frames were queued. An idle run looks at once.
    void wake();
    /// From any thread: whether run() stopped because the server will take nothing.
    bool halted() const { return m_halted; }
    const Destination& destination() const { return *m_destination; }

private:
    struct Answer {
        long httpStatus = 0;   ///< 0: none came
        std::string body;      ///< at most kMaxAnswerSize bytes
        std::string failure;   ///< why none came
        bool stopped = false;
    };
    /// @p onSlow is called once when no answer came within kSlowAnswer.
    Answer post(const HttpRequest& request, std::stop_token stop, const std::function<void()>& onSlow);
    /// @p body gzip-encoded into m_compressed; its size, 0 when it cannot be.
    std::size_t compress(const std::string& body);
    /// Waits @p duration, less when stopped, or woken when @p wakeable;
    /// true when it ended early.
    bool pause(std::chrono::milliseconds duration, std::stop_token stop, bool wakeable);
    bool takeSenderLock();

    /// One run's state, which the steps of its loop share.
    struct RunState;
    static SenderReport failToStart(RunState& state, std::string problem);
    /// Takes the problem into the report, and tells it when @p now, when the
    /// problem changed or when the last report is old enough.
    void updateReport(RunState& state, bool now);
    bool followOutbox(RunState& state);
    void rest(RunState& state, std::chrono::milliseconds duration, bool wakeable);
    /// One step of forgetting old sent frames and giving space back.
    void tidyOutbox(RunState& state);
    /// Whether a batch may be taken now; when not, the problem is told and the run has rested.
    bool readyToSend(RunState& state);
    /// Nothing waits, or the outbox cannot say what: tells so, and waits for
    /// frames unless tidying is due.
    void waitForFrames(RunState& state);
    /// Posts @p batch; nothing when it holds nothing for this destination, and is done.
    std::optional<Answer> sendBatch(RunState& state, const std::vector<WaitingFrame>& batch);
    /// What the answer to @p batch does to its frames and to the tries after;
    /// false when the server will take nothing (the run ends).
    bool applyAnswer(RunState& state, const std::vector<WaitingFrame>& batch, const Answer& answer);

    std::string m_outboxPath;
    std::string m_lockPath;
    std::shared_ptr<const Destination> m_destination;
    SenderOptions m_options;
    void* m_multi;   ///< CURLM*
    void* m_easy;    ///< CURL*
    int m_lockFd = -1;
    void* m_compressor; ///< libdeflate_compressor*
    HttpRequest m_request; ///< the batch's, its memory kept from batch to batch
    std::unique_ptr<char[]> m_compressed; ///< the same, of the gzip-encoded body
    std::size_t m_compressedCapacity = 0;
    std::atomic<bool> m_woken{false};
    std::atomic<bool> m_halted{false};
};

} // namespace veltra::share
