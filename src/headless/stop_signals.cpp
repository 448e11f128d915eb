#include "stop_signals.h"

#include <pthread.h>

namespace veltra {

StopSignals::StopSignals(Overdue overdue, std::chrono::milliseconds grace)
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    sigaddset(&m_signals, SIGUSR1); // our own, to end the waiter
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    m_waiter = std::thread([this, overdue = std::move(overdue), grace] {
        int signal = 0;
        while (sigwait(&m_signals, &signal) == 0 && signal != SIGUSR1) {
            if (m_signal == 0)
                m_signal = signal;
            m_stop.request_stop();
            if (!overdue)
                continue;
            // The program's own thread may sit in a write to a full pipe or a
            // stalled disk, where no stop request reaches it.
            std::unique_lock lock(m_mutex);
            if (!m_endingChanged.wait_for(lock, grace, [this] { return m_ending; }))
                overdue(m_signal);
        }
    });
}

StopSignals::~StopSignals()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_endingChanged.notify_all();
    pthread_kill(m_waiter.native_handle(), SIGUSR1);
    m_waiter.join();
}

} // namespace veltra
