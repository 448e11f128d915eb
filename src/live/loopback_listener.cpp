/*
 * Opens a listening TCP socket on a numeric address and returns either its descriptor, which the
 * caller has to close, or -1 with the reason as text. Whichever parse accepts the address settles
 * the family, and one sockaddr_storage serves both for binding and for reading the port back.
 */
#include "loopback_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace veltra {

LoopbackListener listenOnLoopback(std::uint16_t port)
{
    return listenOn("127.0.0.1", port);
}

LoopbackListener listenOn(const std::string& address, std::uint16_t port)
{
    LoopbackListener listener;
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        listener.error = "cannot listen on " + address + ": not an IPv4 or IPv6 address";
        return listener;
    }
    auto* socketAddress = reinterpret_cast<sockaddr*>(&storage);
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The chain stops at the first call that fails, and the text is built before close(), which
    // could replace errno.
    if (fd < 0 || ::bind(fd, socketAddress, length) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, socketAddress, &length) != 0) {
        listener.error = "cannot listen on " + address + " port " + std::to_string(port) + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return listener;
    }
    listener.fd = fd;
    // With port 0 the system picks the port, so the number comes from what getsockname() wrote
    // back.
    listener.port = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return listener;
}

} // namespace veltra
