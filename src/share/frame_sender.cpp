/*
 * Empties an outbox to one server over HTTP, a frame at a time. Each turn of run() makes sure of
 * the sender lock, takes the next waiting frame, posts it and lets the verdict on the status
 * decide: mark it sent, set it aside, or try again after a growing pause. The curl multi handle
 * also serves as the sleeping place: post() and pause() poll on it, so wake() and a stop request
 * can interrupt them from another thread. The easy handle belongs to the thread in run(), so only
 * one run() may be active per object.
 */
#include "frame_sender.h"

#include <curl/curl.h>

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace veltra::share {

namespace {

CURLM* multiOf(void* handle) { return static_cast<CURLM*>(handle); }
CURL* easyOf(void* handle) { return static_cast<CURL*>(handle); }

size_t keepAnswer(char* data, size_t size, size_t count, void* answer)
{
    auto& body = *static_cast<std::string*>(answer);
    const std::size_t bytes = size * count;
    // The body never grows past kMaxAnswerSize, so the subtraction cannot wrap. Returning fewer
    // bytes than were given makes libcurl end the transfer with CURLE_WRITE_ERROR, which post()
    // accepts once a status has come.
    if (body.size() + bytes > kMaxAnswerSize) {
        body.append(data, kMaxAnswerSize - body.size());
        return 0; // enough: the status is known, the rest is not read
    }
    body.append(data, bytes);
    return bytes;
}

// Reports, each with the counts read from the outbox, come this often at most
// while frames go out: the counts are the outbox's, never counted on the side.
constexpr auto kReportInterval = 250ms;

} // namespace

std::chrono::milliseconds backoffAfter(const SenderOptions& options, std::size_t failures)
{
    if (options.backoff.empty() || failures == 0)
        return 0ms;
    // With the default pauses, 1 failure picks index 0 (1 s), 3 pick index 2 (5 s), and 9 are
    // capped to 6, index 5 (60 s).
    return options.backoff[std::min(failures, options.backoff.size()) - 1];
}

FrameSender::FrameSender(std::string outboxPath, ShareStation station, SenderOptions options)
    : m_outboxPath(std::move(outboxPath)), m_station(std::move(station)), m_options(std::move(options))
{
    // The static flag is shared by all senders, as libcurl's global set-up is per process.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
}

FrameSender::~FrameSender()
{
    curl_easy_cleanup(easyOf(m_easy));
    curl_multi_cleanup(multiOf(m_multi));
    // Closing the descriptor also gives up the flock, so another program can take over the outbox.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void FrameSender::wake()
{
    // The flag is set before the wakeup, so that a pause() roused by it finds the flag. A wakeup
    // that comes while nobody polls makes the next poll return at once.
    m_woken = true;
    curl_multi_wakeup(multiOf(m_multi));
}

void FrameSender::pause(std::chrono::milliseconds duration, std::stop_token stop, bool wakeable)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // The exchange uses up the wake, so one wake() ends one pause. When not wakeable the flag is
    // left alone, and a poll cut short by wake() just goes round again for the time left.
    while (!stop.stop_requested() && !(wakeable && m_woken.exchange(false))) {
        // Rounding up turns a remainder of 0.4 ms into 1 ms; rounded down to 0, the pause would
        // end early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return;
        curl_multi_poll(multiOf(m_multi), nullptr, 0, static_cast<int>(left.count()), nullptr);
    }
}

bool FrameSender::takeSenderLock()
{
    // One sender per outbox and server, whichever program runs it and with
    // whatever password: two would send the same frame twice.
    if (m_lockFd < 0) {
        const std::string url = destinationOf(m_station.url);
        char digest[17];
        // 16 hex digits and the closing zero fill the 17 bytes.
        std::snprintf(digest, sizeof digest, "%016llx",
                      static_cast<unsigned long long>(frameDigest({reinterpret_cast<const std::uint8_t*>(url.data()), url.size()})));
        m_lockFd = ::open((m_outboxPath + "." + digest + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    // Does not wait for the lock. run() calls this every turn: locking again through a descriptor
    // that already holds the lock succeeds, and after a failure the open descriptor is kept for
    // the next try.
    return m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0;
}

FrameSender::Answer FrameSender::post(const std::string& body, std::stop_token stop)
{
    Answer answer;
    CURL* easy = easyOf(m_easy);
    char error[CURL_ERROR_SIZE] = "";
    // Clears the options of the previous post, whose pointers led to locals that are gone; live
    // connections are kept for reuse.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, m_station.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // libcurl does not copy this body, so it must outlive the transfer, which ends before post()
    // returns.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.timeout.count()));
    // Keeps libcurl from using signals for timeouts, which would not do in a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, (std::string("veltra-decoder/") + kSenderVersion).c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepAnswer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    // An empty "Expect:" sends the body at once instead of waiting for a "100 Continue".
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    CURLM* multi = multiOf(m_multi);
    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        // The multi handle carries this one transfer, so none running means it has ended; its
        // result is found only in the message queue.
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
        // A stop or wake() cuts this wait short; after a mere wake() the transfer simply goes on.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Ends a transfer that was stopped midway. The handle must leave the multi handle before the
    // next post() can add it again, and before the header list it uses is freed.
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
    // The loops look at the token only between polls, so a stop has to break into the poll under
    // way, in post() or pause().
    const std::stop_callback onStop(stop, [this] { curl_multi_wakeup(multiOf(m_multi)); });
    SenderReport last;
    std::string error;
    std::unique_ptr<Outbox> outbox = Outbox::open(m_outboxPath, m_station.url, error);
    auto tell = [&](SenderReport now) {
        last = std::move(now);
        if (report)
            report(last);
    };
    if (!outbox) {
        tell({{}, error});
        return last;
    }
    if (!m_multi || !m_easy) {
        tell({{}, "cannot start HTTP"});
        return last;
    }

    OutboxCounts counts;
    auto lastReported = std::chrono::steady_clock::time_point{};
    std::string problem;
    auto update = [&](bool now) {
        const auto time = std::chrono::steady_clock::now();
        // A report goes out when asked for, when the interval has passed, or when the problem
        // differs from the one last told. If the counts cannot be read, the previous ones are
        // repeated.
        if (now || time - lastReported >= kReportInterval || problem != last.problem) {
            lastReported = time;
            counts = outbox->counts().value_or(counts);
            tell({counts, problem});
        }
    };
    update(true);

    std::size_t failures = 0;
    std::optional<std::int64_t> unmarked; // taken by the server, not yet marked so
    while (!stop.stop_requested()) {
        if (unmarked) {
            // Sending it again would be a duplicate: only the mark is tried again.
            if (!outbox->markSent(*unmarked)) {
                problem = outbox->error();
                update(true);
                // Not wakeable, as newly queued frames are no reason to shorten a pause after a
                // failure.
                pause(backoffAfter(m_options, ++failures), stop, false);
                continue;
            }
            unmarked.reset();
            failures = 0;
        }
        if (!takeSenderLock()) {
            problem = "another program is sending these frames";
            update(true);
            pause(m_options.idleCheck, stop, false);
            continue;
        }
        // Cleared before the outbox is read: a wake() during the read then still ends the idle
        // pause below. Cleared afterwards, it would be lost and its frame would wait for the next
        // idle check.
        m_woken = false;
        const std::optional<WaitingFrame> next = outbox->nextWaiting();
        if (!next) {
            problem = outbox->error(); // empty when nothing waits: all is well
            update(true);
            pause(m_options.idleCheck, stop, true);
            continue;
        }
        const Answer answer = post(formBody(m_station, next->frame), stop);
        // Nothing has been marked, so the frame still waits for the next run.
        if (answer.stopped)
            break;
        switch (verdictOf(answer.httpStatus)) {
        case Verdict::Accepted:
            failures = 0;
            problem.clear();
            // The server has the frame by now; its id is kept so that the next turn repeats the
            // mark and not the post.
            if (!outbox->markSent(next->id))
                unmarked = next->id;
            update(false);
            break;
        case Verdict::Refused:
            failures = 0;
            if (!outbox->markRefused(next->id, answer.httpStatus, answer.body))
                problem = outbox->error();
            update(true);
            break;
        case Verdict::Retry:
            ++failures;
            problem = answer.httpStatus != 0 ? "HTTP " + std::to_string(answer.httpStatus) : answer.failure;
            update(true);
            // The same frame is posted again after this, as it is still the first one waiting.
            pause(backoffAfter(m_options, failures), stop, false);
            break;
        }
    }
    // update(false) may have held back the latest counts, so they are read once more for the
    // returned report.
    if (const auto fresh = outbox->counts())
        last.counts = *fresh;
    return last;
}

} // namespace veltra::share
