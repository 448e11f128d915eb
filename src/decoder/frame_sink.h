#pragma once

#include "telemetry_frame.h"
#include "telemetry_record.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace veltra {

/// What decodeLogFile() hands on, frame by frame: the record store, or a
/// front-end that writes each record as it comes and keeps none.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    /// Dates the telemetry frames that follow; empty (no time) at the start of every file.
    virtual void setTimeText(std::string_view text) = 0;
    /// One telemetry frame's payload, valid during the call only.
    virtual void appendPayload(PayloadView payload) = 0;
    /// One whole telemetry frame, command byte first, valid during the call
    /// only; @p length exceeds content.size() when the frame was longer than
    /// the bytes kept of it. Sinks that keep only records take its payload.
    virtual void appendTelemetryFrame(std::span<const std::uint8_t> content, std::uint64_t length)
    {
        static_cast<void>(length);
        appendPayload(payloadOf(content));
    }

protected:
    FrameSink() = default;
    FrameSink(const FrameSink&) = default;
    FrameSink& operator=(const FrameSink&) = default;
    FrameSink(FrameSink&&) = default;
    FrameSink& operator=(FrameSink&&) = default;
};

} // namespace veltra
