#include "log_file_reader.h"

#include "kiss_deframer.h"
#include "telemetry_frame.h"
#include "time_frame.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kReportedBytes = 16;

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

private:
    int m_fd;
};

std::string hexBytes(std::span<const std::uint8_t> bytes)
{
    std::string text;
    char hex[4];
    for (std::size_t i = 0; i < bytes.size() && i < kReportedBytes; ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

void addReadError(FileSummary& summary, const char* action, int error)
{
    summary.readFailed = true;
    summary.warnings.push_back({WarningKind::FileUnreadable, summary.file, 0,
                                std::string("cannot ") + action + " file: " + std::strerror(error)});
}

} // namespace

const char* warningKindText(WarningKind kind)
{
    switch (kind) {
    case WarningKind::FileUnreadable: return "unreadable";
    case WarningKind::FrameTooShort: return "too short";
    case WarningKind::FrameMalformed: return "malformed";
    case WarningKind::FrameCutOff: return "cut off by the end of the file";
    }
    return "unknown";
}

FileSummary decodeLogFile(const std::string& path, FrameSink& sink, const DecodeOptions& options)
{
    FileSummary summary;
    summary.file = path;

    const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        addReadError(summary, "open", errno);
        return summary;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        addReadError(summary, "read", errno);
        return summary;
    }
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    sink.setTimeText({}); // a time text never reaches the next file
    auto warn = [&](WarningKind kind, const KissFrame& frame) {
        if (options.reportFrames)
            summary.warnings.push_back({kind, path, frame.offset,
                                        std::to_string(frame.length) + " bytes: " + hexBytes(frame.content)});
    };
    KissDeframer deframer([&](const KissFrame& frame) {
        switch (frame.end) {
        case FrameEnd::Malformed:
            ++summary.droppedMalformed;
            warn(WarningKind::FrameMalformed, frame);
            return;
        case FrameEnd::CutOff:
            ++summary.cutOff;
            warn(WarningKind::FrameCutOff, frame);
            return;
        case FrameEnd::Complete: break;
        }
        if (frame.content[0] == kTimeFrameCommand) {
            ++summary.timeFrames;
            sink.setTimeText(timeTextOf(frame.content));
        } else if (frame.length >= kTelemetryFrameMinLength) {
            sink.appendPayload(payloadOf(frame.content));
            ++summary.records;
        } else {
            ++summary.skippedShort;
            warn(WarningKind::FrameTooShort, frame);
        }
    });

    const auto block = std::make_unique<std::uint8_t[]>(kBlockSize);
    std::uint64_t bytesRead = 0;
    for (;;) {
        if (options.stopToken.stop_requested()) {
            summary.stopped = true;
            return summary;
        }
        const ssize_t got = ::read(file.get(), block.get(), kBlockSize);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            addReadError(summary, "read", errno);
            return summary;
        }
        if (got == 0)
            break;
        deframer.push({block.get(), static_cast<std::size_t>(got)});
        bytesRead += static_cast<std::uint64_t>(got);
        if (options.onProgress)
            options.onProgress(bytesRead, fileSize);
    }
    deframer.finish();
    return summary;
}

} // namespace veltra
