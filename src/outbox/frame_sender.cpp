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

using Clock = std::chrono::steady_clock;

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

// Sets @p easy up to post @p sent (the request's body as it goes out), its
// answer kept in @p body and why none came in @p error. Returns the request's
// headers, which must live until the try is over.
curl_slist* setUpPost(CURL* easy, const HttpRequest& request, std::string_view sent,
                      std::chrono::milliseconds timeout, std::string& body, char* error)
{
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, sent.data());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, (std::string("veltra-decoder/") + kSenderVersion).c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepAnswer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    // An empty "Expect:" sends the body at once instead of waiting for a "100 Continue".
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    if (request.gzip)
        headers = curl_slist_append(headers, "Content-Encoding: gzip");
    for (const std::string& header : request.headers)
        headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    return headers;
}

// Runs the try of @p easy on @p multi until it ends, or until @p stop, which
// sets @p stopped. @p onSlow is called once when no answer came within kSlowAnswer.
CURLcode transfer(CURLM* multi, CURL* easy, std::stop_token stop, const std::function<void()>& onSlow,
                  bool& stopped)
{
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
            stopped = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (!saidSlow && onSlow && std::chrono::steady_clock::now() >= slowAfter) {
            saidSlow = true;
            onSlow();
        }
    }
    curl_multi_remove_handle(multi, easy);
    return result;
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

std::size_t FrameSender::compress(const std::string& body)
{
    // Fast rather than small: the server's CPU, not the network, bounds a
    // backfill. The buffer only grows, and is written, never cleared.
    auto* compressor = static_cast<libdeflate_compressor*>(m_compressor);
    const std::size_t bound = compressor ? libdeflate_gzip_compress_bound(compressor, body.size()) : 0;
    if (bound > m_compressedCapacity) {
        m_compressed.reset(new char[bound]);
        m_compressedCapacity = bound;
    }
    const std::size_t size = compressor ? libdeflate_gzip_compress(compressor, body.data(), body.size(),
                                                                   m_compressed.get(), m_compressedCapacity)
                                        : 0;
    return size;
}

FrameSender::Answer FrameSender::post(const HttpRequest& request, std::stop_token stop,
                                      const std::function<void()>& onSlow)
{
    Answer answer;
    std::string_view sent = request.body;
    if (request.gzip) {
        const std::size_t size = compress(request.body);
        if (size == 0) {
            answer.failure = "cannot compress the request";
            return answer;
        }
        sent = std::string_view(m_compressed.get(), size);
    }
    CURL* easy = easyOf(m_easy);
    char error[CURL_ERROR_SIZE] = "";
    curl_slist* headers = setUpPost(easy, request, sent, m_options.timeout, answer.body, error);
    const CURLcode result = transfer(multiOf(m_multi), easy, stop, onSlow, answer.stopped);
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

// One run's state, shared by the steps of its loop: what it reports, the
// outbox it follows, and how its tries stand.
struct FrameSender::RunState {
    RunState(const std::stop_token& stopToken, const Reporter& reporter) : stop(stopToken), report(reporter) {}

    const std::stop_token& stop;
    const Reporter& report;
    SenderReport last;
    std::unique_ptr<Outbox> outbox;
    Clock::time_point nextReport{};
    std::string problem;
    Clock::time_point nextTidy{};
    bool forgotten = false;         // since the journal was cut back
    std::uint64_t sentSinceCut = 0; // the same
    std::size_t failures = 0;
    std::size_t batchLimit = 0;         // halved by "too large"
    std::vector<std::int64_t> unmarked; // taken by the server, not yet marked so
    std::vector<std::int64_t> ids;
};

SenderReport FrameSender::failToStart(RunState& state, std::string problem)
{
    state.last.problem = std::move(problem);
    if (state.report)
        state.report(state.last);
    return state.last;
}

void FrameSender::updateReport(RunState& state, bool now)
{
    const bool changed = state.problem != state.last.problem;
    state.last.problem = state.problem;
    state.last.halted = m_halted;
    // Nobody asks while an exporter sends: it counts once, at the end.
    if (!state.report)
        return;
    const auto time = Clock::now();
    if (now || time >= state.nextReport || changed) {
        state.last.counts = state.outbox->counts().value_or(state.last.counts);
        // Counting a large outbox takes a while: it takes a twentieth of the time at most.
        const auto counted = Clock::now();
        state.nextReport = counted + std::max<Clock::duration>(kReportInterval, 20 * (counted - time));
        state.report(state.last);
    }
}

// A deleted or replaced outbox is left for the file at its path: what is
// queued from then on goes there, and that is what is sent and counted.
bool FrameSender::followOutbox(RunState& state)
{
    if (!state.outbox->hasMoved())
        return true;
    const std::optional<std::uint64_t> lost = state.outbox->reopen();
    if (!lost) {
        state.problem = state.outbox->error();
        return false;
    }
    ++state.last.outboxMoves;
    state.last.lostWithOutbox += *lost;
    state.nextTidy = Clock::now();
    updateReport(state, true);
    return true;
}

// A pause, cut short by a stop, by wake() when @p wakeable, or by the outbox moving.
void FrameSender::rest(RunState& state, std::chrono::milliseconds duration, bool wakeable)
{
    const auto end = Clock::now() + duration;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (left <= 0ms || pause(std::min(left, m_options.idleCheck), state.stop, wakeable) ||
            state.outbox->hasMoved())
            return;
    }
}

void FrameSender::tidyOutbox(RunState& state)
{
    const auto before =
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) - m_options.keepSent;
    const std::optional<std::uint64_t> forgot = state.outbox->forgetSent(before, kForgetStep);
    const std::optional<std::uint64_t> free = state.outbox->giveSpaceBack(kSpaceStep);
    state.forgotten = state.forgotten || forgot.value_or(0) > 0;
    const bool more = forgot && free && (*forgot == kForgetStep || *free > 0);
    // A reader of another program may put the cut off a while.
    bool putOff = false;
    if (!more && (state.forgotten || state.sentSinceCut >= kCutAfterSent)) {
        putOff = !state.outbox->truncateJournal();
        if (!putOff) {
            state.forgotten = false;
            state.sentSinceCut = 0;
        }
    }
    state.nextTidy = Clock::now() + (more ? 0ms : putOff ? m_options.idleCheck : kTidyInterval);
}

bool FrameSender::readyToSend(RunState& state)
{
    if (!state.unmarked.empty()) {
        // Sending them again would make duplicates: only the mark is tried
        // again, unless the outbox that holds them is gone.
        if (!state.outbox->markSent(state.unmarked) && !state.outbox->hasMoved()) {
            state.problem = state.outbox->error();
            updateReport(state, true);
            rest(state, backoffAfter(m_options, ++state.failures), false);
            return false;
        }
        state.unmarked.clear();
        state.failures = 0;
    }
    if (!followOutbox(state)) {
        updateReport(state, true);
        rest(state, backoffAfter(m_options, ++state.failures), false);
        return false;
    }
    if (!takeSenderLock()) {
        state.problem = "another program is sending these frames";
        updateReport(state, true);
        rest(state, m_options.idleCheck, false);
        return false;
    }
    return true;
}

void FrameSender::waitForFrames(RunState& state)
{
    state.problem = state.outbox->error(); // empty when nothing waits: all is well
    updateReport(state, true);
    // A backfill's end: its journal is cut back soon.
    if (state.sentSinceCut >= kCutAfterSent && state.nextTidy > Clock::now() + m_options.idleCheck)
        state.nextTidy = Clock::now();
    if (Clock::now() < state.nextTidy)
        pause(m_options.idleCheck, state.stop, true);
}

std::optional<FrameSender::Answer> FrameSender::sendBatch(RunState& state,
                                                          const std::vector<WaitingFrame>& batch)
{
    state.ids.clear();
    for (const WaitingFrame& waiting : batch)
        state.ids.push_back(waiting.id);
    HttpRequest& request = m_request;
    m_destination->request(batch, request);
    if (request.body.empty()) { // nothing in them for this destination
        if (!state.outbox->markSent(state.ids))
            state.unmarked = state.ids;
        return std::nullopt;
    }
    // A server that takes the connection and never answers is said long
    // before the try's timeout, and the counts of what piles up meanwhile go on.
    return post(request, state.stop, [&] {
        state.problem = "no answer for " + std::to_string(kSlowAnswer.count()) + " s";
        updateReport(state, true);
    });
}

bool FrameSender::applyAnswer(RunState& state, const std::vector<WaitingFrame>& batch, const Answer& answer)
{
    BatchVerdict verdict = m_destination->verdict(answer.httpStatus);
    if (verdict == BatchVerdict::TooLarge) {
        if (batch.size() > 1) {
            state.batchLimit = batch.size() / 2;
            return true;
        }
        // Even one frame alone: the server's limit is set too low, and
        // may be raised. Setting every frame aside would lose them all.
        verdict = BatchVerdict::Retry;
    }
    switch (verdict) {
    case BatchVerdict::Accepted:
        state.failures = 0;
        state.problem.clear();
        state.last.sentByRun += state.ids.size();
        state.sentSinceCut += state.ids.size();
        if (!state.outbox->markSent(state.ids))
            state.unmarked = state.ids;
        else
            state.outbox->giveSpaceBack(kSpaceStep, kFreeSlack);
        updateReport(state, false);
        break;
    case BatchVerdict::Refused:
        state.failures = 0;
        if (state.outbox->markRefused(state.ids, answer.httpStatus, answer.body))
            state.last.refusedByRun += state.ids.size();
        else
            state.problem = state.outbox->error();
        updateReport(state, true);
        break;
    case BatchVerdict::Halt:
        // Trying again for ever would only fill the server's log.
        m_halted = true;
        state.problem = failureOf(answer.httpStatus, answer.body) + "; sending stopped";
        updateReport(state, true);
        return false;
    case BatchVerdict::TooLarge:
    case BatchVerdict::Retry:
        ++state.failures;
        state.problem = answer.httpStatus != 0 ? failureOf(answer.httpStatus, answer.body) : answer.failure;
        updateReport(state, true);
        rest(state, backoffAfter(m_options, state.failures), false);
        break;
    }
    return true;
}

SenderReport FrameSender::run(std::stop_token stop, const Reporter& report)
{
    const std::stop_callback onStop(stop, [this] { curl_multi_wakeup(multiOf(m_multi)); });
    RunState state(stop, report);
    std::string error;
    state.outbox = Outbox::openDestination(m_outboxPath, m_destination->key(), error);
    if (!state.outbox)
        return failToStart(state, error);
    if (!m_multi || !m_easy)
        return failToStart(state, "cannot start HTTP");
    updateReport(state, true);
    state.nextTidy = Clock::now();
    state.batchLimit = std::max<std::size_t>(m_destination->maxBatch(), 1);

    while (!stop.stop_requested()) {
        if (!readyToSend(state))
            continue;
        if (Clock::now() >= state.nextTidy)
            tidyOutbox(state);
        // Cleared before the look, so that frames queued after it wake the wait for frames.
        m_woken = false;
        const std::vector<WaitingFrame> batch = state.outbox->waiting(state.batchLimit);
        if (batch.empty()) {
            waitForFrames(state);
            continue;
        }
        const std::optional<Answer> answer = sendBatch(state, batch);
        if (!answer) // nothing in it for this destination
            continue;
        if (answer->stopped)
            break;
        if (!applyAnswer(state, batch, *answer))
            return state.last;
    }
    // The last counts are the live file's.
    if (followOutbox(state))
        if (const auto fresh = state.outbox->counts())
            state.last.counts = *fresh;
    return state.last;
}

} // namespace veltra::share
