#pragma once

#include "telemetry_record.h"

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

protected:
    FrameSink() = default;
    FrameSink(const FrameSink&) = default;
    FrameSink& operator=(const FrameSink&) = default;
    FrameSink(FrameSink&&) = default;
    FrameSink& operator=(FrameSink&&) = default;
};

} // namespace veltra
