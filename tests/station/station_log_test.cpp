// The station's log: priorities only where journald reads them, and every line
// printable, whatever bytes a setting, a path or a server brought.

#include "station/station_log.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace veltra::station {
namespace {

// Sets JOURNAL_STREAM for the scope of a test, as systemd does for a service.
class JournalStream {
  public:
    explicit JournalStream(const char* value) { value ? ::setenv(kName, value, 1) : ::unsetenv(kName); }
    ~JournalStream() { ::unsetenv(kName); }

  private:
    static constexpr const char* kName = "JOURNAL_STREAM";
};

std::string deviceAndInode(int fd)
{
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

TEST(StationLog, PrioritiesOnlyWhenStandardErrorIsTheJournalThatJournalStreamNames)
{
    const testing_support::TempFolder folder;
    const int journal = ::open(folder.write("journal", "").c_str(), O_WRONLY | O_CLOEXEC);
    const int other = ::open(folder.write("other", "").c_str(), O_WRONLY | O_CLOEXEC);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string named = deviceAndInode(journal);
    const std::string trailed = named + "x";
    const struct {
        const char* stream; ///< JOURNAL_STREAM; null: unset
        int fd;
        bool journal;
    } cases[] = {
        {named.c_str(), journal, true},
        {named.c_str(), other, false},       // a file of the same folder
        {named.c_str(), pipeEnds[1], false}, // the service's shell, piped to a pager
        {nullptr, journal, false},           // a terminal: no JOURNAL_STREAM
        {"", journal, false},
        {trailed.c_str(), journal, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream ? c.stream : "(unset)");
        const JournalStream stream(c.stream);
        EXPECT_EQ(isJournalStream(c.fd), c.journal);
    }
    for (const int fd : {journal, other, pipeEnds[0], pipeEnds[1]})
        ::close(fd);

    std::ostringstream withPriorities;
    std::ostringstream plain;
    StationLog(withPriorities, true).warning("disconnected");
    StationLog(plain, false).warning("disconnected");
    EXPECT_EQ(withPriorities.str(), "<4>disconnected\n");
    EXPECT_EQ(plain.str(), "disconnected\n");
}

TEST(StationLog, EveryLineIsPrintableUtf8)
{
    const struct {
        std::string text;
        const char* line;
    } cases[] = {
        {"Stra\xC3\x9F"
         "e \xE2\x80\x94 \xF0\x9F\x9B\xB0",
         "Stra\xC3\x9F"
         "e \xE2\x80\x94 \xF0\x9F\x9B\xB0\n"}, // UTF-8 as it is
        {std::string("KEY\0X is no setting", 19), "KEY\\x00X is no setting\n"},
        {"DL1\xFF"
         "ABC",
         "DL1\\xFFABC\n"},
        {"\xC3(", "\\xC3(\n"},                 // a lead byte without its follower
        {"\xC0\xAF", "\\xC0\\xAF\n"},          // an overlong "/"
        {"\xED\xA0\x80", "\\xED\\xA0\\x80\n"}, // a surrogate
        {"a\tb\x1B[31m\x7F", "a\\x09b\\x1B[31m\\x7F\n"},
        {"\xC2\x85", "\\xC2\\x85\n"},     // a C1 control: a line break to some
        {"two\r\nlines", "two  lines\n"}, // a server's answer on one line
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        StationLog(out, false).info(c.text);
        EXPECT_EQ(out.str(), c.line);
    }
}

} // namespace
} // namespace veltra::station
