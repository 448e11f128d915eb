#pragma once

// The sender: works through the outbox in the background, one POST per frame,
// oldest first, until it is stopped.

#include "outbox.h"
#include "share_station.h"

#include <atomic>
#include <chrono>
#include <functional>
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
    /// How often an idle sender looks for frames that another program queued.
    std::chrono::milliseconds idleCheck = 2s;
};

/// The pause after @p failures failed tries in a row (1 or more).
std::chrono::milliseconds backoffAfter(const SenderOptions& options, std::size_t failures);

struct SenderReport {
    OutboxCounts counts;
    /// Why frames wait: the last try's failure ("HTTP 503", a network error),
    /// or that another program sends them; empty while all goes well.
    std::string problem;
};

class FrameSender {
public:
    FrameSender(std::string outboxPath, ShareStation station, SenderOptions options = {});
    ~FrameSender();
    FrameSender(const FrameSender&) = delete;
    FrameSender& operator=(const FrameSender&) = delete;

    using Reporter = std::function<void(const SenderReport&)>;
    /// Sends what waits in the outbox, and what is queued later, until @p stop;
    /// a stop ends a try at once and leaves its frame waiting. Reports on this
    /// thread whenever the counts or the problem change, a few times a second
    /// at most while frames go out. Returns the last report.
    SenderReport run(std::stop_token stop, const Reporter& report = {});
    /// From any thread: frames were queued. An idle run looks at once.
    void wake();

private:
    struct Answer {
        long httpStatus = 0;   ///< 0: none came
        std::string body;      ///< at most kMaxAnswerSize bytes
        std::string failure;   ///< why none came
        bool stopped = false;
    };
    Answer post(const std::string& body, std::stop_token stop);
    /// Waits @p duration, less when stopped, or woken when @p wakeable.
    void pause(std::chrono::milliseconds duration, std::stop_token stop, bool wakeable);
    bool takeSenderLock();

    std::string m_outboxPath;
    ShareStation m_station;
    SenderOptions m_options;
    void* m_multi;   ///< CURLM*
    void* m_easy;    ///< CURL*
    int m_lockFd = -1;
    std::atomic<bool> m_woken{false};
};

} // namespace veltra::share
