/*
 * Appends KISS frames to a log that it creates itself, and names and finds such logs in a folder.
 * recordPass() builds a name from the start time and opens a PassRecorder on it; writeFrame() and
 * writeTelemetry() encode into a shared buffer and pass it to write(), the one place that touches
 * the file's contents. The descriptor doubles as the state: once it is -1, after a failed open, a
 * write error or removeIfEmpty(), later frames are dropped without being counted.
 */
#include "pass_recorder.h"

#include "decoder/kiss_deframer.h"
#include "decoder/time_frame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace veltra {

namespace {
// Two passes started within one second get the same name from their start time.
constexpr int kMaxNameSuffix = 999;

int createNew(const std::string& path)
{
    // O_EXCL makes the check for an existing file and its creation one step, so two recorders
    // racing for a name cannot both get it.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
}
} // namespace

PassRecorder::PassRecorder(std::string path, Taken taken) : m_path(std::move(path))
{
    // Never over an older recording; written straight to the file, frame by
    // frame, so that a crash loses at most the frame being written.
    m_fd = createNew(m_path);
    if (m_fd < 0 && errno == EEXIST && taken == Taken::NextFreeName) {
        const std::size_t slash = m_path.rfind('/');
        const std::size_t dot = m_path.rfind('.');
        // A dot counts as the start of the extension only after the last slash: "logs.d/pass" has
        // none, and its suffix goes at the end.
        const std::size_t stemEnd = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                        ? dot
                                        : m_path.size();
        const std::string stem = m_path.substr(0, stemEnd);
        const std::string extension = m_path.substr(stemEnd);
        // Goes on only while the name is taken; another error, such as a missing permission, would
        // recur for each suffix and ends the search.
        for (int suffix = 2; m_fd < 0 && errno == EEXIST && suffix <= kMaxNameSuffix; ++suffix) {
            m_path = stem + "_" + std::to_string(suffix) + extension;
            m_fd = createNew(m_path);
        }
    }
    if (m_fd < 0)
        m_error = "cannot record to " + m_path + ": " + std::strerror(errno);
}

PassRecorder::~PassRecorder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void PassRecorder::writeFrame(std::span<const std::uint8_t> content)
{
    m_buffer.clear();
    appendKissFrame(m_buffer, content);
    if (write(m_buffer))
        ++m_frames;
}

void PassRecorder::writeTelemetry(std::span<const std::uint8_t> timeFrame, std::span<const std::uint8_t> content)
{
    // Both frames go into one buffer, and writeTelemetry() counts them as one only if the whole
    // buffer was written.
    m_buffer.clear();
    appendKissFrame(m_buffer, timeFrame);
    appendKissFrame(m_buffer, content);
    if (write(m_buffer))
        ++m_frames; // the time frame is the one it was dated by, repeated
}

bool PassRecorder::write(const std::vector<std::uint8_t>& bytes)
{
    if (m_fd < 0)
        return false;
    std::size_t written = 0;
    // write() may take fewer bytes than offered: if 200 of 300 are taken, the next call starts at
    // offset 200 with 100 left.
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno, so it is reported as a full disk.
        if (n <= 0) {
            // A recording with a hole would pass for a whole one: it stops here.
            m_error = "recording to " + m_path + " stopped: " + std::strerror(n < 0 ? errno : ENOSPC);
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        written += static_cast<std::size_t>(n);
        // Counts bytes as they land, not whole frames, so a file with only part of a frame is not
        // empty for removeIfEmpty().
        m_written += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool PassRecorder::removeIfEmpty()
{
    if (m_fd < 0 || m_written > 0)
        return false;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_path.c_str());
    return true;
}

std::string recordingName(const std::string& folder, std::uint64_t startMilliseconds)
{
    // "YYYY-MM-DD hh:mm:ss.fff UTC" to "YYYYMMDD_hhmmss".
    const std::string stamp = formatUtcMilliseconds(startMilliseconds);
    std::string name = folder + "veltra_";
    // The first 19 characters are 10 of date, a space and 8 of time; the milliseconds are left
    // out.
    for (std::size_t i = 0; i < 19; ++i) {
        const char c = stamp[i];
        if (c == ' ')
            name += '_';
        else if (c != '-' && c != ':')
            name += c;
    }
    return name + ".kss";
}

std::unique_ptr<PassRecorder> recordPass(const std::string& folder, std::uint64_t startMilliseconds)
{
    // A folder that cannot be made is named by the recorder's own error.
    std::error_code ignored;
    std::filesystem::create_directories(folder.empty() ? "." : folder, ignored);
    return std::make_unique<PassRecorder>(recordingName(folder, startMilliseconds),
                                          PassRecorder::Taken::NextFreeName);
}

bool isRecordingName(std::string_view fileName)
{
    // 26 is the shortest full name: 7 for "veltra_", 15 for the stamp and 4 for ".kss". What lies
    // between is not examined, which lets "_2" through.
    return fileName.size() >= 26 && fileName.starts_with("veltra_") && fileName.ends_with(".kss");
}

std::vector<std::string> recordingsSince(const std::string& folder, std::filesystem::file_time_type since)
{
    std::vector<std::string> found;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
        std::error_code entryError;
        // entryError is tested last, after last_write_time() has set it, so a file that vanishes
        // during the scan is left out.
        if (isRecordingName(entry.path().filename().string()) && entry.is_regular_file(entryError) &&
            entry.last_write_time(entryError) >= since && !entryError)
            found.push_back(entry.path().string());
    }
    // Directories are listed in no fixed order. The stamp runs from year to second at fixed width,
    // so sorting as text puts different stamps in order of time.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace veltra
