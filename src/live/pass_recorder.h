#pragma once

// The recording of a live pass: every frame that counts, appended to a KISS
// log as it arrives, so that Open gives the same records later.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltra {

class PassRecorder {
public:
    /// What to do when the path is taken.
    enum class Taken {
        Refuse,       ///< the recording is not opened
        NextFreeName, ///< "pass.kss" becomes "pass_2.kss", "pass_3.kss", ...
    };

    /// Creates @p path, which must not exist yet. isOpen() tells whether it could;
    /// path() is the name it got.
    explicit PassRecorder(std::string path, Taken taken = Taken::Refuse);
    ~PassRecorder();
    PassRecorder(const PassRecorder&) = delete;
    PassRecorder& operator=(const PassRecorder&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }
    /// Why the recording could not be opened or stopped; empty while all is well.
    const std::string& error() const { return m_error; }
    /// The frames of the pass written so far, a time frame repeated before a
    /// telemetry frame not counted again.
    std::uint64_t framesWritten() const { return m_frames; }

    /// Appends one frame, its content as received (command byte first).
    void writeFrame(std::span<const std::uint8_t> content);
    /// Deletes the recording while it holds nothing: a connection that was never
    /// made leaves no empty file behind. Returns whether it did.
    bool removeIfEmpty();

    /// Appends the time frame @p timeFrame, then the telemetry frame @p content.
    void writeTelemetry(std::span<const std::uint8_t> timeFrame, std::span<const std::uint8_t> content);

private:
    bool write(const std::vector<std::uint8_t>& bytes);

    std::string m_path;
    std::string m_error;
    int m_fd = -1;
    std::uint64_t m_written = 0;
    std::uint64_t m_frames = 0;
    std::vector<std::uint8_t> m_buffer;
};

/// "veltra_YYYYMMDD_hhmmss.kss" of @p startMilliseconds (UTC) in @p folder,
/// which ends with a "/" or is empty.
std::string recordingName(const std::string& folder, std::uint64_t startMilliseconds);

/// The recording of a pass begun at @p startMilliseconds (UTC), as the
/// window and the station both name it: recordingName() in @p folder, which
/// is made when it is missing, or "_2", "_3" ... after it when a pass begun
/// in the same second has that name. isOpen() tells whether it could be made.
std::unique_ptr<PassRecorder> recordPass(const std::string& folder, std::uint64_t startMilliseconds);

/// Whether @p fileName is a recording's: "veltra_YYYYMMDD_hhmmss.kss", or
/// "veltra_YYYYMMDD_hhmmss_2.kss" for the second begun in that second.
bool isRecordingName(std::string_view fileName);

/// The recordings in @p folder ("" is the current one) last written at
/// @p since or later, in the order of their names, which is that of their starts.
std::vector<std::string> recordingsSince(const std::string& folder, std::filesystem::file_time_type since);

} // namespace veltra
