#pragma once

#include "field_table.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace veltra {

/// The 111 engineering values of one record, addressed by field index.
using FieldValues = std::array<double, kFieldCount>;

/// One decoded telemetry frame.
struct TelemetryRecord {
    /// Every value starts at 0.0; a value that cannot be computed stays 0.0.
    FieldValues values{};
    /// Reception time in force when the frame was decoded; shared by every
    /// record between two time frames, so a record costs no allocation.
    std::shared_ptr<const std::string> timeText;

    /// The reception time text, empty when no time frame preceded the frame in its file.
    std::string_view timeTextView() const { return timeText ? std::string_view(*timeText) : std::string_view(); }
};

} // namespace veltra
