#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra {

namespace {

std::string failure(const std::string& path, int error)
{
    return "cannot write " + path + ": " + std::strerror(error);
}

// A name beside the target that no one else uses; created exclusively with the
// usual permissions, so the renamed file looks like any other new file.
std::string createTemporaryBeside(const std::string& path, int& error)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            break;
    }
    error = errno;
    return {};
}

} // namespace

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path))
{
    // Through a link to its target, which need not exist yet: renaming over
    // the link would replace the link itself with a plain file.
    std::filesystem::path target = m_path;
    std::error_code error;
    int depth = 0;
    for (; depth < 40 && std::filesystem::is_symlink(target, error); ++depth) {
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error)
            break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    if (depth > 0)
        m_path = target.lexically_normal().string();
    // Renaming over a device would put a plain file in its place.
    struct stat status {};
    if (::stat(m_path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        m_direct = true;
        m_out.open(m_path, std::ios::binary);
        if (!m_out)
            m_error = failure(m_path, errno != 0 ? errno : EIO);
        return;
    }
    int reason = 0;
    m_temporary = createTemporaryBeside(m_path, reason);
    if (m_temporary.empty()) {
        m_error = failure(m_path, reason);
        return;
    }
    m_out.open(m_temporary, std::ios::binary | std::ios::trunc);
    if (!m_out) {
        m_error = failure(m_path, errno != 0 ? errno : EIO);
        discard();
    }
    errno = 0;
}

AtomicFile::~AtomicFile()
{
    discard();
}

std::string AtomicFile::commit()
{
    if (!isOpen())
        return m_error;
    m_out.flush();
    if (m_out)
        m_out.close();
    if (!m_out) {
        // The stream keeps no errno of its own; what the last call left is the best reason.
        m_error = failure(m_path, errno != 0 ? errno : EIO);
        discard();
        return m_error;
    }
    if (m_direct)
        return {};
    if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        m_error = failure(m_path, errno);
        discard();
        return m_error;
    }
    m_temporary.clear();
    return {};
}

void AtomicFile::discard()
{
    if (m_out.is_open())
        m_out.close();
    if (m_temporary.empty())
        return;
    std::remove(m_temporary.c_str());
    m_temporary.clear();
}

const std::string* sameFileAmong(const std::string& path, std::span<const std::string> files)
{
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return nullptr;
    for (const std::string& file : files) {
        struct stat status {};
        if (::stat(file.c_str(), &status) == 0 && status.st_dev == target.st_dev && status.st_ino == target.st_ino)
            return &file;
    }
    return nullptr;
}

std::string writeFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write)
{
    AtomicFile file(path);
    if (!file.isOpen())
        return file.error();
    write(file.stream());
    return file.commit();
}

} // namespace veltra
