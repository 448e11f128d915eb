#include "stop_signals.h"

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace veltra {

StopSignals::StopSignals(Overdue overdue, std::chrono::milliseconds grace)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // The signals arrive as reads, and the end of the program as an event of
    // its own: no signal that another process could send wakes this thread.
    m_signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    // Without them the signals keep their default: better ended at once than
    // never, as blocked signals nobody reads would leave the program.
    if (m_signalFd < 0 || m_wakeFd < 0)
        return;
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    m_waiter = std::thread([this, overdue = std::move(overdue), grace] {
        pollfd waits[2] = {{m_signalFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        for (;;) {
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (waits[1].revents != 0)
                return;
            signalfd_siginfo info{};
            if (::read(m_signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
                continue;
            const int signal = static_cast<int>(info.ssi_signo);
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
    if (m_waiter.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        m_waiter.join();
    }
    for (const int fd : {m_signalFd, m_wakeFd})
        if (fd >= 0)
            ::close(fd);
}

} // namespace veltra
