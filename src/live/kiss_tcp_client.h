#pragma once

// The connection to a KISS TCP server (a software TNC such as Direwolf, which
// serves on port 8001), kept up on the calling thread until the server closes
// it or the caller stops it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace veltra {

struct ServerAddress {
    std::string host;
    std::uint16_t port = 0;
    /// "host:port", with brackets around an IPv6 address.
    std::string text() const;
};

/// "host:port" or "[v6 address]:port", port 1 to 65535; nothing when @p text is neither.
std::optional<ServerAddress> parseServerAddress(std::string_view text);

/// The pauses before each reconnection after a drop: 1, 2, 5, then 10 s for ever.
int reconnectDelaySeconds(int attempt);

/// What happens to the connection, as it happens.
struct LinkEvent {
    enum class Kind {
        Connected,
        ConnectFailed, ///< the first connection could not be made; the link ends
        Dropped,       ///< a connection ended: closed by the server, or an error
        Retrying,      ///< a reconnection follows in `seconds` seconds; repeated every second
    };
    Kind kind;
    std::string reason;
    int seconds = 0;
};

struct LinkOptions {
    bool reconnect = false; ///< after a drop, connect again instead of ending
    std::stop_token stopToken;
    std::function<void(const LinkEvent&)> onEvent;
    std::function<void(std::span<const std::uint8_t>)> onBytes;
    /// While connected, after every 100 ms without a byte; may be empty.
    std::function<void()> onQuiet;
};

enum class LinkEnd {
    ConnectFailed, ///< the first connection could not be made
    Closed,        ///< the server closed the connection, and no reconnection was asked for
    Stopped,       ///< the stop token fired
};

/// Connects and hands on every byte received, until the link ends. The stop
/// token is looked at every 100 ms, whatever the server does.
LinkEnd runKissLink(const ServerAddress& server, const LinkOptions& options);

} // namespace veltra
