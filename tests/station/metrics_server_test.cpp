// /metrics among clients that say nothing, too much or too slowly: each scrape
// is answered at once all the same, and the others are closed in time.

#include "station/metrics_server.h"

#include "support/loopback_request.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace veltra::station {
namespace {

using Clock = std::chrono::steady_clock;

// A connection to 127.0.0.1:@p port, made without waiting for the server to take it.
int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// The whole answer to @p request, or nothing when it has not come by @p deadline.
std::optional<std::string> askBefore(std::uint16_t port, const std::string& request,
                                     Clock::time_point deadline)
{
    const int fd = connectTo(port);
    std::string answer;
    std::size_t sent = 0;
    bool closed = false;
    while (!closed && Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd poller{fd, static_cast<short>(sent < request.size() ? POLLOUT : POLLIN), 0};
        if (::poll(&poller, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0)
            continue;
        if (sent < request.size()) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            answer.append(buffer, static_cast<std::size_t>(n));
        closed = n == 0 || (n < 0 && errno != EAGAIN);
    }
    ::close(fd);
    return closed ? std::optional(answer) : std::nullopt;
}

// Whether the server closed @p fd, which never sent anything.
bool isClosed(int fd)
{
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

TEST(MetricsServer, SilentClientsNeitherDelayAScrapeNorStay)
{
    const MetricsServer server("127.0.0.1", 0, [] { return std::string("veltra_station_passes_total 3\n"); });
    ASSERT_TRUE(server.error().empty()) << server.error();
    std::vector<int> silent;
    for (int i = 0; i < 20; ++i)
        silent.push_back(connectTo(server.port()));

    // A bound for what takes no time at all, far from the seconds that silent clients were given.
    const std::optional<std::string> scrape = askBefore(
        server.port(), "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", Clock::now() + std::chrono::seconds(1));
    ASSERT_TRUE(scrape) << "a scrape waited for the silent clients";
    EXPECT_TRUE(scrape->starts_with("HTTP/1.1 200 OK")) << *scrape;
    EXPECT_TRUE(scrape->ends_with("\r\n\r\nveltra_station_passes_total 3\n")) << *scrape;

    EXPECT_TRUE(testing_support::waitFor([&] { return std::all_of(silent.begin(), silent.end(), isClosed); }))
        << "silent clients are let go";
    for (const int fd : silent)
        ::close(fd);

    const std::string endless = "GET /metrics HTTP/1.1\r\nX-Padding: " + std::string(16 * 1024, 'x');
    EXPECT_EQ(testing_support::askLoopback(server.port(), endless), "") << "a request is read up to a bound";
}

} // namespace
} // namespace veltra::station
