/*
 * Turns pushed stream bytes into sink calls and summary counts. push() feeds the deframer, which
 * calls onFrame() back before it returns; there each frame becomes a time text, a telemetry frame
 * or a counted loss passed to warn(). Sink, summary and options are held by reference and must
 * outlive the decoder.
 */
#include "log_decoder.h"

#include "telemetry_frame.h"
#include "time_frame.h"

#include <cstdio>

namespace veltra {

namespace {

constexpr std::size_t kReportedBytes = 16;

std::string hexBytes(std::span<const std::uint8_t> bytes)
{
    std::string text;
    // Room for a space, two digits and the terminating null.
    char hex[4];
    for (std::size_t i = 0; i < bytes.size() && i < kReportedBytes; ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

} // namespace

// The frame handler holds this, so the decoder must stay at the address where it was built.
LogDecoder::LogDecoder(FrameSink& sink, FileSummary& summary, const DecodeOptions& options)
    : m_sink(sink), m_summary(summary), m_options(options), m_deframer([this](const KissFrame& frame) { onFrame(frame); })
{
    m_sink.setTimeText({}); // a time text never reaches the next file
}

void LogDecoder::push(std::span<const std::uint8_t> bytes)
{
    m_deframer.push(bytes);
}

void LogDecoder::finish()
{
    m_deframer.finish();
}

void LogDecoder::onFrame(const KissFrame& frame)
{
    switch (frame.end) {
    case FrameEnd::Malformed:
        ++m_summary.droppedMalformed;
        warn(WarningKind::FrameMalformed, frame);
        return;
    case FrameEnd::CutOff:
        ++m_summary.cutOff;
        warn(WarningKind::FrameCutOff, frame);
        return;
    case FrameEnd::Complete: break;
    }
    // The deframer drops complete frames without content, so the first byte exists here.
    if (frame.content[0] == kTimeFrameCommand) {
        ++m_summary.timeFrames;
        m_sink.setTimeText(timeTextOf(frame.content));
    } else if (frame.length >= kTelemetryFrameMinLength) {
        m_sink.appendTelemetryFrame(frame.content, frame.length);
        // Counted after the sink call, so that a frame whose storing throws is not among the
        // records.
        ++m_summary.records;
    } else {
        ++m_summary.skippedShort;
        warn(WarningKind::FrameTooShort, frame);
    }
}

void LogDecoder::warn(WarningKind kind, const KissFrame& frame)
{
    const bool kept = m_options.reportFrames && m_summary.warnings.size() < kMaxKeptWarnings;
    // Leaves before the hex text is built when nobody takes the warning; the counts in the summary
    // are already updated.
    if (!m_options.onWarning && !kept)
        return;
    DecodeWarning warning{kind, m_summary.file, frame.offset,
                          std::to_string(frame.length) + " bytes: " + hexBytes(frame.content)};
    if (m_options.onWarning)
        m_options.onWarning(warning);
    else
        m_summary.warnings.push_back(std::move(warning));
}

} // namespace veltra
