#pragma once

// The one way into the decoder: front-ends hand decodeLogFile() a path and a
// sink (the record store, or a writer that keeps nothing) and get the file's
// records handed on plus a summary of what the file held.

#include "frame_sink.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace veltra {

/// Why something in a log file did not become a record.
enum class WarningKind : std::uint8_t {
    FileUnreadable, ///< the file could not be opened or read; detail gives the reason
    OutOfMemory,    ///< the records could not be stored; those before stay
    FrameTooShort,  ///< a frame that is neither a time frame nor long enough for a payload
    FrameMalformed, ///< a frame with an invalid escape
    FrameCutOff,    ///< the file ended inside a frame
};

/// One thing the reader met and could not use.
struct DecodeWarning {
    WarningKind kind;
    std::string file;
    std::uint64_t offset = 0; ///< byte offset of the frame's opening FEND
    std::string detail;       ///< reason, or frame length and first bytes in hex
};

/// What one log file held.
struct FileSummary {
    std::string file;
    std::uint64_t records = 0;
    std::uint64_t timeFrames = 0;
    std::uint64_t skippedShort = 0;
    std::uint64_t droppedMalformed = 0;
    std::uint64_t cutOff = 0;
    bool readFailed = false;
    bool outOfMemory = false; ///< decoding stopped there; the records before it were kept
    bool stopped = false;     ///< the stop token fired before the end of the file
    std::uint64_t sizeAtOpen = 0;
    std::uint64_t bytesRead = 0; ///< differs from sizeAtOpen when the file changed while it was read
    /// The read or memory error, if any, and the first kMaxKeptWarnings per-frame
    /// warnings when DecodeOptions::reportFrames asks for them.
    std::vector<DecodeWarning> warnings;

    bool failed() const { return readFailed || outOfMemory; }
};

/// Per-frame warnings a summary keeps at most; the counts go on regardless.
inline constexpr std::size_t kMaxKeptWarnings = 1000;

struct DecodeOptions {
    /// Called after every block read with the bytes read so far and the file's size.
    std::function<void(std::uint64_t bytesRead, std::uint64_t fileSize)> onProgress;
    /// Decoding ends early, keeping the records so far, once a stop is requested.
    std::stop_token stopToken;
    /// Keep the first kMaxKeptWarnings warnings of frames that did not become records.
    bool reportFrames = false;
    /// Receives every warning as it is met instead, so that none is held in memory.
    std::function<void(const DecodeWarning&)> onWarning;
};

/// Text of a warning kind for people: "too short", "malformed", ...
const char* warningKindText(WarningKind kind);

/**
 * Decodes the KISS log file at @p path and hands every telemetry frame's payload
 * to @p sink, each preceded by the time text in force when it changes. Never
 * throws: a file that cannot be read, or that is no regular file, comes back with
 * readFailed set and a FileUnreadable warning naming the reason; a sink that runs
 * out of memory ends the file with outOfMemory set, the records before it kept.
 * Devices and pipes are refused without blocking.
 */
FileSummary decodeLogFile(const std::string& path, FrameSink& sink, const DecodeOptions& options = {});

/// Opens the log file @p path for reading, blocking, by the rule of
/// decodeLogFile(): regular files only, devices and pipes refused without
/// waiting. Returns the descriptor, or -1 with the reason in @p reason
/// ("cannot open file: ...", "cannot read file: Is a directory", "not a regular file").
int openLogFile(const std::string& path, std::string& reason, std::uint64_t* size = nullptr);

/// The same for the stream @p fd (a pipe, standard input), read to its end or
/// to a stop, which a quiet stream does not hold up; @p name stands for it in
/// the summary.
FileSummary decodeLogStream(int fd, const std::string& name, FrameSink& sink, const DecodeOptions& options = {});

} // namespace veltra
