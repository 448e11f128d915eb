#pragma once

// The decoding of a KISS byte stream, whatever it comes from: a log file read in
// blocks, or bytes as a fuzzer or a network connection hands them over.

#include "frame_sink.h"
#include "kiss_deframer.h"
#include "log_file_reader.h"

#include <span>

namespace veltra {

/**
 * Turns pushed bytes, in pieces of any size, into frames: telemetry payloads and
 * time texts go to the sink, everything is counted in the summary, and frames
 * that become no record are reported as DecodeOptions asks.
 * Exceptions of the sink (std::bad_alloc of a full store) pass through push().
 */
class LogDecoder {
public:
    LogDecoder(FrameSink& sink, FileSummary& summary, const DecodeOptions& options);

    void push(std::span<const std::uint8_t> bytes);
    /// End of the stream: a frame still open is counted as cut off.
    void finish();

private:
    void onFrame(const KissFrame& frame);
    void warn(WarningKind kind, const KissFrame& frame);

    FrameSink& m_sink;
    FileSummary& m_summary;
    const DecodeOptions& m_options;
    KissDeframer m_deframer;
};

} // namespace veltra
