/*
 * Keeps the list of recordings as a text file that grows by appended lines and is now and then
 * written whole. Each access opens and locks the file through LockedFile; reading goes through
 * parse(), which folds the lines of one path into one entry. add() and markEnded() append without
 * reading the list, while update() reads, changes and replaces it under one lock. RecordingLock is
 * separate: it locks a recording itself, not the list.
 */
#include "recording_ledger.h"

#include "export/atomic_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra::station {

namespace {

constexpr std::string_view kOpen = "open";
constexpr std::string_view kResumed = "resumed";
constexpr std::string_view kEnded = "ended";

// An empty text is no number, so callers may look at the first character once this has returned
// true.
bool digits(std::string_view text)
{
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return !text.empty();
}

std::string failure(const std::string& path, int error)
{
    return "cannot keep the list of recordings " + path + ": " + std::strerror(error);
}

// The list's file, open and locked. A writer that put a new list in its place
// while we waited for the lock leaves us holding the old one: then again.
class LockedFile {
public:
    explicit LockedFile(const std::string& path)
    {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (m_fd < 0)
                break;
            struct stat held {};
            struct stat named {};
            // The lock belongs to the opened file, not to its name. Only when device and inode of
            // both agree is the locked file still the one at the path; otherwise a line appended
            // here would go to a file that no one reads again.
            if (::flock(m_fd, LOCK_EX) == 0 && ::fstat(m_fd, &held) == 0 &&
                ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
                return;
            ::close(m_fd);
            m_fd = -1;
        }
        m_error = failure(path, errno != 0 ? errno : EAGAIN);
    }
    ~LockedFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& error() const { return m_error; }

    /// The whole content; false on a read error.
    bool read(std::string& text) const
    {
        char buffer[16 * 1024];
        // Reads at its own offset, so a short read just goes on from where it stopped; only a read
        // of 0 bytes is the end.
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
    }

private:
    int m_fd = -1;
    std::string m_error;
};

struct Parsed {
    std::vector<LedgerEntry> entries;
    // More lines than entries means that some path has several lines, which update() then folds.
    std::size_t lines = 0; ///< that named a path
};

// Later lines win: "open /r/a.kss" followed by "ended /r/a.kss" gives one entry that is not open,
// from 2 lines.
Parsed parse(const std::string& text)
{
    Parsed parsed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with('\r'))
            line.pop_back();
        // The path starts at the first slash and runs to the line's end, so it may hold spaces;
        // only what stands before it is split into words.
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        LedgerEntry entry{line.substr(slash)};
        bool ended = false;
        bool known = true;
        std::istringstream words(line.substr(0, slash));
        for (std::string word; words >> word;) {
            entry.open |= word == kOpen;
            entry.resumed |= word == kResumed;
            ended |= word == kEnded;
            known &= word == kOpen || word == kResumed || word == kEnded;
        }
        // A line with an unknown word is neither listed nor counted, and is gone once the list is
        // written whole.
        if (!known)
            continue;
        ++parsed.lines;
        // An ended line clears only the open flag, so resumed survives. Any other repeated line
        // replaces the entry, which keeps its place in the order. An ended line for a path not yet
        // listed adds it as a closed entry.
        auto listed = std::find_if(parsed.entries.begin(), parsed.entries.end(),
                                   [&](const LedgerEntry& old) { return old.path == entry.path; });
        if (listed == parsed.entries.end())
            parsed.entries.push_back(std::move(entry));
        else if (ended)
            listed->open = false;
        else
            *listed = std::move(entry);
    }
    return parsed;
}

// Writes what parse() reads back, such as "open resumed /r/a.kss". A closed entry has no word for
// it: the missing "open" says so.
std::string lineOf(const LedgerEntry& entry)
{
    std::string line;
    if (entry.open)
        line += std::string(kOpen) + ' ';
    if (entry.resumed)
        line += std::string(kResumed) + ' ';
    return line + entry.path + '\n';
}

} // namespace

bool isStationRecordingName(std::string_view fileName)
{
    // "veltra_" "YYYYMMDD" "_" "hhmmss" [ "_" N ] ".kss"
    constexpr std::string_view kPrefix = "veltra_";
    constexpr std::string_view kExtension = ".kss";
    // 8 digits of date, an underscore and 6 digits of time.
    constexpr std::size_t kStampLength = 15;
    if (!fileName.starts_with(kPrefix) || !fileName.ends_with(kExtension))
        return false;
    const std::string_view rest =
        fileName.substr(kPrefix.size(), fileName.size() - kPrefix.size() - kExtension.size());
    // The length is tested first, as the index and the substrings after it rely on it.
    if (rest.size() < kStampLength || !digits(rest.substr(0, 8)) || rest[8] != '_' ||
        !digits(rest.substr(9, 6)))
        return false;
    const std::string_view suffix = rest.substr(kStampLength);
    if (suffix.empty())
        return true;
    const std::string_view number = suffix.substr(1);
    // "_2" and "_999" pass; "_1", "_02", "_1000" and a bare "_" do not.
    return suffix[0] == '_' && digits(number) && number.size() <= 3 && number[0] != '0' && number != "1";
}

// @p problem must come in empty: a text already in it makes the result empty, even when the list
// was read.
std::vector<LedgerEntry> RecordingLedger::entries(std::string& problem) const
{
    const LockedFile file(m_path);
    std::string text;
    if (!file.error().empty())
        problem = file.error();
    else if (!file.read(text))
        problem = failure(m_path, errno);
    return problem.empty() ? parse(text).entries : std::vector<LedgerEntry>{};
}

std::string RecordingLedger::add(const LedgerEntry& entry)
{
    return append(lineOf(entry));
}

std::string RecordingLedger::markEnded(const std::string& path)
{
    return append(std::string(kEnded) + ' ' + path + '\n');
}

std::string RecordingLedger::append(const std::string& line)
{
    const LockedFile file(m_path);
    if (!file.error().empty())
        return file.error();
    // A line that a full disk cut short must not swallow this one.
    std::string bytes = line;
    struct stat status {};
    // Stays a line end for an empty file, which then gets no blank first line.
    char last = '\n';
    if (::fstat(file.fd(), &status) != 0 ||
        (status.st_size > 0 && ::pread(file.fd(), &last, 1, status.st_size - 1) != 1))
        return failure(m_path, errno);
    // After a torn "open /r/a", the new line starts on a line of its own instead of lengthening
    // that path.
    if (last != '\n')
        bytes.insert(bytes.begin(), '\n');
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(file.fd(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing is reported as a full disk, since trying again could loop
        // forever.
        if (n <= 0)
            return failure(m_path, n < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    // EINVAL means that this kind of file cannot be synced; the line is written, so that counts as
    // success.
    return ::fdatasync(file.fd()) == 0 || errno == EINVAL ? std::string() : failure(m_path, errno);
}

// The lock is held from the read to the replacement, so no line appended by another process falls
// between them. @p change must not read or write the same list itself: its second lock would wait
// for this one forever.
std::string RecordingLedger::update(const std::function<bool(std::vector<LedgerEntry>&)>& change)
{
    const LockedFile file(m_path);
    if (!file.error().empty())
        return file.error();
    std::string text;
    if (!file.read(text))
        return failure(m_path, errno);
    Parsed parsed = parse(text);
    const bool changed = change(parsed.entries);
    // Three lines for two paths are written back as two even when nothing was changed.
    if (!changed && parsed.lines == parsed.entries.size())
        return {};
    // Renamed over the file we hold locked: whoever waits for it finds it replaced, and opens the new one.
    return writeFileAtomically(m_path, [&](std::ostream& out) {
        for (const LedgerEntry& entry : parsed.entries)
            out << lineOf(entry);
    });
}

RecordingLock::RecordingLock(const std::string& recording, Kind kind)
{
    // A symbolic link is refused, and opening a pipe does not wait for its other end; the check
    // for a regular file then turns the pipe away.
    m_fd = ::open(recording.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat status {};
    // Never waits: a lock in conflict leaves the object not held. Shared locks go together, while
    // an exclusive one goes with no other.
    if (m_fd >= 0 && (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) ||
                      ::flock(m_fd, (kind == Kind::Recording ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RecordingLock::~RecordingLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace veltra::station
