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

/// The port of a KISS TCP server when none is given, as TNCs serve it.
inline constexpr std::uint16_t kDefaultKissPort = 8001;

/// "host", "host:port", "[v6 address]", "[v6 address]:port" or a bare IPv6
/// address; without a port, kDefaultKissPort. Nothing when @p text is none of
/// them, with the reason in @p error; a host of digits alone is taken for a
/// misplaced port and refused, @p portHint saying where a port goes instead.
std::optional<ServerAddress> parseServerAddress(std::string_view text, std::string* error = nullptr,
                                                std::string_view portHint = "give it in the Port field");

/// The pauses before each reconnection after a drop: 1, 2, 5, then 10 s for ever.
int reconnectDelaySeconds(int attempt);

/// What happens to the connection, as it happens.
struct LinkEvent {
    enum class Kind {
        Connected,
        ConnectFailed, ///< the first connection could not be made, and no retry was asked for; the link ends
        AttemptFailed, ///< an attempt to connect failed for `reason`; another follows
        Dropped,       ///< a connection ended: closed by the server (`closed`), or an error
        Retrying,      ///< a reconnection follows in `seconds` seconds; repeated every second
    };
    Kind kind;
    std::string reason;
    int seconds = 0;
    /// Of a drop: the server closed the connection in order, as a TNC does
    /// once its pass is over; false for an error such as a reset.
    bool closed = false;
};

struct LinkOptions {
    /// Keep trying: after a failed first attempt and after a drop, connect
    /// again with the pauses of reconnectDelaySeconds() instead of ending.
    bool reconnect = false;
    std::stop_token stopToken;
    std::function<void(const LinkEvent&)> onEvent;
    std::function<void(std::span<const std::uint8_t>)> onBytes;
    /// After every 100 ms without a byte, whether connected, connecting or
    /// pausing before a reconnection; may be empty. A lookup of the server's
    /// name blocks it for as long as the resolver takes.
    std::function<void()> onQuiet;
};

enum class LinkEnd {
    ConnectFailed, ///< the first connection could not be made, and no retry was asked for
    Closed,        ///< the server closed the connection, and no reconnection was asked for
    Stopped,       ///< the stop token fired
};

/// Connects and hands on every byte received, until the link ends. The stop
/// token is looked at every 100 ms, whatever the server does.
LinkEnd runKissLink(const ServerAddress& server, const LinkOptions& options);

} // namespace veltra
