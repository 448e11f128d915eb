/*
 * Tells whether a descriptor is the journal's stream, and writes events as single flushed lines.
 */
#include "station_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace veltra::station {


bool isJournalStream(int fd)
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char end = '\0';
    // The %c must find nothing: "8:123" gives 2, while "8:123x" gives 3 and is refused.
    if (!stream || std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2)
        return false;
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}


void StationLog::write(LogPriority priority, std::string_view text)
{
    std::string line = m_priorities ? "<" + std::to_string(static_cast<int>(priority)) + ">" : std::string();
    std::string flat(text);
    for (char& c : flat)
        if (c == '\n' || c == '\r')
            c = ' ';
    line += printableText(flat) + '\n';
    // Taken only once the line is formed, it keeps lines from several threads whole.
    const std::lock_guard lock(m_mutex);
    m_out << line << std::flush;
}

} // namespace veltra::station
