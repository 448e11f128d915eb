#include "metrics_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace veltra::station {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMilliseconds = 100;
// A scraper sends its request at once and reads the short answer at once.
constexpr auto kClientTime = std::chrono::seconds(2);
constexpr std::size_t kMaxRequest = 8 * 1024;
constexpr std::size_t kMaxClients = 16;

std::string response(const char* status, std::string_view type, std::string_view body)
{
    std::string text = std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + std::string(type) +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    text += body;
    return text;
}

bool isWhole(const std::string& request)
{
    return request.find("\r\n\r\n") != std::string::npos || request.find("\n\n") != std::string::npos;
}

// A client taken: first its request is read, then the answer written.
struct Client {
    int fd = -1;
    Clock::time_point deadline;
    std::string request;
    std::string reply; ///< empty while the request is read
    std::size_t sent = 0;
    bool done = false;
};

bool failed(ssize_t n)
{
    return n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK;
}

// Reads what @p client sent; true once its request is whole.
bool read(Client& client)
{
    char buffer[2048];
    const ssize_t n =
        ::recv(client.fd, buffer, std::min(sizeof buffer, kMaxRequest - client.request.size()), 0);
    if (n > 0)
        client.request.append(buffer, static_cast<std::size_t>(n));
    if (isWhole(client.request))
        return true;
    client.done = n == 0 || failed(n) || client.request.size() >= kMaxRequest;
    return false;
}

void send(Client& client)
{
    const ssize_t n =
        ::send(client.fd, client.reply.data() + client.sent, client.reply.size() - client.sent, MSG_NOSIGNAL);
    if (n > 0)
        client.sent += static_cast<std::size_t>(n);
    client.done = failed(n) || client.sent == client.reply.size();
}

} // namespace

MetricsServer::MetricsServer(const std::string& address, std::uint16_t port, Text text)
    : m_listener(listenOn(address, port)), m_text(std::move(text))
{
    if (m_listener.fd < 0)
        return;
    // A client that leaves between poll() and accept() must not block the server.
    ::fcntl(m_listener.fd, F_SETFL, ::fcntl(m_listener.fd, F_GETFL) | O_NONBLOCK);
    // A burst of connections waits in the kernel's queue instead of being
    // dropped there, which costs a scrape a second's retry.
    ::listen(m_listener.fd, SOMAXCONN);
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

std::string MetricsServer::answer(std::string_view request) const
{
    const std::string_view line = request.substr(0, request.find_first_of("\r\n"));
    if (line.starts_with("GET /metrics ") || line.starts_with("GET /metrics?"))
        return response("200 OK", "text/plain; version=0.0.4; charset=utf-8", m_text());
    if (line.starts_with("GET "))
        return response("404 Not Found", "text/plain; charset=utf-8", "the metrics are at /metrics\n");
    return response("405 Method Not Allowed", "text/plain; charset=utf-8", "only GET\n");
}

void MetricsServer::serve(std::stop_token stop)
{
    // Every client is served from this one thread, none waited for: a silent
    // or slow one holds up no other, and leaves at its deadline. Past the
    // bound the oldest gives way to the newest, so that a crowd of silent
    // ones cannot keep a scrape out.
    std::vector<Client> clients;
    std::vector<pollfd> polled;
    Clock::time_point acceptFrom{};
    while (!stop.stop_requested()) {
        const bool accepting = Clock::now() >= acceptFrom;
        polled.clear();
        polled.push_back({accepting ? m_listener.fd : -1, POLLIN, 0});
        for (const Client& client : clients)
            polled.push_back({client.fd, static_cast<short>(client.reply.empty() ? POLLIN : POLLOUT), 0});
        if (::poll(polled.data(), polled.size(), kPollMilliseconds) < 0 && errno != EINTR)
            break;
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            if (polled[i + 1].revents != 0) {
                if (client.reply.empty() && read(client))
                    client.reply = answer(client.request);
                if (!client.reply.empty())
                    send(client); // mostly at once, as the answer fits the socket's buffer
            }
            client.done = client.done || now >= client.deadline;
        }
        std::erase_if(clients, [](const Client& client) {
            if (client.done)
                ::close(client.fd);
            return client.done;
        });
        if (!accepting || (polled.front().revents & POLLIN) == 0)
            continue;
        for (;;) {
            const int fd = ::accept4(m_listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                // No descriptor free for now: the listener waits a moment instead of spinning.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    acceptFrom = now + std::chrono::milliseconds(kPollMilliseconds);
                break; // or none left to take
            }
            if (clients.size() >= kMaxClients) {
                ::close(clients.front().fd);
                clients.erase(clients.begin());
            }
            clients.push_back({.fd = fd, .deadline = now + kClientTime});
        }
    }
    for (const Client& client : clients)
        ::close(client.fd);
}

} // namespace veltra::station
