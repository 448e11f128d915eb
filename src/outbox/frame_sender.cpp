#include "frame_sender.h"

#include "frame_destination.h"
#include "share_request.h"

#include <curl/curl.h>
#include <libdeflate.h>

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra::share {

namespace {

CURLM* multiOf(void* handle) { return static_cast<CURLM*>(handle); }
CURL* easyOf(void* handle) { return static_cast<CURL*>(handle); }

size_t keepAnswer(char* data, size_t size, size_t count, void* answer)
{
    auto& body = *static_cast<std::string*>(answer);
    const std::size_t bytes = size * count;
    if (body.size() + bytes > kMaxAnswerSize) {
        body.append(data, kMaxAnswerSize - body.size());
        return 0; // enough: the status is known, the rest is not read
    }
    body.append(data, bytes);
    return bytes;
}

// What an answer says of why it failed, on one line.
std::string failureOf(long httpStatus, const std::string& body)
{
    std::string text = "HTTP " + std::to_string(httpStatus);
    const std::string firstLine = body.substr(0, std::min<std::size_t>(body.find_first_of("\r\n"), 200));
    if (!firstLine.empty())
        text += ": " + escapedAnswer(firstLine);
    return text;
}

// Reports, each with the counts read from the outbox, come this often at most
// while frames go out: the counts are the outbox's, never counted on the side.
constexpr auto kReportInterval = 250ms;

// Tidying the outbox: sent frames past their time are forgotten, and the
// space of what is gone given back, each step short enough that a live pass's
// writer, waiting for the outbox meanwhile, hardly notices. Between steps the
// sender sends.
constexpr auto kTidyInterval = 1h;
constexpr std::size_t kForgetStep = 10000; // frames
constexpr std::size_t kSpaceStep = 2048;   // pages
// Free pages are reused by the frames queued next: after a batch, they are
// given back only past this many.
constexpr std::size_t kFreeSlack = 1024;
// The journal keeps the size of the largest work since it was last cut back:
// after so many frames sent, or any forgotten, an idle sender cuts it back.
constexpr std::uint64_t kCutAfterSent = 10000;

bool sameFile(int fd, const std::string& path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

} // namespace

std::chrono::milliseconds backoffAfter(const SenderOptions& options, std::size_t failures)
{
    if (options.backoff.empty() || failures == 0)
        return 0ms;
    return options.backoff[std::min(failures, options.backoff.size()) - 1];
}

FrameSender::FrameSender(std::string outboxPath, ShareStation station, SenderOptions options)
    : FrameSender(std::move(outboxPath), std::make_shared<FrameDestination>(std::move(station)), std::move(options))
{
}

FrameSender::FrameSender(std::string outboxPath, std::shared_ptr<const Destination> destination, SenderOptions options)
    : m_outboxPath(std::move(outboxPath)), m_destination(std::move(destination)), m_options(std::move(options))
{
    // One sender per outbox and destination, whichever program runs it and
    // with whatever password: two would send the same frame twice.
    const std::string& key = m_destination->key();
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx",
                  static_cast<unsigned long long>(
                      frameDigest({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()})));
    m_lockPath = m_outboxPath + "." + digest + ".lock";
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    m_compressor = libdeflate_alloc_compressor(1);
}

FrameSender::~FrameSender()
{
    curl_easy_cleanup(easyOf(m_easy));
    curl_multi_cleanup(multiOf(m_multi));
    libdeflate_free_compressor(static_cast<libdeflate_compressor*>(m_compressor));
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void FrameSender::wake()
{
    m_woken = true;
    curl_multi_wakeup(multiOf(m_multi));
}

bool FrameSender::pause(std::chrono::milliseconds duration, std::stop_token stop, bool wakeable)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!stop.stop_requested() && !(wakeable && m_woken.exchange(false))) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        curl_multi_poll(multiOf(m_multi), nullptr, 0, static_cast<int>(left.count()), nullptr);
    }
    return true;
}

bool FrameSender::takeSenderLock()
{
    // A lock file deleted (with the outbox, say) locks nothing any more: the
    // next sender makes a new one.
    if (m_lockFd >= 0 && !sameFile(m_lockFd, m_lockPath)) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    if (m_lockFd < 0)
        m_lockFd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0;
}

FrameSender::Answer FrameSender::post(const HttpRequest& request, std::stop_token stop,
                                      const std::function<void()>& onSlow)
{
    Answer answer;
    std::string_view sent = request.body;
    if (request.gzip) {
        // Fast rather than small: the server's CPU, not the network, bounds a
        // backfill. The buffer only grows, and is written, never cleared.
        auto* compressor = static_cast<libdeflate_compressor*>(m_compressor);
        const std::size_t bound = compressor ? libdeflate_gzip_compress_bound(compressor, request.body.size()) : 0;
        if (bound > m_compressedCapacity) {
            m_compressed.reset(new char[bound]);
            m_compressedCapacity = bound;
        }
        const std::size_t size = compressor ? libdeflate_gzip_compress(compressor, request.body.data(), request.body.size(),
                                                                       m_compressed.get(), m_compressedCapacity)
                                            : 0;
        if (size == 0) {
            answer.failure = "cannot compress the request";
            return answer;
        }
        sent = std::string_view(m_compressed.get(), size);
    }
    CURL* easy = easyOf(m_easy);
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, sent.data());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, (std::string("veltra-decoder/") + kSenderVersion).c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepAnswer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    // An empty "Expect:" sends the body at once instead of waiting for a "100 Continue".
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    if (request.gzip)
        headers = curl_slist_append(headers, "Content-Encoding: gzip");
    for (const std::string& header : request.headers)
        headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    CURLM* multi = multiOf(m_multi);
    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    const auto slowAfter = std::chrono::steady_clock::now() + kSlowAnswer;
    bool saidSlow = false;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        if (running == 0) {
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            break;
        }
        if (stop.stop_requested()) {
            answer.stopped = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (!saidSlow && onSlow && std::chrono::steady_clock::now() >= slowAfter) {
            saidSlow = true;
            onSlow();
        }
    }
    curl_multi_remove_handle(multi, easy);
    curl_slist_free_all(headers);
    if (answer.stopped)
        return answer;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // A cut-short answer still has its status.
    if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && status != 0)) {
        answer.httpStatus = status;
    } else {
        answer.failure = error[0] != '\0' ? error : curl_easy_strerror(result);
    }
    return answer;
}

SenderReport FrameSender::run(std::stop_token stop, const Reporter& report)
{
    using Clock = std::chrono::steady_clock;
    const std::stop_callback onStop(stop, [this] { curl_multi_wakeup(multiOf(m_multi)); });
    SenderReport last;
    std::string error;
    std::unique_ptr<Outbox> outbox = Outbox::openDestination(m_outboxPath, m_destination->key(), error);
    auto fail = [&](std::string problem) {
        last.problem = std::move(problem);
        if (report)
            report(last);
        return last;
    };
    if (!outbox)
        return fail(error);
    if (!m_multi || !m_easy)
        return fail("cannot start HTTP");

    auto nextReport = Clock::time_point{};
    std::string problem;
    auto update = [&](bool now) {
        const bool changed = problem != last.problem;
        last.problem = problem;
        last.halted = m_halted;
        // Nobody asks while an exporter sends: it counts once, at the end.
        if (!report)
            return;
        const auto time = Clock::now();
        if (now || time >= nextReport || changed) {
            last.counts = outbox->counts().value_or(last.counts);
            // Counting a large outbox takes a while: it takes a twentieth of the time at most.
            const auto counted = Clock::now();
            nextReport = counted + std::max<Clock::duration>(kReportInterval, 20 * (counted - time));
            report(last);
        }
    };
    update(true);

    // A deleted or replaced outbox is left for the file at its path: what is
    // queued from then on goes there, and that is what is sent and counted.
    auto nextTidy = Clock::now();
    auto follow = [&] {
        if (!outbox->hasMoved())
            return true;
        const std::optional<std::uint64_t> lost = outbox->reopen();
        if (!lost) {
            problem = outbox->error();
            return false;
        }
        ++last.outboxMoves;
        last.lostWithOutbox += *lost;
        nextTidy = Clock::now();
        update(true);
        return true;
    };
    // A pause, cut short by a stop, by wake() when @p wakeable, or by the outbox moving.
    auto rest = [&](std::chrono::milliseconds duration, bool wakeable) {
        const auto end = Clock::now() + duration;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
            if (left <= 0ms || pause(std::min(left, m_options.idleCheck), stop, wakeable) ||
                outbox->hasMoved())
                return;
        }
    };
    bool forgotten = false;         // since the journal was cut back
    std::uint64_t sentSinceCut = 0; // the same
    auto tidy = [&] {
        const auto before =
            std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) - m_options.keepSent;
        const std::optional<std::uint64_t> forgot = outbox->forgetSent(before, kForgetStep);
        const std::optional<std::uint64_t> free = outbox->giveSpaceBack(kSpaceStep);
        forgotten = forgotten || forgot.value_or(0) > 0;
        const bool more = forgot && free && (*forgot == kForgetStep || *free > 0);
        // A reader of another program may put the cut off a while.
        bool putOff = false;
        if (!more && (forgotten || sentSinceCut >= kCutAfterSent)) {
            putOff = !outbox->truncateJournal();
            if (!putOff) {
                forgotten = false;
                sentSinceCut = 0;
            }
        }
        nextTidy = Clock::now() + (more ? 0ms : putOff ? m_options.idleCheck : kTidyInterval);
    };

    std::size_t failures = 0;
    std::size_t batchLimit = std::max<std::size_t>(m_destination->maxBatch(), 1); // halved by "too large"
    std::vector<std::int64_t> unmarked; // taken by the server, not yet marked so
    std::vector<std::int64_t> ids;
    while (!stop.stop_requested()) {
        if (!unmarked.empty()) {
            // Sending them again would make duplicates: only the mark is tried
            // again, unless the outbox that holds them is gone.
            if (!outbox->markSent(unmarked) && !outbox->hasMoved()) {
                problem = outbox->error();
                update(true);
                rest(backoffAfter(m_options, ++failures), false);
                continue;
            }
            unmarked.clear();
            failures = 0;
        }
        if (!follow()) {
            update(true);
            rest(backoffAfter(m_options, ++failures), false);
            continue;
        }
        if (!takeSenderLock()) {
            problem = "another program is sending these frames";
            update(true);
            rest(m_options.idleCheck, false);
            continue;
        }
        if (Clock::now() >= nextTidy)
            tidy();
        m_woken = false;
        const std::vector<WaitingFrame> batch = outbox->waiting(batchLimit);
        if (batch.empty()) {
            problem = outbox->error(); // empty when nothing waits: all is well
            update(true);
            // A backfill's end: its journal is cut back soon.
            if (sentSinceCut >= kCutAfterSent && nextTidy > Clock::now() + m_options.idleCheck)
                nextTidy = Clock::now();
            if (Clock::now() < nextTidy)
                pause(m_options.idleCheck, stop, true);
            continue;
        }
        ids.clear();
        for (const WaitingFrame& waiting : batch)
            ids.push_back(waiting.id);
        HttpRequest& request = m_request;
        m_destination->request(batch, request);
        if (request.body.empty()) { // nothing in them for this destination
            if (!outbox->markSent(ids))
                unmarked = ids;
            continue;
        }
        // A server that takes the connection and never answers is said long
        // before the try's timeout, and the counts of what piles up meanwhile go on.
        const Answer answer = post(request, stop, [&] {
            problem = "no answer for " + std::to_string(kSlowAnswer.count()) + " s";
            update(true);
        });
        if (answer.stopped)
            break;
        BatchVerdict verdict = m_destination->verdict(answer.httpStatus);
        if (verdict == BatchVerdict::TooLarge) {
            if (batch.size() > 1) {
                batchLimit = batch.size() / 2;
                continue;
            }
            // Even one frame alone: the server's limit is set too low, and
            // may be raised. Setting every frame aside would lose them all.
            verdict = BatchVerdict::Retry;
        }
        switch (verdict) {
        case BatchVerdict::Accepted:
            failures = 0;
            problem.clear();
            last.sentByRun += ids.size();
            sentSinceCut += ids.size();
            if (!outbox->markSent(ids))
                unmarked = ids;
            else
                outbox->giveSpaceBack(kSpaceStep, kFreeSlack);
            update(false);
            break;
        case BatchVerdict::Refused:
            failures = 0;
            if (outbox->markRefused(ids, answer.httpStatus, answer.body))
                last.refusedByRun += ids.size();
            else
                problem = outbox->error();
            update(true);
            break;
        case BatchVerdict::Halt:
            // Trying again for ever would only fill the server's log.
            m_halted = true;
            problem = failureOf(answer.httpStatus, answer.body) + "; sending stopped";
            update(true);
            return last;
        case BatchVerdict::TooLarge:
        case BatchVerdict::Retry:
            ++failures;
            problem = answer.httpStatus != 0 ? failureOf(answer.httpStatus, answer.body) : answer.failure;
            update(true);
            rest(backoffAfter(m_options, failures), false);
            break;
        }
    }
    // The last counts are the live file's.
    if (follow())
        if (const auto fresh = outbox->counts())
            last.counts = *fresh;
    return last;
}

} // namespace veltra::share
