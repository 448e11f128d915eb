#pragma once

#include <array>
#include <streambuf>
#include <functional>
#include <ostream>
#include <span>
#include <stop_token>
#include <string>

namespace veltra {

/// Writes to a file descriptor and keeps the reason of the first failed write:
/// an ofstream keeps none, and after a long decode errno tells of anything else.
class FileWriteBuffer : public std::streambuf {
public:
    FileWriteBuffer() = default;
    ~FileWriteBuffer() override { close(); }
    FileWriteBuffer(const FileWriteBuffer&) = delete;
    FileWriteBuffer& operator=(const FileWriteBuffer&) = delete;

    /// Opens @p path for writing with the extra open(2) @p flags.
    bool open(const std::string& path, int flags);
    /// Writes what is buffered, with @p durable also to the disk (fsync), and
    /// closes; false when any write, the sync or the close failed.
    bool close(bool durable = false);
    /// The open file descriptor, or -1.
    int fd() const { return m_fd; }
    /// The errno of the first failure, 0 while there was none.
    int error() const { return m_error; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool writeBuffered();

    std::array<char, 64 * 1024> m_buffer{};
    int m_fd = -1;
    int m_error = 0;
};

/**
 * A file written through a temporary file in the same folder that is renamed
 * over the target only once everything was written and synced to disk, so a
 * failed write or a crash never leaves half a file nor destroys the previous
 * one. Not committed, the temporary file is removed; one that a killed run
 * left beside the target is removed when the target is written again. A
 * target that is a device or a pipe (/dev/null, a FIFO) is written directly:
 * there is no file to replace.
 */
class AtomicFile {
public:
    /// Creates the temporary file; error() tells when that failed.
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool isOpen() const { return m_error.empty(); }
    /// Empty, or a message naming the file and the system's reason.
    const std::string& error() const { return m_error; }
    /// Where the content goes; usable only while isOpen().
    std::ostream& stream() { return m_out; }
    /// Puts the written file in place of the target, unless @p stop was
    /// requested by then: then the old file stays, and the message says so.
    /// @return empty on success, else a message naming the file and the system's reason.
    std::string commit(std::stop_token stop = {});

private:
    void discard();

    std::string m_path;
    std::string m_temporary;
    FileWriteBuffer m_buffer;
    std::ostream m_out{&m_buffer};
    std::string m_error;
    bool m_direct = false;
};

/// Whether @p first and @p second name one file: the same device and inode when
/// both exist, the same resolved name when neither does yet (links followed).
bool sameFile(const std::string& first, const std::string& second);

/// The one of @p files that is the same file as @p path, or nullptr; an output
/// must never overwrite its own input.
const std::string* sameFileAmong(const std::string& path, std::span<const std::string> files);

/// Removes the temporary file of every AtomicFile not yet committed nor
/// discarded, for a program that has to end while an output is blocked; the
/// targets keep their old content. Safe to call from any thread.
void removeUnfinishedFiles();

/// Removes the temporary files "TARGET.tmp-PID-N" beside @p target whose
/// writer is gone: no process PID runs, and none holds the file's lock. Such a
/// file is all a killed run of ours leaves.
void removeLeftoverTemporaries(const std::string& target);

/// Writes @p path at once through an AtomicFile, committed unless @p stop was requested.
/// @return empty on success, else a message naming the file and the system's reason.
std::string writeFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write,
                                std::stop_token stop = {});

} // namespace veltra
