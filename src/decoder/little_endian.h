#pragma once

// Little-endian number readers for telemetry frames, whose multi-byte fields
// store their least significant byte first.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace veltra {

/// The text reported for a run whose last index lies before its first.
inline constexpr std::string_view kBadRangeMessage =
    "Start record can not be greater then End record...!";

/// Receives kBadRangeMessage. Telemetry decoding reads fixed ranges that are
/// always valid and never reports it; a caller with ranges of its own shows it.
using RangeErrorHandler = std::function<void(std::string_view message)>;

/**
 * Reads bytes[first..last] (array indices, both inclusive) as one little-endian
 * number, two's complement when @p isUnsigned is false.
 *
 * @param lowerIndex the index of bytes[0]; arrays indexed from 1 pass 1.
 * @param last 0 or less means the array's highest index.
 * @return the number; -1 after reporting kBadRangeMessage when last < first or
 *         first < 0; 0 for any other failure (an index outside the array).
 * The byte at @p first is always taken unsigned, so a single byte never reads negative.
 */
double readLittleEndian(std::span<const std::uint8_t> bytes, int first, int last,
                        bool isUnsigned, const RangeErrorHandler& onRangeError = {},
                        int lowerIndex = 0);

/// Two bytes at @p at, least significant first. The caller guarantees the bytes exist.
inline std::uint32_t loadUInt16(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8;
}

/// Four bytes at @p at, least significant first. The caller guarantees the bytes exist.
inline std::uint32_t loadUInt32(const std::uint8_t* at)
{
    return loadUInt16(at) | loadUInt16(at + 2) << 16;
}

/// The unsigned 16-bit value at frame position @p position (counted from 1),
/// or nothing when the two bytes are not all inside @p frame.
std::optional<std::uint32_t> readUInt16At(std::span<const std::uint8_t> frame, int position);

/// The unsigned 32-bit value, 0 to 4294967295, at frame position @p position
/// (counted from 1), or nothing when the four bytes are not all inside @p frame.
std::optional<std::uint32_t> readUInt32At(std::span<const std::uint8_t> frame, int position);

} // namespace veltra
