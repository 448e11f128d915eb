#pragma once

// A KISS TCP server that replays log files, keeping the pace of their time
// frames: the live mode without a radio, and the tests' server.

#include <atomic>
#include <cstdint>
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

/// The whole frames of the KISS logs @p files, in order; an error names a file
/// that could not be read.
struct ReplayLoad {
    std::vector<ReplayFrame> frames;
    std::string error;
};
ReplayLoad loadReplayFrames(const std::vector<std::string>& files);

struct ReplayOptions {
    std::uint16_t port = 8001; ///< 0: one that the system chooses
    double speed = 1;          ///< 2 replays twice as fast; 0 as fast as the connection takes
    bool loop = false;         ///< start over after the last frame instead of closing
};

/// The longest pause between two time frames, whatever their times say: logs
/// of several passes would otherwise wait for hours.
inline constexpr double kMaxReplayPauseSeconds = 10;

class ReplayServer {
public:
    ReplayServer(std::vector<ReplayFrame> frames, ReplayOptions options);
    ~ReplayServer();
    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;

    /// Listens on 127.0.0.1; false with @p error when the port cannot be had.
    bool listen(std::string* error);
    std::uint16_t port() const { return m_port; }
    /// Serves every client that connects, each on a thread of its own, until @p stop.
    void serve(std::stop_token stop);

private:
    void replayTo(int client, std::stop_token stop) const;

    std::vector<ReplayFrame> m_frames;
    ReplayOptions m_options;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    struct Client {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::list<Client> m_clients;
};

} // namespace veltra
