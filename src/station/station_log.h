#pragma once

// The station's log: a line per event on standard error, each with the
// syslog priority that journald reads from its start ("<4>") when standard
// error is the journal, and plain on a terminal or in a file. From any thread.

#include "decoder/printable_text.h"

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace veltra::station {

enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

/// Whether @p fd is the stream that systemd connected to the journal:
/// JOURNAL_STREAM ("device:inode") names the very file of @p fd. A program
/// started from the service's shell inherits the variable, not the stream.
bool isJournalStream(int fd);

class StationLog {
public:
    /// With @p priorities, each line begins with its priority.
    explicit StationLog(std::ostream& out, bool priorities = true) : m_out(out), m_priorities(priorities) {}

    /// Writes @p text as one printable line: a line break in it, which a
    /// server's answer may bring, becomes a blank.
    void write(LogPriority priority, std::string_view text);
    void error(std::string_view text) { write(LogPriority::Error, text); }
    void warning(std::string_view text) { write(LogPriority::Warning, text); }
    /// What changed the station's files on its own: a recording deleted, a pass finished late.
    void notice(std::string_view text) { write(LogPriority::Notice, text); }
    void info(std::string_view text) { write(LogPriority::Info, text); }

private:
    std::mutex m_mutex;
    std::ostream& m_out;
    const bool m_priorities;
};

} // namespace veltra::station
