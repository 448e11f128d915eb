#pragma once

// SIGINT and SIGTERM as a stop request: blocked in every thread and taken by
// one thread of their own, so that a long run ends cleanly.

#include <csignal>
#include <stop_token>
#include <thread>

namespace veltra {

class StopSignals {
public:
    /// Call before any other thread starts, so that they all inherit the mask.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    std::stop_token token() const { return m_stop.get_token(); }

private:
    std::stop_source m_stop;
    sigset_t m_signals{};
    std::thread m_waiter;
};

} // namespace veltra
