#pragma once

// One frame as it is shared: the form a submit server takes, and what its
// answer means.

#include "submit_settings.h"

#include "decoder/time_frame.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::share {

/// A received AX.25 frame (without the KISS command byte) and its reception time.
struct SharedFrame {
    std::vector<std::uint8_t> bytes;
    std::uint64_t receivedMs = 0; ///< milliseconds since 1970-01-01 00:00 UTC

    bool operator==(const SharedFrame&) const = default;
};

/// The version a request names as the sender's.
extern const char* const kSenderVersion;

/// @p text form-encoded: letters, digits and "-._~" as they are, a blank as "+",
/// every other byte as %XX.
std::string formEncoded(std::string_view text);

/// The body of the POST that shares @p frame from @p station.
std::string formBody(const ShareStation& station, const SharedFrame& frame);

/// What becomes of a frame after the server's answer.
enum class Verdict {
    Accepted, ///< 2xx: it leaves the outbox
    Retry,    ///< no answer, 5xx, 408 or 429: it is tried again later
    Refused,  ///< any other answer: it is set aside with the answer
};
/// @p httpStatus 0: no answer came.
Verdict verdictOf(long httpStatus);

/// The most of an answer that is read and kept.
inline constexpr std::size_t kMaxAnswerSize = 64 * 1024;

/// @p answer fit to show on one line: printable ASCII as it is, "\\" as "\\\\",
/// every other byte as \xNN.
std::string escapedAnswer(std::string_view answer);

/// A 64-bit digest of @p bytes, by which the outbox knows a frame again.
std::uint64_t frameDigest(std::span<const std::uint8_t> bytes);

/// The first 8 hex digits of frameDigest(): they tell apart the frames of one
/// reception time in messages.
std::string shortDigest(std::span<const std::uint8_t> bytes);

} // namespace veltra::share
