#pragma once

// Writes KISS log files from chosen raw field values: the sample log and the
// tests' own small logs come from here, so no binary fixture needs explaining.

#include "decoder/field_table.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::tools {

/// Raw (undecoded) values of the 111 fields, in field order.
using RawFields = std::array<std::uint32_t, kFieldCount>;

/// The 252 content bytes of a telemetry frame carrying @p raw.
std::vector<std::uint8_t> telemetryFrameContent(const RawFields& raw);

/// FEND, @p content with FEND and FESC escaped, FEND.
std::vector<std::uint8_t> kissEncode(std::span<const std::uint8_t> content);

class KissLogBuilder {
public:
    KissLogBuilder& telemetry(const RawFields& raw);
    /// A text time frame: the command byte 9 (a tab) followed by @p text.
    KissLogBuilder& timeText(std::string_view text);
    /// A frame of any content, escaped and framed by its own FENDs.
    KissLogBuilder& frame(std::span<const std::uint8_t> content);
    /// Bytes as they are, unframed and unescaped.
    KissLogBuilder& bytes(std::span<const std::uint8_t> data);

    const std::vector<std::uint8_t>& data() const { return m_data; }
    /// Writes the log; false when the file cannot be written.
    bool writeTo(const std::string& path) const;

private:
    std::vector<std::uint8_t> m_data;
};

} // namespace veltra::tools
