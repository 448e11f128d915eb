#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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

std::string writeFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write)
{
    int error = 0;
    const std::string temporary = createTemporaryBeside(path, error);
    if (temporary.empty())
        return failure(path, error);

    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        errno = 0;
        if (out)
            write(out);
        out.flush();
        if (out)
            out.close();
        if (!out) {
            // The stream keeps no errno of its own; what the last call left is the best reason.
            const int reason = errno != 0 ? errno : EIO;
            std::remove(temporary.c_str());
            return failure(path, reason);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int reason = errno;
        std::remove(temporary.c_str());
        return failure(path, reason);
    }
    return {};
}

} // namespace veltra
