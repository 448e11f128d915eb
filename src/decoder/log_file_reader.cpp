#include "log_file_reader.h"

#include "log_decoder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace veltra {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;
constexpr int kStreamPollMilliseconds = 100;

class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

void addReadError(FileSummary& summary, const std::string& detail)
{
    summary.readFailed = true;
    summary.warnings.insert(summary.warnings.begin(), {WarningKind::FileUnreadable, summary.file, 0, detail});
}

void addReadError(FileSummary& summary, const char* action, int error)
{
    addReadError(summary, std::string("cannot ") + action + " file: " + std::strerror(error));
}

// Waits until @p fd has bytes or its end, in slices so that a stop is seen
// within one; false on a stop.
bool waitForBytes(int fd, const std::stop_token& stop)
{
    while (!stop.stop_requested()) {
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, kStreamPollMilliseconds) != 0)
            return true; // bytes, the end, or an error that the read will name
    }
    return false;
}

// Reads @p fd to its end into @p summary. A @p stream (a pipe, a socket) may
// go quiet for any time: a stop must not wait for its next bytes.
void decodeAll(int fd, FrameSink& sink, const DecodeOptions& options, FileSummary& summary, bool stream = false)
{
    try {
        LogDecoder decoder(sink, summary, options);
        const auto block = std::make_unique<std::uint8_t[]>(kBlockSize);
        for (;;) {
            if (options.stopToken.stop_requested() || (stream && !waitForBytes(fd, options.stopToken))) {
                summary.stopped = true;
                return;
            }
            const ssize_t got = ::read(fd, block.get(), kBlockSize);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                addReadError(summary, "read", errno);
                return;
            }
            if (got == 0)
                break;
            decoder.push({block.get(), static_cast<std::size_t>(got)});
            summary.bytesRead += static_cast<std::uint64_t>(got);
            // A file that grows while it is read never shows more than 100 %.
            if (options.onProgress)
                options.onProgress(std::min(summary.bytesRead, summary.sizeAtOpen), summary.sizeAtOpen);
        }
        decoder.finish();
    } catch (const std::bad_alloc&) {
        summary.outOfMemory = true;
        summary.warnings.insert(summary.warnings.begin(),
                                {WarningKind::OutOfMemory, summary.file, summary.bytesRead,
                                 "out of memory after " + std::to_string(summary.records) + " records of " +
                                     summary.file});
    }
}

} // namespace

const char* warningKindText(WarningKind kind)
{
    switch (kind) {
    case WarningKind::FileUnreadable: return "unreadable";
    case WarningKind::OutOfMemory: return "out of memory";
    case WarningKind::FrameTooShort: return "too short";
    case WarningKind::FrameMalformed: return "malformed";
    case WarningKind::FrameCutOff: return "cut off by the end of the file";
    }
    return "unknown";
}

int openLogFile(const std::string& path, std::string& reason, std::uint64_t* size)
{
    // Non-blocking, so that a FIFO without a writer cannot hang the open; the
    // type is checked before a single byte is read.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        reason = std::string("cannot open file: ") + std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        reason = std::string("cannot read file: ") + std::strerror(errno);
        return -1;
    }
    if (S_ISDIR(status.st_mode)) {
        reason = std::string("cannot read file: ") + std::strerror(EISDIR);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = "not a regular file";
        return -1;
    }
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    if (size)
        *size = static_cast<std::uint64_t>(status.st_size);
    return file.release();
}

FileSummary decodeLogFile(const std::string& path, FrameSink& sink, const DecodeOptions& options)
{
    FileSummary summary;
    summary.file = path;
    std::string reason;
    const FileHandle file(openLogFile(path, reason, &summary.sizeAtOpen));
    if (file.get() < 0) {
        addReadError(summary, reason);
        return summary;
    }
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    decodeAll(file.get(), sink, options, summary);
    return summary;
}

FileSummary decodeLogStream(int fd, const std::string& name, FrameSink& sink, const DecodeOptions& options)
{
    FileSummary summary;
    summary.file = name;
    decodeAll(fd, sink, options, summary, true);
    summary.sizeAtOpen = summary.bytesRead; // a stream has no size to compare with
    return summary;
}

} // namespace veltra
