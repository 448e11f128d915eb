/*
 * Builds a KISS log in memory from raw field values, text or ready bytes. telemetry() and
 * timeText() hand their content to frame(), which escapes and delimits it and passes it to
 * bytes(), where all data is appended. The adding methods return the builder for chaining;
 * writeTo() then saves the result.
 */
#include "kiss_log_builder.h"

#include "decoder/kiss_deframer.h"

#include <fstream>

namespace veltra::tools {

std::vector<std::uint8_t> telemetryFrameContent(const RawFields& raw)
{
    std::vector<std::uint8_t> content(kPayloadLastPosition, 0);
    // AX.25 header: "CQ" from "QX7ZT", each address character shifted left one bit.
    const std::string_view destination = "CQ    ";
    const std::string_view source = "QX7ZT ";
    for (std::size_t i = 0; i < 6; ++i) {
        content[1 + i] = static_cast<std::uint8_t>(destination[i] << 1);
        content[8 + i] = static_cast<std::uint8_t>(source[i] << 1);
    }
    // Bytes 7 and 14 close the two addresses; the low bit set in 0x61 marks the last one. Byte 0,
    // the KISS command, stays 0 for data.
    content[7] = 0x60;
    content[14] = 0x61;
    content[15] = 0x03;
    content[16] = 0xF0;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        const FieldDescriptor& field = fieldDescriptor(i);
        // Positions count from 1, hence the - 1. The low byte goes first: a 16-bit 0x1234 is
        // stored as 34 12.
        for (std::uint16_t b = 0; b < readerWidth(field.reader); ++b)
            content[field.position - 1 + b] = static_cast<std::uint8_t>(raw[i] >> (8 * b));
    }
    return content;
}

std::vector<std::uint8_t> kissEncode(std::span<const std::uint8_t> content)
{
    std::vector<std::uint8_t> encoded;
    appendKissFrame(encoded, content);
    return encoded;
}

KissLogBuilder& KissLogBuilder::telemetry(const RawFields& raw)
{
    return frame(telemetryFrameContent(raw));
}

KissLogBuilder& KissLogBuilder::timeText(std::string_view text)
{
    // Braces make this one byte of value 9, not nine zero bytes.
    std::vector<std::uint8_t> content{9};
    content.insert(content.end(), text.begin(), text.end());
    return frame(content);
}

KissLogBuilder& KissLogBuilder::frame(std::span<const std::uint8_t> content)
{
    return bytes(kissEncode(content));
}

KissLogBuilder& KissLogBuilder::bytes(std::span<const std::uint8_t> data)
{
    m_data.insert(m_data.end(), data.begin(), data.end());
    return *this;
}

bool KissLogBuilder::writeTo(const std::string& path) const
{
    // A failed open leaves the stream in a failed state, which the test after the flush reports.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(m_data.data()), static_cast<std::streamsize>(m_data.size()));
    return static_cast<bool>(out.flush());
}

} // namespace veltra::tools
