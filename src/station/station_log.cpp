#include "station_log.h"

#include <string>

namespace veltra::station {

void StationLog::write(LogPriority priority, std::string_view text)
{
    std::string line = "<" + std::to_string(static_cast<int>(priority)) + ">";
    for (const char c : text)
        line += c == '\n' || c == '\r' ? ' ' : c;
    line += '\n';
    const std::lock_guard lock(m_mutex);
    m_out << line << std::flush;
}

} // namespace veltra::station
