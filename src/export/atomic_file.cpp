#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <cstdio>
#include <cstring>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra {

namespace {

std::string failure(const std::string& path, int error)
{
    return "cannot write " + path + ": " + std::strerror(error);
}

// Every temporary file not yet renamed into place or removed, for a program
// that must end before its outputs are done.
std::mutex g_temporariesMutex;
std::set<std::string> g_temporaries;

void remember(const std::string& temporary)
{
    const std::lock_guard lock(g_temporariesMutex);
    g_temporaries.insert(temporary);
}

void forget(const std::string& temporary)
{
    const std::lock_guard lock(g_temporariesMutex);
    g_temporaries.erase(temporary);
}

// Through links to their final target, which need not exist yet.
std::filesystem::path linkTarget(const std::filesystem::path& path)
{
    std::filesystem::path target = path;
    std::error_code error;
    int depth = 0;
    for (; depth < 40 && std::filesystem::is_symlink(target, error); ++depth) {
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error)
            break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return depth > 0 ? target.lexically_normal() : target;
}

constexpr std::string_view kTemporaryMark = ".tmp-";

// The writer of a temporary file "TARGET.tmp-PID-N" is gone when no process
// PID runs and nobody holds the lock that every writer holds while it writes.
bool writerIsGone(int folder, const char* name, std::string_view pidText)
{
    int pid = 0;
    const auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (error != std::errc() || end == pidText.data() || *end != '-' || pid <= 0 || pid == ::getpid())
        return false;
    if (::kill(pid, 0) == 0 || errno != ESRCH)
        return false;
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat status {};
    const bool gone = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return gone;
}

// Makes the folder's entry of a renamed file as durable as its content.
int syncFolderOf(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

void removeLeftoverTemporaries(const std::string& target)
{
    const std::filesystem::path path(target);
    const std::string prefix = path.filename().string() + std::string(kTemporaryMark);
    const std::filesystem::path folder = path.parent_path();
    DIR* entries = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!entries)
        return;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(prefix) && writerIsGone(::dirfd(entries), entry->d_name, name.substr(prefix.size())))
            ::unlinkat(::dirfd(entries), entry->d_name, 0);
    }
    ::closedir(entries);
}

void removeUnfinishedFiles()
{
    const std::lock_guard lock(g_temporariesMutex);
    for (const std::string& temporary : g_temporaries)
        ::unlink(temporary.c_str());
    g_temporaries.clear();
}

bool FileWriteBuffer::open(const std::string& path, int flags)
{
    m_fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
    m_error = m_fd < 0 ? errno : 0;
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    return m_fd >= 0;
}

bool FileWriteBuffer::close(bool durable)
{
    if (m_fd < 0)
        return m_error == 0;
    writeBuffered();
    if (durable && m_error == 0 && ::fsync(m_fd) != 0 && errno != EINVAL)
        m_error = errno;
    if (::close(m_fd) != 0 && m_error == 0)
        m_error = errno;
    m_fd = -1;
    return m_error == 0;
}

FileWriteBuffer::int_type FileWriteBuffer::overflow(int_type c)
{
    if (!writeBuffered())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int FileWriteBuffer::sync()
{
    return writeBuffered() ? 0 : -1;
}

bool FileWriteBuffer::writeBuffered()
{
    const char* at = pbase();
    while (m_error == 0 && at < pptr()) {
        const ssize_t written = ::write(m_fd, at, static_cast<std::size_t>(pptr() - at));
        if (written < 0 && errno != EINTR)
            m_error = errno;
        else if (written > 0)
            at += written;
    }
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    return m_error == 0;
}

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path))
{
    // Through a link to its target: renaming over the link would replace the
    // link itself with a plain file.
    m_path = linkTarget(m_path).string();

    // Renaming over a device would put a plain file in its place.
    struct stat status {};
    if (::stat(m_path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        m_direct = true;
        if (!m_buffer.open(m_path, 0))
            m_error = failure(m_path, m_buffer.error());
        return;
    }
    // What a killed run of ours left beside the target goes first.
    removeLeftoverTemporaries(m_path);
    // A name beside the target that no one else uses, created exclusively with
    // the usual permissions, so the renamed file looks like any other new file;
    // locked while it is written, so that nobody takes it for a leftover.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            m_path + std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        remember(candidate); // before it exists, so that no moment passes unremembered
        if (m_buffer.open(candidate, O_CREAT | O_EXCL)) {
            m_temporary = candidate;
            ::flock(m_buffer.fd(), LOCK_EX | LOCK_NB);
            return;
        }
        forget(candidate);
        if (m_buffer.error() != EEXIST)
            break;
    }
    m_error = failure(m_path, m_buffer.error());
}

AtomicFile::~AtomicFile()
{
    discard();
}

std::string AtomicFile::commit(std::stop_token stop)
{
    if (!isOpen())
        return m_error;
    m_out.flush();
    const bool streamGood = static_cast<bool>(m_out);
    struct stat written {};
    const bool known = !m_direct && ::fstat(m_buffer.fd(), &written) == 0;
    // On disk before its name is: a crash must leave the old file or the whole new one.
    if (!m_buffer.close(!m_direct) || !streamGood) {
        m_error = failure(m_path, m_buffer.error() != 0 ? m_buffer.error() : EIO);
        discard();
        return m_error;
    }
    if (m_direct)
        return {};
    if (stop.stop_requested()) {
        m_error = m_path + " left as it was: stopped by a signal";
        discard();
        return m_error;
    }
    // A file saved under the temporary name meanwhile (another export, another
    // program) is not ours to put in place of the target.
    struct stat named {};
    if (known && ::stat(m_temporary.c_str(), &named) == 0 &&
        (named.st_dev != written.st_dev || named.st_ino != written.st_ino)) {
        m_error = m_path + " left as it was: its temporary file was replaced";
        forget(m_temporary);
        m_temporary.clear(); // the name is no longer ours to remove
        return m_error;
    }
    if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        m_error = failure(m_path, errno);
        discard();
        return m_error;
    }
    forget(m_temporary);
    m_temporary.clear();
    if (const int error = syncFolderOf(m_path); error != 0)
        return m_error = failure(m_path, error); // in place, but not yet for certain on disk
    return {};
}

void AtomicFile::discard()
{
    m_buffer.close();
    if (m_temporary.empty())
        return;
    std::remove(m_temporary.c_str());
    forget(m_temporary);
    m_temporary.clear();
}

bool sameFile(const std::string& first, const std::string& second)
{
    struct stat a {};
    struct stat b {};
    const bool firstExists = ::stat(first.c_str(), &a) == 0;
    const bool secondExists = ::stat(second.c_str(), &b) == 0;
    if (firstExists && secondExists)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (firstExists != secondExists)
        return false;
    // Neither exists yet: the same name once links and "..", "." are resolved.
    const auto resolved = [](const std::string& path) {
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(linkTarget(path), error).lexically_normal();
        const std::filesystem::path canonical = std::filesystem::weakly_canonical(full, error);
        return error ? full : canonical;
    };
    return resolved(first) == resolved(second);
}

const std::string* sameFileAmong(const std::string& path, std::span<const std::string> files)
{
    for (const std::string& file : files)
        if (sameFile(path, file))
            return &file;
    return nullptr;
}

std::string writeFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write,
                                std::stop_token stop)
{
    AtomicFile file(path);
    if (!file.isOpen())
        return file.error();
    write(file.stream());
    return file.commit(stop);
}

} // namespace veltra
