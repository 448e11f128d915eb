/*
 * Runs a client link as one loop on the caller's thread: connectTo() opens a socket, receive()
 * hands its bytes to the callbacks until the connection ends, and pause() counts down to the next
 * attempt. Waiting is cut into slices of kPollMilliseconds, between which the stop token is
 * checked and onQuiet runs. A stop takes precedence over a result that arrives with it, so
 * runKissLink() looks at the token after each of these steps. parseServerAddress() and
 * ServerAddress::text() stand apart from the loop and convert between typed text and a host with
 * its port.
 */
#include "kiss_tcp_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace veltra {

namespace {

constexpr int kPollMilliseconds = 100;
constexpr auto kConnectTimeout = std::chrono::seconds(10);

// Sole owner of a descriptor, closed on destruction; -1 means it holds none. Declaring the moves
// removes the copies, so two objects cannot close the same descriptor.
struct Socket {
    int fd = -1;
    Socket() = default;
    explicit Socket(int descriptor) : fd(descriptor) {}
    Socket(Socket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Socket& operator=(Socket&& other) noexcept
    {
        // The old descriptor goes to the right-hand side and is closed when that object dies.
        // Assigning a temporary Socket() therefore closes the connection at the end of that
        // statement.
        std::swap(fd, other.fd);
        return *this;
    }
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Waits for @p events on @p fd in slices, so that a stop is seen within one;
// @p quiet, if any, is called after each slice that brought nothing.
// Returns the events that came, 0 on a stop or at @p deadline.
short waitFor(int fd, short events, const std::stop_token& stop, std::chrono::steady_clock::time_point deadline,
              const std::function<void()>& quiet = {})
{
    // The deadline is tested between slices, so a wait may overrun it by up to one slice.
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
        pollfd poller{fd, events, 0};
        const int ready = ::poll(&poller, 1, kPollMilliseconds);
        // poll() may also report POLLERR or POLLHUP, which were not asked for. Callers treat a
        // nonzero result as "go and look" and learn the outcome from SO_ERROR or recv().
        if (ready > 0)
            return poller.revents;
        // A failed poll() is passed on as an event, because 0 is reserved for a stop or the
        // deadline. An interrupted one is just repeated, without a call of quiet.
        if (ready < 0 && errno != EINTR)
            return POLLERR;
        if (ready == 0 && quiet)
            quiet();
    }
    return 0;
}

struct Connection {
    Socket socket;
    std::string error; ///< why there is none
};

// A TNC whose machine died or whose network went away sends no FIN: without
// probes the link would read "Connected" for ever. After a minute of silence
// the peer is asked six times, ten seconds apart, so a dead one is noticed
// within two minutes; a satellite's silence between passes is answered by a
// live TNC's TCP stack and costs nothing.
void watchForDeadPeer(int fd)
{
    const int on = 1;
    const int idleSeconds = 60;
    const int intervalSeconds = 10;
    const int probes = 6;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// Tries the resolved addresses in order and returns the first socket that connects. Otherwise the
// socket is empty and the error is that of the last address tried.
Connection connectTo(const ServerAddress& server, const std::stop_token& stop, const std::function<void()>& quiet)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(server.port);
    // getaddrinfo() has its own status codes, hence gai_strerror() and not strerror().
    if (const int status = ::getaddrinfo(server.host.c_str(), port.c_str(), &hints, &found); status != 0)
        return {{}, ::gai_strerror(status)};
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    // Survives only if the loop tries no address, as when a stop came during the lookup.
    std::string error = "no address";
    for (const addrinfo* address = found; address && !stop.stop_requested(); address = address->ai_next) {
        // Non-blocking, so that connect() returns at once and the wait happens in waitFor(), where
        // a stop is noticed. The socket stays non-blocking for receive() too.
        Socket socket(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                               address->ai_protocol));
        if (socket.fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        watchForDeadPeer(socket.fd);
        if (::connect(socket.fd, address->ai_addr, address->ai_addrlen) == 0)
            return {std::move(socket), {}};
        if (errno != EINPROGRESS) {
            error = std::strerror(errno);
            continue;
        }
        // Each address gets the full timeout: two that never answer take about 20 seconds
        // together.
        const short events = waitFor(socket.fd, POLLOUT, stop, std::chrono::steady_clock::now() + kConnectTimeout, quiet);
        if (events == 0) {
            error = stop.stop_requested() ? "stopped" : "timed out";
            continue;
        }
        // POLLOUT only says that the attempt is over, not that it succeeded. SO_ERROR holds the
        // result, 0 being a connection.
        int socketError = 0;
        socklen_t length = sizeof socketError;
        ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &socketError, &length);
        if (socketError == 0)
            return {std::move(socket), {}};
        error = std::strerror(socketError);
    }
    return {{}, error};
}

// Reads until the connection ends (its reason returned; @p closed tells an
// orderly close from an error) or a stop (empty).
std::string receive(const Socket& socket, const LinkOptions& options, bool& closed)
{
    // TCP keeps no frame boundaries: a read may bring part of a frame or several. The span given
    // to onBytes points into this local buffer, which the next read overwrites, so the callback
    // must copy what it wants to keep.
    std::array<std::uint8_t, 64 * 1024> buffer;
    const auto never = std::chrono::steady_clock::time_point::max();
    while (true) {
        // Runs again before every read, so a server that sends without a break cannot hold off a
        // stop.
        const short events = waitFor(socket.fd, POLLIN, options.stopToken, never, options.onQuiet);
        if (events == 0)
            return {};
        const ssize_t n = ::recv(socket.fd, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            options.onBytes(std::span(buffer.data(), static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0) {
            closed = true;
            return "closed by the server";
        }
        // Readiness is no promise of data on a non-blocking socket; these two errors lead back to
        // the wait and do not count as a drop.
        if (errno == EINTR || errno == EAGAIN)
            continue;
        return std::strerror(errno);
    }
}

// Announces the remaining seconds once a second, so 5 gives events with 5, 4, 3, 2 and 1. Returns
// false if a stop was requested, true if the next attempt may begin.
bool pause(int seconds, const LinkOptions& options)
{
    for (int left = seconds; left > 0; --left) {
        options.onEvent({LinkEvent::Kind::Retrying, {}, left});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < until) {
            if (options.stopToken.stop_requested())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
            if (options.onQuiet)
                options.onQuiet();
        }
    }
    // Catches a stop that came during the last sleep, after the check inside the loop.
    return !options.stopToken.stop_requested();
}

} // namespace

std::string ServerAddress::text() const
{
    // Only an IPv6 address has a colon in the host. Without brackets, "::1" with port 8001 would
    // become "::1:8001", which reads as another bare address.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ServerAddress> parseServerAddress(std::string_view text, std::string* error,
                                                std::string_view portHint)
{
    auto refuse = [&](std::string reason) -> std::optional<ServerAddress> {
        if (error)
            *error = std::move(reason);
        return std::nullopt;
    };
    std::string_view host = text;
    std::string_view port;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        // In "[]" the closing bracket is at index 1, so requiring at least 2 also refuses empty
        // brackets.
        if (close == std::string_view::npos || close < 2)
            return refuse("an IPv6 address in brackets needs its closing ]");
        // For "[::1]:8001" close is 4, host becomes "::1" and rest ":8001". For "[::1]" rest is
        // empty and the default port applies.
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || rest.size() == 1))
            return refuse("a port after ] needs a colon: [address]:port");
        if (!rest.empty())
            port = rest.substr(1);
    } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        in6_addr v6{};
        if (text.find(':', colon + 1) != std::string_view::npos) {
            // Two colons or more: a bare IPv6 address, which takes the default port.
            if (::inet_pton(AF_INET6, std::string(text).c_str(), &v6) != 1)
                return refuse("not an IPv6 address; an address with a port goes in brackets: [address]:port");
        } else {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
            if (port.empty())
                return refuse("no port after the colon");
        }
    }
    // Reached by empty text and by input such as ":8001", where nothing precedes the colon.
    if (host.empty())
        return refuse("no host");
    // A port typed where the host goes would be read as an address in the old
    // all-digits form ("18778" is 0.0.73.90) and connected to in silence.
    if (std::all_of(host.begin(), host.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return refuse(std::string(host) + " looks like a port; " + std::string(portHint));
    unsigned number = kDefaultKissPort;
    if (!port.empty()) {
        // from_chars() accepts no sign or space for an unsigned number and stops at the first
        // character that does not fit, so "80x" parses as 80 with end short of the text. Hence the
        // comparisons of end: "70000" is read whole and is out of range, "80x" is not a number.
        const auto [end, status] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (status == std::errc::result_out_of_range || (status == std::errc() && end == port.data() + port.size() &&
                                                          (number == 0 || number > 65535)))
            return refuse("port " + std::string(port) + " is out of range: 1 to 65535");
        if (status != std::errc() || end != port.data() + port.size())
            return refuse("port " + std::string(port) + " is not a number");
    }
    return ServerAddress{std::string(host), static_cast<std::uint16_t>(number)};
}

int reconnectDelaySeconds(int attempt)
{
    constexpr std::array kDelays{1, 2, 5, 10};
    // Attempts count from 0: 0 waits 1 s, 2 waits 5 s, and 3 or more stay on the last entry, 10 s.
    // A negative attempt is not allowed, as it would index outside the array.
    return kDelays[static_cast<std::size_t>(std::min<int>(attempt, kDelays.size() - 1))];
}

LinkEnd runKissLink(const ServerAddress& server, const LinkOptions& options)
{
    Connection connection = connectTo(server, options.stopToken, options.onQuiet);
    if (options.stopToken.stop_requested())
        return LinkEnd::Stopped;
    // Only the first attempt can end the link as ConnectFailed; failures inside the loop are
    // reported as AttemptFailed and retried.
    if (connection.socket.fd < 0 && !options.reconnect) {
        options.onEvent({LinkEvent::Kind::ConnectFailed, connection.error});
        return LinkEnd::ConnectFailed;
    }
    int attempt = 0;
    while (true) {
        if (connection.socket.fd >= 0) {
            // A connection that was made starts the delays afresh, so the first pause after a drop
            // is 1 s again, however many attempts came before.
            attempt = 0;
            options.onEvent({LinkEvent::Kind::Connected, {}});
            bool closed = false;
            const std::string reason = receive(connection.socket, options, closed);
            // Closes the descriptor before the drop is reported, so it is not held through the
            // pause.
            connection.socket = Socket();
            if (options.stopToken.stop_requested())
                return LinkEnd::Stopped;
            options.onEvent({LinkEvent::Kind::Dropped, reason, 0, closed});
            if (!options.reconnect)
                return LinkEnd::Closed;
        } else {
            // A station may start before its TNC: it keeps trying, and says why.
            options.onEvent({LinkEvent::Kind::AttemptFailed, connection.error});
        }
        // The counter rises after its value is used: failures in a row wait 1, 2, 5, then 10 s.
        if (!pause(reconnectDelaySeconds(attempt++), options))
            return LinkEnd::Stopped;
        connection = connectTo(server, options.stopToken, options.onQuiet);
        if (options.stopToken.stop_requested())
            return LinkEnd::Stopped;
    }
}

} // namespace veltra
