#pragma once

// The supervisor's end of systemd's notify protocol, for the tests of what a
// service tells it.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltra::testing_support {

// The supervisor's end: a datagram socket bound where NOTIFY_SOCKET says.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& address) : m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        std::memcpy(name.sun_path, address.data(), address.size());
        if (name.sun_path[0] == '@')
            name.sun_path[0] = '\0';
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&name), length), 0) << std::strerror(errno);
    }
    ~NotifySocket() { ::close(m_fd); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    /// The next message, waiting for it up to a generous deadline.
    std::string next(int milliseconds = 30000) const
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, milliseconds) != 1)
            return "(nothing)";
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        return got < 0 ? "(error)" : std::string(buffer, static_cast<std::size_t>(got));
    }

private:
    int m_fd;
};

/// A supervisor that reads every message as it comes, as systemd does: the
/// socket's queue holds only a few.
class NotifyCollector {
public:
    explicit NotifyCollector(const std::string& address)
        : m_socket(address), m_reader([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  std::string message = m_socket.next(100);
                  if (message == "(nothing)")
                      continue;
                  const std::lock_guard lock(m_mutex);
                  m_messages.push_back(std::move(message));
              }
          })
    {
    }

    std::vector<std::string> messages() const
    {
        const std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    NotifySocket m_socket;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::jthread m_reader; // last: it ends before what it uses
};

} // namespace veltra::testing_support
