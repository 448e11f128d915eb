#pragma once

#include "field_table.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>

namespace veltra {

/// The 111 engineering values of one record, addressed by field index.
using FieldValues = std::array<double, kFieldCount>;

/// Per field, whether its conversion gave no value (an LM20 reading beyond its
/// transfer function): the value then reads 0.0, and only this flag tells a
/// broken sensor from a true 0.0.
using NoValueFlags = std::bitset<kFieldCount>;

/// Bytes of frame positions 29 to 252, which hold the 111 fields.
inline constexpr std::size_t kPayloadSize = kPayloadLastPosition - kPayloadFirstPosition + 1;
using PayloadView = std::span<const std::uint8_t, kPayloadSize>;

/// One decoded telemetry frame.
struct TelemetryRecord {
    FieldValues values{};
    NoValueFlags noValue;
    /// The reception time text in force when the frame was decoded, empty when no
    /// time frame preceded the frame in its file.
    std::string timeText;
};

} // namespace veltra
