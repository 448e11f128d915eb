#pragma once

// SIGINT, SIGTERM and SIGHUP (a closed terminal, or a supervisor's hang-up) as a
// stop request: blocked in every thread and read by one thread of their own, so
// that a long run ends cleanly; every other signal keeps its usual meaning. A run that cannot
// end in time, because an output or an input is blocked, is ended for it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace veltra {

class StopSignals {
public:
    /// Called on the signal thread when the program is still running @p grace
    /// after a signal; it is expected to end the process.
    using Overdue = std::function<void(int signal)>;

    /// Call before any other thread starts, so that they all inherit the mask.
    explicit StopSignals(Overdue overdue = {}, std::chrono::milliseconds grace = std::chrono::milliseconds(500));
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    std::stop_token token() const { return m_stop.get_token(); }
    /// The signal that asked for the stop; 0 while none came.
    int signal() const { return m_signal; }

private:
    std::stop_source m_stop;
    std::atomic<int> m_signal{0};
    int m_signalFd = -1; ///< SIGINT, SIGTERM and SIGHUP, read as they come
    int m_wakeFd = -1;   ///< written once, to end the waiter
    std::mutex m_mutex;
    std::condition_variable m_endingChanged;
    bool m_ending = false;
    std::thread m_waiter;
};

} // namespace veltra
