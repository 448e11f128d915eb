#pragma once

// The station's log: a line per event on standard error, each with the
// syslog priority that journald reads from its start ("<4>"). From any thread.

#include <mutex>
#include <ostream>
#include <string_view>

namespace veltra::station {

enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

class StationLog {
public:
    explicit StationLog(std::ostream& out) : m_out(out) {}

    /// Writes @p text as one line: a line break in it, which a server's answer
    /// may bring, becomes a blank.
    void write(LogPriority priority, std::string_view text);
    void error(std::string_view text) { write(LogPriority::Error, text); }
    void warning(std::string_view text) { write(LogPriority::Warning, text); }
    /// What changed the station's files on its own: a recording deleted, a pass finished late.
    void notice(std::string_view text) { write(LogPriority::Notice, text); }
    void info(std::string_view text) { write(LogPriority::Info, text); }

private:
    std::mutex m_mutex;
    std::ostream& m_out;
};

} // namespace veltra::station
