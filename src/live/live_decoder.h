#pragma once

// The decoding of a live KISS feed: the same frames as in a log file, from a
// server that may send anything.

#include "decoder/frame_sink.h"
#include "decoder/kiss_deframer.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace veltra {

class PassRecorder;

/// Frames longer than this are no frames of ours: they are dropped whole.
inline constexpr std::uint64_t kMaxLiveFrameLength = 64 * 1024;

/// What a live feed brought, counted from the start of the run.
struct LiveCounts {
    std::uint64_t records = 0;
    std::uint64_t timeFrames = 0;
    std::uint64_t otherCommands = 0; ///< frames of KISS commands other than data, ignored
    std::uint64_t tooLong = 0;       ///< frames over kMaxLiveFrameLength, dropped
    std::uint64_t skippedShort = 0;  ///< data frames too short for a payload
    std::uint64_t malformed = 0;     ///< frames with a broken escape
    std::uint64_t cutOff = 0;        ///< frames a closed connection cut off

    /// Every frame met, whatever became of it.
    std::uint64_t frames() const
    {
        return records + timeFrames + otherCommands + tooLong + skippedShort + malformed + cutOff;
    }
    /// The frames that did not count: too short, malformed, too long, cut off, of other commands.
    std::uint64_t passedOver() const { return otherCommands + tooLong + skippedShort + malformed + cutOff; }
};

/// Milliseconds since 1970-01-01 00:00 UTC.
using UtcClock = std::function<std::uint64_t()>;
std::uint64_t systemUtcMilliseconds();

/**
 * Turns the bytes of a KISS feed into records. Data frames (command nibble 0,
 * any KISS port) are decoded as in a file, and so are time frames; frames of
 * other commands are counted and ignored. A telemetry frame gets the reception
 * time of the last time frame, or the clock's while the server has sent none.
 * Exceptions of the sink (std::bad_alloc of a full store) pass through push().
 */
class LiveDecoder {
public:
    /// @p recorder, if any, gets every frame that counts, each telemetry frame
    /// after a time frame with its reception time.
    LiveDecoder(FrameSink& sink, PassRecorder* recorder = nullptr, UtcClock clock = systemUtcMilliseconds);

    /// Records the frames from now on with @p recorder, or with none.
    void setRecorder(PassRecorder* recorder) { m_recorder = recorder; }
    /// Calls @p hook before each frame that counts (a time frame, a data
    /// frame) is recorded or handed on: it may change the recorder.
    void setBeforeFrame(std::function<void()> hook) { m_beforeFrame = std::move(hook); }

    void push(std::span<const std::uint8_t> bytes);
    /// The connection ended: a frame still open is cut off, and the next
    /// connection starts on a fresh frame, dated by the clock until its server
    /// sends a time frame.
    void connectionEnded();

    const LiveCounts& counts() const { return m_counts; }

private:
    void onFrame(const KissFrame& frame);

    FrameSink& m_sink;
    PassRecorder* m_recorder;
    UtcClock m_clock;
    std::function<void()> m_beforeFrame;
    KissDeframer m_deframer;
    LiveCounts m_counts;
    std::string m_serverTime; ///< the last time frame's text; empty before the first
    /// The time frame that dates the next telemetry frame, as the recording
    /// repeats it: the server's as it came, which reads back as the same text
    /// whatever it holds, or one made from the clock.
    std::vector<std::uint8_t> m_timeFrame;
};

} // namespace veltra
