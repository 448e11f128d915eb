#pragma once

// A small HTTP server for Prometheus: GET /metrics answers the text of the
// moment, anything else a short error. Its clients are served side by side,
// at most 16 at once, each with 2 s for its request and the answer, so that
// a silent, slow or hostile one costs little and delays no other.

#include "live/loopback_listener.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace veltra::station {

class MetricsServer {
public:
    using Text = std::function<std::string()>;

    /// Listens on @p address and @p port; error() says why it could not.
    /// @p text is called on the server's thread for each scrape.
    MetricsServer(const std::string& address, std::uint16_t port, Text text);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    const std::string& error() const { return m_listener.error; }
    std::uint16_t port() const { return m_listener.port; }

private:
    void serve(std::stop_token stop);
    /// The whole answer to @p request.
    std::string answer(std::string_view request) const;

    LoopbackListener m_listener;
    Text m_text;
    std::jthread m_thread;
};

} // namespace veltra::station
