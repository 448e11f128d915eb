#pragma once

// A KISS TCP server that replays log files, keeping the pace of their time
// frames: the live mode without a radio, and the tests' server.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace veltra {

struct ReplayFrame {
    std::vector<std::uint8_t> bytes;      ///< the frame as sent, FENDs and escapes included
    std::optional<std::uint64_t> timeUtc; ///< a time frame's time, in ms since 1970
};

/// The whole frames of the KISS logs @p files, in order. Only regular files
/// are read; an error names the first file that could not be read, or that
/// holds no whole frame, with the reason.
struct ReplayLoad {
    std::vector<ReplayFrame> frames;
    std::string error;
};
ReplayLoad loadReplayFrames(const std::vector<std::string>& files);

/// The clients served at once; more are refused, so that a storm of
/// connections cannot exhaust threads or files.
inline constexpr std::size_t kMaxReplayClients = 64;

struct ReplayOptions {
    std::uint16_t port = 8001; ///< 0: one that the system chooses
    double speed = 1;          ///< 2 replays twice as fast; 0 as fast as the connection takes
    bool loop = false;         ///< start over after the last frame instead of closing
    std::size_t maxClients = kMaxReplayClients;
    /// A client that takes none of the bytes due to it for this long is let
    /// go, so that a pass ends even when one reader stopped reading.
    std::chrono::milliseconds stalledClientTimeout{30000};
};

/// The longest pause between two time frames, whatever their times say: logs
/// of several passes would otherwise wait for hours.
inline constexpr double kMaxReplayPauseSeconds = 10;

/// What the server says of itself: refused clients, a shortage of files.
using ReplayLog = std::function<void(const std::string&)>;

class ReplayServer {
public:
    ReplayServer(std::vector<ReplayFrame> frames, ReplayOptions options, ReplayLog log = {});
    ~ReplayServer();
    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;

    /// Listens on 127.0.0.1; false with @p error when the port cannot be had.
    bool listen(std::string* error);
    std::uint16_t port() const { return m_port; }
    /**
     * Serves every client that connects, each on a thread of its own, until
     * @p stop. Without loop it serves one pass, as a TNC whose satellite sets:
     * once a client has had the last frame it stops listening, and it returns
     * when every client still connected has had it too.
     */
    void serve(std::stop_token stop);
    /// The clients being served now.
    std::size_t activeClients() const { return m_active; }

private:
    void accept();
    void replayTo(int client, std::stop_token stop);
    void say(const std::string& text) const;

    std::vector<ReplayFrame> m_frames;
    std::vector<double> m_schedule; ///< when each frame goes, in seconds from the start
    ReplayOptions m_options;
    ReplayLog m_log;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_passServed{false};
    std::atomic<std::size_t> m_active{0};
    struct Client {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::list<Client> m_clients;
    std::uint64_t m_refused = 0;
};

} // namespace veltra
