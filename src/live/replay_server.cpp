#include "replay_server.h"

#include "decoder/kiss_deframer.h"
#include "decoder/time_frame.h"
#include "loopback_listener.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace veltra {

namespace {

constexpr int kPollMilliseconds = 100;

bool sendAll(int client, const std::vector<std::uint8_t>& bytes, const std::stop_token& stop)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd poller{client, POLLOUT, 0};
        if (stop.stop_requested())
            return false;
        if (::poll(&poller, 1, kPollMilliseconds) <= 0)
            continue;
        const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false; // the client went away
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Sleeps until @p until in slices, so that a stop is seen within one.
bool sleepUntil(std::chrono::steady_clock::time_point until, const std::stop_token& stop)
{
    while (std::chrono::steady_clock::now() < until) {
        if (stop.stop_requested())
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - std::chrono::steady_clock::now(), std::chrono::milliseconds(kPollMilliseconds)));
    }
    return !stop.stop_requested();
}

} // namespace

ReplayLoad loadReplayFrames(const std::vector<std::string>& files)
{
    ReplayLoad load;
    KissDeframer deframer([&](const KissFrame& frame) {
        if (frame.end != FrameEnd::Complete || frame.length > KissDeframer::kMaxStoredLength)
            return; // what a TNC would never send
        ReplayFrame replayed;
        appendKissFrame(replayed.bytes, frame.content);
        if (frame.content[0] == kTimeFrameCommand)
            replayed.timeUtc = parseUtcMilliseconds(timeTextOf(frame.content));
        load.frames.push_back(std::move(replayed));
    });
    std::vector<std::uint8_t> buffer(1 << 16);
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            load.error = file + ": " + std::strerror(errno);
            return load;
        }
        while (in) {
            in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
            deframer.push(std::span(buffer.data(), static_cast<std::size_t>(in.gcount())));
        }
        if (in.bad()) {
            load.error = file + ": read error";
            return load;
        }
        deframer.finish();
    }
    return load;
}

ReplayServer::ReplayServer(std::vector<ReplayFrame> frames, ReplayOptions options)
    : m_frames(std::move(frames)), m_options(options)
{
}

ReplayServer::~ReplayServer()
{
    m_clients.clear(); // stops and joins them
    if (m_listener >= 0)
        ::close(m_listener);
}

bool ReplayServer::listen(std::string* error)
{
    LoopbackListener listener = listenOnLoopback(m_options.port);
    if (listener.fd < 0) {
        *error = listener.error;
        return false;
    }
    m_listener = listener.fd;
    m_port = listener.port;
    return true;
}

void ReplayServer::serve(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        pollfd poller{m_listener, POLLIN, 0};
        if (::poll(&poller, 1, kPollMilliseconds) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::erase_if(m_clients, [](const Client& ended) { return ended.done->load(); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_clients.push_back({done, std::jthread([this, client, done](std::stop_token clientStop) {
                                 replayTo(client, clientStop);
                                 ::close(client);
                                 *done = true;
                             })});
    }
}

void ReplayServer::replayTo(int client, std::stop_token stop) const
{
    do {
        const auto start = std::chrono::steady_clock::now();
        auto due = start;
        std::optional<std::uint64_t> lastTime;
        for (const ReplayFrame& frame : m_frames) {
            // Each time frame waits as long after the one before as their
            // times lie apart, divided by the speed.
            if (frame.timeUtc && m_options.speed > 0) {
                if (lastTime && *frame.timeUtc > *lastTime) {
                    const double seconds = std::min(static_cast<double>(*frame.timeUtc - *lastTime) / 1000 / m_options.speed,
                                                    kMaxReplayPauseSeconds);
                    due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds));
                }
                lastTime = frame.timeUtc;
                if (!sleepUntil(due, stop))
                    return;
            }
            if (!sendAll(client, frame.bytes, stop))
                return;
        }
    } while (m_options.loop && !stop.stop_requested());
}

} // namespace veltra
