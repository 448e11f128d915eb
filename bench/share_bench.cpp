// The sender's throughput against a submit server on 127.0.0.1 that answers
// at once, and the outbox's size per frame: waiting, sent, and what a sent
// frame keeps once later frames reuse its space. With --backfill, a backfill
// of the log's records into InfluxDB instead (the same server stands in for
// it): the outbox's size before and after they were sent, and once they
// aged out, with the longest step of forgetting them and of giving their
// space back. Prints "what<TAB>value<TAB>unit" lines for bench/run.
//
//   veltra-share-bench [--backfill] LOG

#include "decoder/log_file_reader.h"
#include "live/loopback_listener.h"
#include "outbox/frame_sender.h"
#include "outbox/influx_destination.h"
#include "outbox/share_sink.h"

#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers every POST with 201 over keep-alive connections, as fast as it can.
class Responder {
public:
    // Port 0 lets the system pick a free port, which port() then hands to the URLs. The thread
    // starts last because accept() reads m_listener, which has to be set by then.
    Responder()
    {
        const veltra::LoopbackListener listener = veltra::listenOnLoopback(0);
        m_listener = listener.fd;
        m_port = listener.port;
        m_thread = std::thread([this] { accept(); });
    }
    // The order matters: once the accepting thread is joined, nothing adds to m_connections any
    // more, so the loop can walk it without a lock. The listener is closed last because accept()
    // polls it until it ends. Both kinds of thread look at m_stopping after at most about 50 ms of
    // idle waiting, which bounds the time this takes.
    ~Responder()
    {
        m_stopping = true;
        m_thread.join();
        for (std::thread& connection : m_connections)
            connection.join();
        ::close(m_listener);
    }
    std::uint16_t port() const { return m_port; }

private:
    // Gives each client its own thread, kept in m_connections until the destructor joins it, even
    // if the client left long before. The 50 ms limit on poll is what lets the loop notice
    // m_stopping when nobody connects.
    void accept()
    {
        while (!m_stopping) {
            pollfd listener{m_listener, POLLIN, 0};
            if (::poll(&listener, 1, 50) == 1)
                if (const int client = ::accept(m_listener, nullptr, nullptr); client >= 0)
                    m_connections.emplace_back([this, client] { serve(client); });
        }
    }
    // Collects bytes in data and answers one complete request per pass. A request may arrive in
    // several pieces, or together with the start of the next one, so a read is never taken for a
    // whole request.
    void serve(int client)
    {
        // The zero Content-Length tells the client where the answer ends, so the connection can
        // stay open for the next request. The array's closing NUL is left out when sending, as the
        // client would take it for the start of the next answer.
        static constexpr char kAnswer[] = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";
        std::string data;
        char buffer[65536];
        while (!m_stopping) {
            const std::size_t head = data.find("\r\n\r\n");
            // The name is matched exactly as spelled here, capitals and the single space included.
            const std::size_t lengthAt = data.find("Content-Length: ");
            if (head != std::string::npos && lengthAt != std::string::npos) {
                // The 4 skips the blank line that ends the head, the 16 skips "Content-Length: ".
                // With the head's end found at 100 and a length of 250, the request ends at 354,
                // and nothing is answered until data holds that many bytes.
                const std::size_t end = head + 4 + std::strtoul(data.c_str() + lengthAt + 16, nullptr, 10);
                if (data.size() >= end) {
                    data.erase(0, end);
                    ::send(client, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
                    // Looks at data again before polling: a further request that was already read
                    // would not make the socket readable.
                    continue;
                }
            }
            pollfd peer{client, POLLIN, 0};
            if (::poll(&peer, 1, 50) != 1)
                continue;
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            // Zero means the client closed the connection, a negative value that reading failed;
            // either ends this thread's work.
            if (got <= 0)
                break;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(client);
    }

    int m_listener = -1;
    std::uint16_t m_port = 0;
    // Written by the destroying thread while the accepting and serving threads read it, hence
    // atomic.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Adds up the database and the two side files SQLite may keep next to it. A file that isn't there
// counts as 0; its size comes back as the largest possible number, which would wrap the sum.
std::uintmax_t outboxBytes(const std::string& path)
{
    std::uintmax_t bytes = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path + suffix, error);
        bytes += error ? 0 : size;
    }
    return bytes;
}

// Decimal megabytes: 5,242,880 bytes give 5.24, not 5.
double megabytes(std::uintmax_t bytes)
{
    return static_cast<double>(bytes) / 1e6;
}

// Queues the records of @p log for InfluxDB, sends them, and makes them age
// out as the days would.
int backfill(const char* log, const std::string& path, std::uint16_t port)
{
    using veltra::share::Outbox;
    // Shared because the same destination gives the key that opens the outbox and is later handed
    // to the sender.
    const auto destination = std::make_shared<veltra::share::InfluxDestination>(veltra::share::InfluxSettings{
        "http://127.0.0.1:" + std::to_string(port) + "/write?db=veltra", "", "BENCH"});
    std::string error;
    const auto outbox = Outbox::openDestination(path, destination->key(), error);
    if (!outbox) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::uint64_t records = 0;
    {
        veltra::share::OutboxQueue queue(*outbox);
        veltra::share::ShareSink sink(queue, nullptr, 5000);
        veltra::decodeLogFile(log, sink);
        // Comes before the counts are read, so that they cover what the sink still held.
        sink.flush();
        records = sink.counts().queue.queued;
    }
    // Taken before a sender exists, while the records are still waiting.
    const std::uintmax_t waitingBytes = outboxBytes(path);

    double sendSeconds = 0;
    {
        veltra::share::FrameSender sender(path, destination);
        const auto start = std::chrono::steady_clock::now();
        // Declared after the sender, so it is destroyed first: it asks run() to stop and joins it
        // while the sender still exists.
        std::jthread sending([&](std::stop_token stop) { sender.run(stop); });
        // An empty result counts as nothing waiting, so a failed query ends the wait instead of
        // repeating it forever.
        while (outbox->hasWaiting().value_or(false))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Read before the thread is stopped and joined, so ending the sender is not part of the
        // rate. The polling adds up to about 20 ms.
        sendSeconds = secondsSince(start);
    }
    // As the exporter ends.
    outbox->giveSpaceBack(4096);
    outbox->truncateJournal();
    const std::uintmax_t sentBytes = outboxBytes(path);

    // The days go by: every record was sent longer ago than the outbox keeps them.
    const veltra::share::SenderOptions options;
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // One day more than is kept puts even today's records strictly before the cutoff. If 30 days
    // are kept, day 20000 becomes 19969, while the cutoff below is 19970.
    sqlite3_exec(db,
                 ("UPDATE sent_days SET day = day - " + std::to_string(options.keepSent.count() + 1)).c_str(),
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // As the sender tidies: a step of forgetting, a step of giving the space back.
    const auto before =
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) - options.keepSent;
    double longestForget = 0;
    double longestGiveBack = 0;
    for (bool more = true; more;) {
        auto start = std::chrono::steady_clock::now();
        const std::optional<std::uint64_t> forgot = outbox->forgetSent(before, 10000);
        longestForget = std::max(longestForget, secondsSince(start));
        start = std::chrono::steady_clock::now();
        const std::optional<std::uint64_t> free = outbox->giveSpaceBack(2048);
        longestGiveBack = std::max(longestGiveBack, secondsSince(start));
        // Goes on while either step still reports something: 0 forgotten but 500 from the second
        // call means another round. An empty result from either ends the loop.
        more = forgot && free && (*forgot > 0 || *free > 0);
    }
    outbox->truncateJournal();
    const std::uintmax_t agedBytes = outboxBytes(path);

    // The unit is empty but its tab stays, so each line has three fields.
    std::printf("backfill records\t%llu\t\n", static_cast<unsigned long long>(records));
    std::printf("backfill sent\t%.0f\trecords/s\n", static_cast<double>(records) / sendSeconds);
    std::printf("outbox, the backfill waiting\t%.1f\tMB\n", megabytes(waitingBytes));
    std::printf("outbox, the backfill sent\t%.1f\tMB\n", megabytes(sentBytes));
    std::printf("outbox per record, the backfill sent\t%.0f\tbytes\n",
                static_cast<double>(sentBytes) / static_cast<double>(records));
    std::printf("outbox, the backfill aged out\t%.3f\tMB\n", megabytes(agedBytes));
    std::printf("longest step forgetting sent records\t%.1f\tms\n", longestForget * 1000);
    std::printf("longest step giving space back\t%.1f\tms\n", longestGiveBack * 1000);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool backfillOnly = argc == 3 && std::string(argv[1]) == "--backfill";
    if (argc != 2 && !backfillOnly) {
        std::fprintf(stderr, "usage: veltra-share-bench [--backfill] LOG\n");
        return 2;
    }
    const char* log = argv[argc - 1];
    // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's. The folder pointer refers to this same array.
    char folderTemplate[] = "/tmp/veltra-share-bench-XXXXXX";
    const char* folder = ::mkdtemp(folderTemplate);
    if (!folder)
        return 1;
    const std::string path = std::string(folder) + "/outbox.sqlite";
    // Declared outside the blocks that send, so it outlives each sender that talks to it.
    Responder responder;
    if (backfillOnly) {
        const int status = backfill(log, path, responder.port());
        std::filesystem::remove_all(folder);
        return status;
    }
    const veltra::share::ShareStation station{"http://127.0.0.1:" + std::to_string(responder.port()) + "/submit",
                                              "99999", "DL1ABC", "48.137", "11.575"};
    std::uint64_t frames = 0;
    double queueSeconds = 0;
    std::uintmax_t waitingBytes = 0;
    {
        std::string error;
        const auto outbox = veltra::share::Outbox::open(path, station.url, error);
        if (!outbox) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        veltra::share::OutboxQueue queue(*outbox);
        veltra::share::ShareSink sink(queue, nullptr, 1000);
        const auto start = std::chrono::steady_clock::now();
        veltra::decodeLogFile(log, sink);
        sink.flush();
        // Covers decoding the log as well as queueing its frames, the final flush included.
        queueSeconds = secondsSince(start);
        frames = sink.counts().queue.queued;
    }
    // The block above has ended, so its queue and outbox are already destroyed when the files are
    // measured.
    waitingBytes = outboxBytes(path);

    double sendSeconds = 0;
    {
        std::string error;
        // Opened again only to watch the count of waiting frames; the sender is given the path and
        // works from that.
        const auto outbox = veltra::share::Outbox::open(path, station.url, error);
        veltra::share::FrameSender sender(path, station);
        const auto start = std::chrono::steady_clock::now();
        std::jthread sending([&](std::stop_token stop) { sender.run(stop); });
        while (outbox->counts().value_or(veltra::share::OutboxCounts{}).waiting > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sendSeconds = secondsSince(start);
    }
    const std::uintmax_t sentBytes = outboxBytes(path);
    // What a sent frame keeps for good: its space is reused by later frames,
    // which a VACUUM shows.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Rebuilds the database without its free pages, so sentBytes has to be taken before it.
    sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::uintmax_t keptBytes = outboxBytes(path);
    std::filesystem::remove_all(folder);

    std::printf("frames\t%llu\t\n", static_cast<unsigned long long>(frames));
    std::printf("queued\t%.0f\tframes/s\n", static_cast<double>(frames) / queueSeconds);
    std::printf("sent\t%.0f\tframes/s\n", static_cast<double>(frames) / sendSeconds);
    // The database's fixed size is shared out too, so a short log shows more bytes per frame than
    // a long one.
    std::printf("outbox per waiting frame\t%.0f\tbytes\n", static_cast<double>(waitingBytes) / static_cast<double>(frames));
    std::printf("outbox per sent frame\t%.0f\tbytes\n", static_cast<double>(sentBytes) / static_cast<double>(frames));
    std::printf("outbox per sent frame, its space reused\t%.0f\tbytes\n",
                static_cast<double>(keptBytes) / static_cast<double>(frames));
    return 0;
}
