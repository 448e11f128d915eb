/*
 * Sends each message as one datagram to a Unix socket whose address comes from the environment or
 * the caller. The constructor opens a descriptor only for an address it can use, and that
 * descriptor switches the rest: while it is -1, notify() returns false and watchdogInterval()
 * gives none. A move hands the descriptor over, so that one object closes it.
 */
#include "service_notifier.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace veltra::station {

namespace {

// The whole text must be digits that fit: "30000000" gives a number, while "30s", "-1", an empty
// text and an overflow give none.
std::optional<std::uint64_t> numberOf(const char* text)
{
    if (!text)
        return std::nullopt;
    std::uint64_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end ? std::optional(value) : std::nullopt;
}

} // namespace

ServiceNotifier ServiceNotifier::fromEnvironment()
{
    const char* socket = std::getenv("NOTIFY_SOCKET");
    std::optional<std::chrono::microseconds> watchdog;
    const std::optional<std::uint64_t> period = numberOf(std::getenv("WATCHDOG_USEC"));
    const std::optional<std::uint64_t> pid = numberOf(std::getenv("WATCHDOG_PID"));
    // The watchdog is this process's unless it names another one.
    if (period && *period > 0 && (!pid || *pid == static_cast<std::uint64_t>(::getpid())))
        watchdog = std::chrono::microseconds(*period);
    return ServiceNotifier(socket ? socket : "", watchdog);
}

ServiceNotifier::ServiceNotifier(std::string address, std::optional<std::chrono::microseconds> watchdog)
    : m_address(std::move(address)), m_watchdog(watchdog)
{
    // notify() copies the address into sun_path without checking its length again and relies on
    // this bound.
    const bool known = !m_address.empty() && (m_address.front() == '/' || m_address.front() == '@') &&
                       m_address.size() < sizeof(sockaddr_un::sun_path);
    if (known)
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

ServiceNotifier::ServiceNotifier(ServiceNotifier&& other) noexcept
    : m_address(std::move(other.m_address)), m_watchdog(other.m_watchdog), m_fd(other.m_fd)
{
    other.m_fd = -1;
}

ServiceNotifier::~ServiceNotifier()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<std::chrono::microseconds> ServiceNotifier::watchdogInterval() const
{
    if (!m_watchdog || m_fd < 0)
        return std::nullopt;
    return *m_watchdog / 2;
}

bool ServiceNotifier::notify(std::string_view message) const
{
    if (m_fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_address.data(), m_address.size());
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0'; // the abstract namespace
    // An abstract name is made of all the bytes this length covers, so counting the zeros after it
    // would name another socket.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_address.size());
    // A supervisor that reads nothing must not stop the station: a message
    // its full queue has no room for is dropped.
    return ::sendto(m_fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                    reinterpret_cast<const sockaddr*>(&address), length) == static_cast<ssize_t>(message.size());
}

bool ServiceNotifier::status(std::string_view line) const
{
    // Without a newline, find() gives npos and substr() keeps the whole line.
    return notify("STATUS=" + std::string(line.substr(0, line.find('\n'))));
}

} // namespace veltra::station
