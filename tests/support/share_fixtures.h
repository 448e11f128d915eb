#pragma once

// Logs of telemetry frames to share, with the frames and times a server must
// receive from them.

#include "decoder/time_frame.h"
#include "kiss_log_builder.h"
#include "outbox/outbox.h"
#include "outbox/share_request.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace veltra::testing_support {

struct ShareLog {
    tools::KissLogBuilder log;
    std::vector<share::SharedFrame> frames; ///< what is shared, in log order
};

/// @p count distinct telemetry frames, a time frame before every @p perTime
/// of them, a second apart from @p firstMs on; @p undated frames before the
/// first time frame, which are not shared.
inline ShareLog shareLog(std::size_t count, std::size_t perTime = 10, std::uint64_t firstMs = 1'765'670'927'123,
                         std::size_t undated = 0, std::uint32_t seed = 0)
{
    ShareLog made;
    auto frame = [&](std::size_t i) {
        tools::RawFields raw{};
        raw[0] = seed + static_cast<std::uint32_t>(i);
        raw[1] = 0xC0DB; // bytes that KISS escapes
        return tools::telemetryFrameContent(raw);
    };
    for (std::size_t i = 0; i < undated; ++i)
        made.log.frame(frame(count + i));
    std::uint64_t time = firstMs;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % perTime == 0) {
            time = firstMs + i / perTime * 1000;
            made.log.timeText(formatUtcMilliseconds(time));
        }
        const std::vector<std::uint8_t> content = frame(i);
        made.log.frame(content);
        made.frames.push_back({{content.begin() + 1, content.end()}, time});
    }
    return made;
}

/// The bodies of the requests that share @p frames from @p station.
inline std::vector<std::string> formBodies(const share::ShareStation& station,
                                           const std::vector<share::SharedFrame>& frames)
{
    std::vector<std::string> bodies;
    for (const share::SharedFrame& frame : frames)
        bodies.push_back(share::formBody(station, frame));
    return bodies;
}

} // namespace veltra::testing_support

namespace veltra::share {

// How GoogleTest shows counts that differ.
inline void PrintTo(const OutboxCounts& counts, std::ostream* out)
{
    *out << "{sent " << counts.sent << ", waiting " << counts.waiting << ", refused " << counts.refused << "}";
}

} // namespace veltra::share
