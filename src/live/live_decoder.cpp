#include "live_decoder.h"

#include "decoder/telemetry_frame.h"
#include "decoder/time_frame.h"
#include "pass_recorder.h"

#include <chrono>

namespace veltra {

namespace {
constexpr std::uint8_t kCommandMask = 0x0F;
constexpr std::uint8_t kDataCommand = 0x00;
} // namespace

std::uint64_t systemUtcMilliseconds()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

LiveDecoder::LiveDecoder(FrameSink& sink, PassRecorder* recorder, UtcClock clock)
    : m_sink(sink), m_recorder(recorder), m_clock(std::move(clock)),
      m_deframer([this](const KissFrame& frame) { onFrame(frame); })
{
    m_sink.setTimeText({});
}

void LiveDecoder::push(std::span<const std::uint8_t> bytes)
{
    m_deframer.push(bytes);
}

void LiveDecoder::connectionEnded()
{
    m_deframer.finish();
    // The next connection may come after an outage, or from another server:
    // until it sends a time of its own, its frames are dated by the clock.
    m_serverTime.clear();
    m_timeFrame.clear();
}

void LiveDecoder::onFrame(const KissFrame& frame)
{
    if (frame.length > kMaxLiveFrameLength) {
        ++m_counts.tooLong;
        return;
    }
    switch (frame.end) {
    case FrameEnd::Malformed: ++m_counts.malformed; return;
    case FrameEnd::CutOff: ++m_counts.cutOff; return;
    case FrameEnd::Complete: break;
    }
    const std::uint8_t command = frame.content[0];
    if (m_beforeFrame && (command == kTimeFrameCommand || (command & kCommandMask) == kDataCommand))
        m_beforeFrame();
    if (command == kTimeFrameCommand) {
        ++m_counts.timeFrames;
        m_serverTime = timeTextOf(frame.content);
        m_timeFrame.assign(frame.content.begin(), frame.content.end());
        if (m_recorder)
            m_recorder->writeFrame(frame.content);
        m_sink.setTimeText(m_serverTime);
        return;
    }
    if ((command & kCommandMask) != kDataCommand) {
        ++m_counts.otherCommands;
        return;
    }
    if (frame.length < kTelemetryFrameMinLength) {
        ++m_counts.skippedShort;
        if (m_recorder)
            m_recorder->writeFrame(frame.content);
        return;
    }
    // A frame that no time frame dates is dated by its arrival.
    if (m_serverTime.empty()) {
        const std::string time = formatUtcMilliseconds(m_clock());
        m_sink.setTimeText(time);
        m_timeFrame.assign(1, kTimeFrameCommand);
        m_timeFrame.insert(m_timeFrame.end(), time.begin(), time.end());
    }
    // Recorded before it is handed on: whatever the sink shows or prints of a
    // frame is already in the recording, should the program die right after.
    if (m_recorder)
        m_recorder->writeTelemetry(m_timeFrame, frame.content);
    m_sink.appendTelemetryFrame(frame.content, frame.length);
    ++m_counts.records;
}

} // namespace veltra
