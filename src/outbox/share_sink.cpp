#include "share_sink.h"

#include "decoder/time_frame.h"

namespace veltra::share {

// Batches decoded telemetry frames for a FrameQueue and, for a dry run, prints the requests
// instead of queueing. setTimeText() keeps a reception time that later frames take until its next
// call, so it has to come before its frames. appendTelemetryFrame() collects them, and flush()
// hands them over once the batch is full or the sink is destroyed.
std::optional<QueueResult> PrintingQueue::queue(std::span<const SharedFrame> frames)
{
    auto print = [this] {
        m_destination.request(m_batch, m_request);
        m_out << "POST " << m_destination.shown() << '\n';
        m_out.write(m_request.body.data(), static_cast<std::streamsize>(m_request.body.size()));
        m_out << "\n\n";
        m_batch.clear();
    };
    for (const SharedFrame& frame : frames) {
        // With maxBatch() 100, 250 frames give two requests of 100 here and one of 50 after the
        // loop.
        m_batch.push_back({0, frame});
        if (m_batch.size() == m_destination.maxBatch())
            print();
    }
    if (!m_batch.empty())
        print();
    m_out.flush();
    QueueResult result;
    result.queued = frames.size();
    return result;
}

ShareSink::ShareSink(FrameQueue& queue, FrameSink* next, std::size_t batchSize, std::function<void()> onQueued)
    : m_queue(queue), m_next(next), m_batchSize(std::max<std::size_t>(batchSize, 1)), m_onQueued(std::move(onQueued))
{
    m_batch.reserve(m_batchSize);
}

ShareSink::~ShareSink()
{
    // Without this a last batch that is not full would be lost; m_queue must therefore outlive the
    // sink.
    flush();
}

void ShareSink::setTimeText(std::string_view text)
{
    // A time in another form could be read wrongly: such frames are not shared.
    m_receivedMs = parseUtcMilliseconds(text);
    if (m_next)
        m_next->setTimeText(text);
}

void ShareSink::appendPayload(PayloadView payload)
{
    if (m_next)
        m_next->appendPayload(payload);
}

void ShareSink::appendTelemetryFrame(std::span<const std::uint8_t> content, std::uint64_t length)
{
    if (!m_receivedMs)
        ++m_counts.withoutTime;
    else if (length > content.size())
        ++m_counts.tooLong;
    else
        m_batch.push_back({{content.begin() + 1, content.end()}, *m_receivedMs});
    if (m_batch.size() >= m_batchSize)
        flush();
    if (m_next)
        m_next->appendTelemetryFrame(content, length);
}

bool ShareSink::flush()
{
    if (m_batch.empty())
        return true;
    const std::optional<QueueResult> result = m_queue.queue(m_batch);
    if (result) {
        m_counts.queue += *result;
        if (m_onQueued)
            m_onQueued();
    } else {
        // The batch is cleared below even so: its frames are counted here and not tried again.
        m_counts.notQueued += m_batch.size();
        m_error = m_queue.error();
    }
    m_batch.clear();
    return result.has_value();
}

} // namespace veltra::share
