#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltra {

/// The KISS command byte that marks a frame as a time frame.
inline constexpr std::uint8_t kTimeFrameCommand = 9;
/// Length of the binary time frame: the command byte and a big-endian count of
/// milliseconds since 1970-01-01 00:00 UTC, as SDR decoders write it.
inline constexpr std::size_t kBinaryTimeFrameLength = 9;

/**
 * The reception time text that a time frame carries.
 *
 * A text frame gives the 24 characters before its first "UTC", "UTC" and the
 * rest; a text frame without "UTC" that far in gives its whole text, command
 * byte (a tab) included. The binary form gives "YYYY-MM-DD hh:mm:ss.fff UTC".
 */
std::string timeTextOf(std::span<const std::uint8_t> frame);

/// @p milliseconds since 1970-01-01 00:00 UTC as "YYYY-MM-DD hh:mm:ss.fff UTC".
std::string formatUtcMilliseconds(std::uint64_t milliseconds);

/// The same instant in ISO 8601 as other programs read it: "YYYY-MM-DDThh:mm:ss.fffZ".
std::string isoUtcMilliseconds(std::uint64_t milliseconds);

/// The milliseconds that formatUtcMilliseconds() turns into exactly @p text, or
/// nothing when @p text is not a valid date and time in that form.
std::optional<std::uint64_t> parseUtcMilliseconds(std::string_view text);

} // namespace veltra
