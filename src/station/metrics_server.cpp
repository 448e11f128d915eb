#include "metrics_server.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace veltra::station {

namespace {

constexpr int kPollMilliseconds = 100;
constexpr auto kRequestTimeout = std::chrono::seconds(5);
constexpr std::size_t kMaxRequest = 8 * 1024;

// Waits for @p events on @p fd until @p deadline or a stop; false then.
bool waitFor(int fd, short events, std::stop_token stop, std::chrono::steady_clock::time_point deadline)
{
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
        pollfd poller{fd, events, 0};
        const int ready = ::poll(&poller, 1, kPollMilliseconds);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

std::string response(const char* status, std::string_view type, std::string_view body)
{
    std::string text = std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + std::string(type) +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    text += body;
    return text;
}

} // namespace

MetricsServer::MetricsServer(const std::string& address, std::uint16_t port, Text text)
    : m_listener(listenOn(address, port)), m_text(std::move(text))
{
    if (m_listener.fd < 0)
        return;
    // A client that leaves between poll() and accept() must not block the server.
    ::fcntl(m_listener.fd, F_SETFL, ::fcntl(m_listener.fd, F_GETFL) | O_NONBLOCK);
    m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
}

MetricsServer::~MetricsServer()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    if (m_listener.fd >= 0)
        ::close(m_listener.fd);
}

void MetricsServer::serve(std::stop_token stop)
{
    const auto never = std::chrono::steady_clock::time_point::max();
    while (waitFor(m_listener.fd, POLLIN, stop, never)) {
        const int client = ::accept4(m_listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            continue; // the client left before it was taken, or no descriptor is free for now
        answer(client, stop);
        ::close(client);
    }
}

void MetricsServer::answer(int client, std::stop_token stop)
{
    const auto deadline = std::chrono::steady_clock::now() + kRequestTimeout;
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos && request.find("\n\n") == std::string::npos) {
        if (request.size() >= kMaxRequest || !waitFor(client, POLLIN, stop, deadline))
            return;
        char buffer[2048];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return;
        if (n > 0)
            request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string_view line = std::string_view(request).substr(0, request.find_first_of("\r\n"));
    std::string reply;
    if (line.starts_with("GET /metrics ") || line.starts_with("GET /metrics?"))
        reply = response("200 OK", "text/plain; version=0.0.4; charset=utf-8", m_text());
    else if (line.starts_with("GET "))
        reply = response("404 Not Found", "text/plain; charset=utf-8", "the metrics are at /metrics\n");
    else
        reply = response("405 Method Not Allowed", "text/plain; charset=utf-8", "only GET\n");
    std::size_t sent = 0;
    while (sent < reply.size() && waitFor(client, POLLOUT, stop, deadline)) {
        const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
        if (n > 0)
            sent += static_cast<std::size_t>(n);
    }
}

} // namespace veltra::station
