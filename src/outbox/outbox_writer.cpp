/*
 * Decouples callers from SQLite with one worker thread and a queue in memory. queue() appends to
 * m_waiting under m_mutex; run() copies a batch from its front, writes it with the mutex released,
 * and erases it only once the outbox has taken it. m_changed serves both directions, waking the
 * worker for new frames and waitUntilWritten() for progress, which is why it is signalled with
 * notify_all().
 */
#include "outbox_writer.h"

#include <algorithm>
#include <iterator>

namespace veltra::share {

namespace {

// Frames written to the outbox in one transaction at the most.
constexpr std::size_t kBatch = 500;

} // namespace

OutboxWriter::OutboxWriter(std::string path, std::string key, std::function<void()> onQueued, std::size_t maxInMemory)
    : m_path(std::move(path)), m_key(std::move(key)), m_onQueued(std::move(onQueued)), m_maxInMemory(maxInMemory),
      m_thread([this](std::stop_token stop) { run(stop); })
{
}

OutboxWriter::~OutboxWriter()
{
    // The stop request also ends the waits in run(), so the join sits out no back-off; a write
    // under way is finished first.
    m_thread.request_stop();
    m_thread.join();
}

std::optional<QueueResult> OutboxWriter::queue(std::span<const SharedFrame> frames)
{
    {
        const std::lock_guard lock(m_mutex);
        // The inner min keeps the unsigned subtraction from wrapping. With a bound of 20000, 19990
        // waiting and 25 handed over, room is 10: the first 10 are taken and 15 count as given up.
        const std::size_t room = m_maxInMemory - std::min(m_maxInMemory, m_waiting.size());
        const std::size_t taken = std::min(room, frames.size());
        m_waiting.insert(m_waiting.end(), frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(taken));
        m_report.givenUp += frames.size() - taken;
        m_report.inMemory = m_waiting.size();
    }
    m_changed.notify_all();
    return QueueResult{}; // what the outbox says comes with report()
}

std::string OutboxWriter::error() const
{
    const std::lock_guard lock(m_mutex);
    return m_report.problem;
}

OutboxWriterReport OutboxWriter::report() const
{
    const std::lock_guard lock(m_mutex);
    return m_report;
}

bool OutboxWriter::waitUntilWritten(std::stop_token stop, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    // The result is the predicate's, so an empty queue gives true even when stop was already
    // requested.
    return m_changed.wait_until(lock, stop, deadline, [this] { return m_waiting.empty(); });
}

void OutboxWriter::run(std::stop_token stop)
{
    std::unique_ptr<Outbox> outbox;
    std::size_t failures = 0;
    std::vector<SharedFrame> batch;
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait(lock, stop, [this] { return !m_waiting.empty(); }))
                return;
            const std::size_t count = std::min(kBatch, m_waiting.size());
            // Copied, not moved: after a failed write the frames must still be in m_waiting for
            // the next try.
            batch.assign(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(count));
        }
        std::string problem;
        // A deleted or replaced outbox would swallow every frame: the file at
        // its path takes them, made anew when there is none.
        bool open = outbox && !(outbox->hasMoved() && !outbox->reopen());
        if (!outbox) {
            outbox = Outbox::openDestination(m_path, m_key, problem);
            open = outbox != nullptr;
        }
        const std::optional<QueueResult> result = open ? outbox->queue(batch) : std::nullopt;
        if (outbox && !result)
            problem = outbox->error();
        {
            const std::lock_guard lock(m_mutex);
            if (result) {
                // The batch is still the front of the queue, since queue() only appends and
                // nothing else erases.
                m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(batch.size()));
                m_report.queued += *result;
            }
            m_report.inMemory = m_waiting.size();
            m_report.problem = problem;
        }
        m_changed.notify_all();
        if (result) {
            failures = 0;
            if (m_onQueued)
                m_onQueued();
            continue;
        }
        // Whatever failed may fail the same way on this connection: the next try starts afresh.
        outbox.reset();
        // The first failure waits 100 ms, the fifth 5 s; from the sixth on the index stays at 4,
        // so 5 s again.
        const auto pause = kBackoff[std::min(failures++, std::size(kBackoff) - 1)];
        std::unique_lock lock(m_mutex);
        // The constant false keeps newly queued frames from cutting the pause short; only the time
        // or a stop ends it.
        m_changed.wait_for(lock, stop, pause, [] { return false; });
    }
}

} // namespace veltra::share
