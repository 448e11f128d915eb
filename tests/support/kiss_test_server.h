#pragma once

// A KISS TCP server on 127.0.0.1 whose every byte a test scripts: how frames
// are cut into pieces, when and how the connection closes, what else is sent.

#include "live/loopback_listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace veltra::testing_support {

/// One accepted connection, as the script sees it.
class ScriptedClient {
public:
    explicit ScriptedClient(int fd) : m_fd(fd) {}
    /// Sends @p bytes in pieces of @p piece bytes, each its own TCP segment.
    bool send(std::span<const std::uint8_t> bytes, std::size_t piece = SIZE_MAX) const
    {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::size_t size = std::min(piece, bytes.size() - at);
            if (::send(m_fd, bytes.data() + at, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
                return false;
        }
        return true;
    }

    /// Ends the connection with a reset instead of an orderly close, as a
    /// TNC that died or a network that failed does.
    void resetOnClose() const
    {
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }

private:
    int m_fd;
};

class KissTestServer {
public:
    using Script = std::function<void(const ScriptedClient&)>;

    /// Listens on @p port, or on one the system chooses.
    explicit KissTestServer(std::uint16_t port = 0)
    {
        const LoopbackListener listener = listenOnLoopback(port);
        EXPECT_GE(listener.fd, 0) << listener.error;
        m_listener = listener.fd;
        m_port = listener.port;
    }
    ~KissTestServer()
    {
        if (m_serving.joinable())
            m_serving.join();
        ::close(m_listener);
    }

    std::uint16_t port() const { return m_port; }

    /// Accepts the next connection and runs @p script on it, on a thread of its
    /// own; the connection closes when the script returns.
    void serveOnce(Script script)
    {
        if (m_serving.joinable())
            m_serving.join();
        m_serving = std::thread([this, script = std::move(script)] {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            script(ScriptedClient(client));
            ::close(client);
        });
    }
    /// Waits until the script of the last connection has returned.
    void waitUntilServed()
    {
        if (m_serving.joinable())
            m_serving.join();
    }

private:
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_serving;
};

/// A port of 127.0.0.1 where nothing listens: connections are refused. It stays
/// bound, so that no test running beside this one is given it, until release().
class ReservedPort {
public:
    ReservedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        EXPECT_TRUE(bound) << "no port to reserve";
        m_port = ntohs(address.sin_port);
    }
    ~ReservedPort() { release(); }
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    std::uint16_t port() const { return m_port; }
    /// Frees the port for a server that the test starts on it now.
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

} // namespace veltra::testing_support
