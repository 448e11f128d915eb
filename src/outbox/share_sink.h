#pragma once

// Where decoded frames turn into frames to share: a FrameSink that hands every
// telemetry frame with a reception time to a queue (the outbox, or a printer
// for a dry run) and passes everything on to the sink behind it.

#include "decoder/frame_sink.h"
#include "destination.h"
#include "outbox.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace veltra::share {

/// Takes frames to share, a batch at a time.
class FrameQueue {
public:
    virtual ~FrameQueue() = default;
    /// Nothing, after error() says why, when the batch could not be queued.
    virtual std::optional<QueueResult> queue(std::span<const SharedFrame> frames) = 0;
    virtual std::string error() const = 0;

protected:
    FrameQueue() = default;
    FrameQueue(const FrameQueue&) = default;
    FrameQueue& operator=(const FrameQueue&) = default;
};

/// The outbox as a queue: a deleted or replaced one is left for the file at its path.
class OutboxQueue final : public FrameQueue {
public:
    explicit OutboxQueue(Outbox& outbox) : m_outbox(outbox) {}
    std::optional<QueueResult> queue(std::span<const SharedFrame> frames) override
    {
        if (m_outbox.hasMoved() && !m_outbox.reopen())
            return std::nullopt;
        return m_outbox.queue(frames);
    }
    std::string error() const override { return m_outbox.error(); }

private:
    Outbox& m_outbox;
};

/// A dry run: prints the requests that would send the frames to a
/// destination, and keeps nothing.
class PrintingQueue final : public FrameQueue {
public:
    PrintingQueue(const Destination& destination, std::ostream& out) : m_destination(destination), m_out(out) {}
    std::optional<QueueResult> queue(std::span<const SharedFrame> frames) override;
    std::string error() const override { return {}; }

private:
    const Destination& m_destination;
    std::ostream& m_out;
    std::vector<WaitingFrame> m_batch;
    HttpRequest m_request;
};

/// What a ShareSink met.
struct ShareCounts {
    QueueResult queue;
    std::uint64_t withoutTime = 0; ///< frames not shared: no reception time, or one in another form
    std::uint64_t tooLong = 0;     ///< frames not shared: longer than the bytes kept of a frame
    std::uint64_t notQueued = 0;   ///< frames a failed queue() lost for sharing
};

class ShareSink final : public FrameSink {
public:
    /// Frames go to @p queue in batches of @p batchSize (1 for a live pass:
    /// each frame is committed as it comes), and on to @p next, if any;
    /// @p onQueued, if any, is called after each batch queued.
    ShareSink(FrameQueue& queue, FrameSink* next, std::size_t batchSize, std::function<void()> onQueued = {});
    ~ShareSink() override;

    void setTimeText(std::string_view text) override;
    void appendPayload(PayloadView payload) override;
    void appendTelemetryFrame(std::span<const std::uint8_t> content, std::uint64_t length) override;

    /// Queues the frames held back; false when the queue failed.
    bool flush();
    const ShareCounts& counts() const { return m_counts; }
    /// Why the last batch could not be queued; empty when all went well.
    const std::string& error() const { return m_error; }

private:
    FrameQueue& m_queue;
    FrameSink* m_next;
    std::size_t m_batchSize;
    std::function<void()> m_onQueued;
    std::optional<std::uint64_t> m_receivedMs;
    std::vector<SharedFrame> m_batch;
    ShareCounts m_counts;
    std::string m_error;
};

} // namespace veltra::share
