#pragma once

#include <cstdint>
#include <string>

namespace veltra {

/// A listening TCP socket.
struct LoopbackListener {
    int fd = -1;          ///< -1 when the port could not be had
    std::uint16_t port = 0; ///< the port it listens on
    std::string error;    ///< why it could not listen
};

/// Listens on 127.0.0.1:@p port, or on a port the system chooses when @p port is 0.
LoopbackListener listenOnLoopback(std::uint16_t port);

/// Listens on @p address, a numeric IPv4 or IPv6 address, and @p port (0: one
/// the system chooses).
LoopbackListener listenOn(const std::string& address, std::uint16_t port);

} // namespace veltra
