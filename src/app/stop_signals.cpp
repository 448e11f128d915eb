/*
 * Turns SIGINT and SIGTERM into a stop request on a waiting thread, which the destructor ends with
 * SIGUSR1 and joins.
 */
#include "stop_signals.h"

#include <pthread.h>

namespace veltra {

StopSignals::StopSignals()
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    sigaddset(&m_signals, SIGUSR1); // our own, to end the waiter
    // Blocked before the thread starts, which inherits the mask: sigwait needs its signals
    // blocked.
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    m_waiter = std::thread([this] {
        int signal = 0;
        while (sigwait(&m_signals, &signal) == 0 && signal != SIGUSR1)
            m_stop.request_stop();
    });
}

StopSignals::~StopSignals()
{
    pthread_kill(m_waiter.native_handle(), SIGUSR1);
    m_waiter.join();
}

} // namespace veltra
