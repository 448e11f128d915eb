/*
 * Loads KISS logs as encoded frames, works out once when each is due, and sends them to every
 * accepted client on a thread of its own. The loaded frames go to the constructor, and listen()
 * has to succeed before serve(), which by turns clears away ended clients and takes new ones.
 * Frames and schedule stay unchanged after construction, so the client threads read them without a
 * lock, while atomics carry what the threads report back. The log callback is called from client
 * threads as well as from serve(), so it has to bear concurrent calls.
 */
#include "replay_server.h"

#include "decoder/kiss_deframer.h"
#include "decoder/log_file_reader.h"
#include "decoder/time_frame.h"
#include "loopback_listener.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace veltra {

namespace {

// The longest single wait in the polling loops, and so roughly how late they notice a stop
// request.
constexpr int kPollMilliseconds = 100;
// Without a free descriptor, a pending connection cannot be taken: wait this
// long before the next try instead of spinning on it.
constexpr auto kNoFilesPause = std::chrono::milliseconds(250);

// Gone stands for a lost connection and for a stop request alike, as both just end the replay;
// Stalled is kept apart because it is logged.
enum class SendEnd { Sent, Gone, Stalled };

SendEnd sendAll(int client, const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds stalledAfter,
                const std::stop_token& stop)
{
    std::size_t sent = 0;
    auto giveUpAt = std::chrono::steady_clock::now() + stalledAfter;
    while (sent < bytes.size()) {
        pollfd poller{client, POLLOUT, 0};
        if (stop.stop_requested())
            return SendEnd::Gone;
        if (std::chrono::steady_clock::now() >= giveUpAt)
            return SendEnd::Stalled;
        if (::poll(&poller, 1, kPollMilliseconds) <= 0)
            continue;
        // MSG_NOSIGNAL makes a closed connection an error here instead of a SIGPIPE that would end
        // the process. MSG_DONTWAIT keeps a full socket buffer from blocking past the stop and
        // deadline checks.
        const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return SendEnd::Gone;
        sent += static_cast<std::size_t>(n);
        // Progress renews the deadline, so a slow client that keeps reading is kept however long a
        // frame takes.
        giveUpAt = std::chrono::steady_clock::now() + stalledAfter;
    }
    return SendEnd::Sent;
}

// Whether @p client hung up; what it sends is read and dropped.
bool hungUp(int client)
{
    pollfd poller{client, POLLIN | POLLRDHUP, 0};
    if (::poll(&poller, 1, 0) <= 0)
        return false;
    // POLLRDHUP also fires when the client has shut down only its sending side, so that counts as
    // hanging up too.
    if ((poller.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
        return true;
    std::uint8_t discard[512];
    const ssize_t n = ::recv(client, discard, sizeof discard, MSG_DONTWAIT);
    // Zero bytes mean an orderly close; EAGAIN and EINTR say nothing about the connection.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

// Sleeps until @p until in slices, so that a stop or a client that hung up is
// seen within one.
bool sleepUntil(int client, std::chrono::steady_clock::time_point until, const std::stop_token& stop)
{
    while (std::chrono::steady_clock::now() < until) {
        if (stop.stop_requested() || hungUp(client))
            return false;
        // If the due time passes after the loop's test, the difference is negative and sleep_for()
        // returns at once.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - std::chrono::steady_clock::now(), std::chrono::milliseconds(kPollMilliseconds)));
    }
    return !stop.stop_requested();
}

// When each frame goes, in seconds from the start: each time frame as long
// after the one before as their times lie apart, divided by the speed (a
// pause cut to kMaxReplayPauseSeconds); the frames after it spread evenly up
// to the next one, as they came in the pass.
std::vector<double> replaySchedule(const std::vector<ReplayFrame>& frames, double speed)
{
    std::vector<double> at(frames.size(), 0.0);
    // At speed 0 every frame is due at once, and the division by the speed below is never reached.
    if (speed <= 0)
        return at;
    std::vector<std::size_t> marks;
    double clock = 0;
    std::optional<std::uint64_t> lastTime;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::optional<std::uint64_t>& time = frames[i].timeUtc;
        if (time) {
            // A time that is equal or earlier adds no pause, which also keeps the unsigned
            // difference from wrapping. The cap applies after the speed: 60 s at speed 2 are 30 s,
            // cut to 10.
            if (lastTime && *time > *lastTime)
                clock += std::min(static_cast<double>(*time - *lastTime) / 1000 / speed, kMaxReplayPauseSeconds);
            // Taken over even when the time went back, so that the next pause is measured within
            // the newer log.
            lastTime = time;
            marks.push_back(i);
        }
        at[i] = clock;
    }
    // For a time frame, two data frames and a time frame 10 s later at speed 2, the first pass
    // gives 0, 0, 0, 5 and this one 0, 0, 2.5, 5. Frames behind the last time frame keep its
    // moment, as no next one bounds them.
    for (std::size_t m = 0; m + 1 < marks.size(); ++m) {
        const std::size_t first = marks[m] + 1;
        const std::size_t next = marks[m + 1];
        const double span = at[next] - at[marks[m]];
        for (std::size_t i = first; i < next; ++i)
            at[i] = at[marks[m]] + span * static_cast<double>(i - first) / static_cast<double>(next - first);
    }
    return at;
}

} // namespace

ReplayLoad loadReplayFrames(const std::vector<std::string>& files)
{
    ReplayLoad load;
    std::size_t framesOfFile = 0;
    KissDeframer deframer([&](const KissFrame& frame) {
        if (frame.end != FrameEnd::Complete || frame.length > KissDeframer::kMaxStoredLength)
            return; // what a TNC would never send
        ReplayFrame replayed;
        appendKissFrame(replayed.bytes, frame.content);
        // When the text yields no time, the frame is still sent but paced like a data frame.
        if (frame.content[0] == kTimeFrameCommand)
            replayed.timeUtc = parseUtcMilliseconds(timeTextOf(frame.content));
        load.frames.push_back(std::move(replayed));
        ++framesOfFile;
    });
    std::vector<std::uint8_t> buffer(1 << 16);
    for (const std::string& file : files) {
        std::string reason;
        const int fd = openLogFile(file, reason);
        if (fd < 0) {
            load.error = file + ": " + reason;
            return load;
        }
        framesOfFile = 0;
        ssize_t got = 0;
        while ((got = ::read(fd, buffer.data(), buffer.size())) != 0) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            deframer.push(std::span(buffer.data(), static_cast<std::size_t>(got)));
        }
        // Saved before close(), which could overwrite errno.
        const int readError = got < 0 ? errno : 0;
        ::close(fd);
        if (readError != 0) {
            load.error = file + ": cannot read file: " + std::strerror(readError);
            return load;
        }
        // One deframer reads all the files, so a frame left open at the end of this one must be
        // ended here, or the next file's first bytes would continue it.
        deframer.finish();
        if (framesOfFile == 0) {
            // Nothing to send: a loop over it would spin for ever.
            load.error = file + ": holds no whole KISS frame";
            return load;
        }
    }
    return load;
}

// The schedule is computed from m_frames because the parameter has been moved from by then; this
// needs m_frames declared ahead of m_schedule.
ReplayServer::ReplayServer(std::vector<ReplayFrame> frames, ReplayOptions options, ReplayLog log)
    : m_frames(std::move(frames)), m_schedule(replaySchedule(m_frames, options.speed)), m_options(options),
      m_log(std::move(log))
{
}

ReplayServer::~ReplayServer()
{
    m_clients.clear(); // stops and joins them
    if (m_listener >= 0)
        ::close(m_listener);
}

void ReplayServer::say(const std::string& text) const
{
    if (m_log)
        m_log(text);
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
        // Erasing a client joins its thread, which hardly waits because setting done is the
        // thread's last step.
        std::erase_if(m_clients, [](const Client& ended) { return ended.done->load(); });
        if (m_passServed && !m_options.loop) {
            // The pass is over: no new client, and the end once the last one has it.
            if (m_listener >= 0) {
                ::close(m_listener);
                // Keeps later turns and the destructor from closing a number that may belong to
                // another file by then.
                m_listener = -1;
            }
            if (m_clients.empty())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
            continue;
        }
        pollfd poller{m_listener, POLLIN, 0};
        if (::poll(&poller, 1, kPollMilliseconds) > 0)
            accept();
    }
}

void ReplayServer::accept()
{
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            say(std::string("cannot take a connection: ") + std::strerror(errno) + "; trying again shortly");
            std::this_thread::sleep_for(kNoFilesPause);
        }
        return;
    }
    // Accepted and then closed rather than left pending, since a pending connection would make
    // every poll() return at once. Ended clients count until serve() erases them. Messages come
    // with refusals 1, 1001, 2001 and so on.
    if (m_clients.size() >= m_options.maxClients) {
        ::close(client);
        // Once for the first refusal, then every thousandth: a storm must not flood the terminal.
        if (m_refused++ % 1000 == 0)
            say("refused a client: " + std::to_string(m_options.maxClients) + " clients are served already (" +
                std::to_string(m_refused) + " refused so far)");
        return;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Raised before the thread starts, as a client that ended first would take the unsigned count
    // below zero.
    ++m_active;
    try {
        // Once started, the thread owns the descriptor and closes it; the handler below closes it
        // only when no thread came to be.
        m_clients.push_back({done, std::jthread([this, client, done](std::stop_token clientStop) {
                                 replayTo(client, clientStop);
                                 ::close(client);
                                 --m_active;
                                 *done = true;
                             })});
    } catch (const std::system_error& error) {
        --m_active;
        ::close(client);
        say(std::string("cannot serve a client: ") + error.what());
    }
}

void ReplayServer::replayTo(int client, std::stop_token stop)
{
    do {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < m_frames.size(); ++i) {
            // Measured from the start of the round, not from the previous frame, so delays do not
            // add up: late frames go out without a wait until the schedule is met again.
            const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(m_schedule[i]));
            if (due > std::chrono::steady_clock::now() && !sleepUntil(client, due, stop))
                return;
            const SendEnd end = sendAll(client, m_frames[i].bytes, m_options.stalledClientTimeout, stop);
            if (end == SendEnd::Stalled)
                say("let a client go that took nothing for " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_options.stalledClientTimeout).count()) +
                    " s");
            if (end != SendEnd::Sent)
                return;
        }
        // Reached only after the last frame was sent, so a client that leaves early does not end
        // the pass for others.
        if (!m_options.loop)
            m_passServed = true;
    } while (m_options.loop && !stop.stop_requested());
}

} // namespace veltra
