/*
 * Follows the station's recordings from the list kept in the state folder, and touches only files
 * which that list names and which lie directly in the recording folder. A recording enters the
 * list open through add() and is closed by ended(); what is still open when finishCutShort() runs
 * is replayed from disk into a report, then closed. Deletion by age, the search for the last pass
 * and the count of a day's passes read the same list, filtered by ours(). Paths are compared as
 * text, so both the folder and the listed paths are made absolute and normalized first.
 */
#include "station_recordings.h"

#include "export/record_texts.h"
#include "export/tlm_report.h"
#include "pass_report.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra::station {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDayMilliseconds = 24 * 60 * 60 * 1000;
// "veltra_YYYYMMDD_": the recordings of a day begin alike.
constexpr std::size_t kDayPrefixLength = 16;

// What is under a name, links not followed.
struct FileState {
    // Stays true when lstat fails for a reason other than ENOENT, such as a denied folder, so that
    // a file which merely cannot be looked at is not taken for deleted and dropped from the list.
    bool exists = false;
    bool regular = false;
    std::int64_t writtenMilliseconds = 0;
};

FileState stateOf(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return {errno != ENOENT, false, 0};
    return {true, S_ISREG(status.st_mode),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000};
}

// Works on a full path or a bare name: "/rec/veltra_20260314_101820" gives "veltra_20260314_". A
// name shorter than the prefix comes back whole.
std::string dayOf(const std::string& path)
{
    return fs::path(path).filename().string().substr(0, kDayPrefixLength);
}

// The temporary files an AtomicFile writes for each of @p targets ("TARGET.tmp-PID-N").
std::vector<std::string> temporariesOf(std::initializer_list<std::string> targets, const fs::path& folder)
{
    std::vector<std::string> found;
    // A folder that cannot be opened gives an empty result through this error code instead of an
    // exception.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        for (const std::string& target : targets)
            if (entry.path().filename().string().starts_with(fs::path(target).filename().string() + ".tmp-"))
                found.push_back(entry.path().string());
    return found;
}

// @p folder ("" the current one) from the root, without a closing "/".
fs::path absoluteFolder(const std::string& folder)
{
    const fs::path path = fs::absolute(folder.empty() ? "." : folder).lexically_normal();
    // A path normalized from "/data/rec/" keeps its closing "/" and so has no filename; its parent
    // path is "/data/rec". Without this step ours() would find no recording's parent equal to the
    // folder.
    return path.has_filename() ? path : path.parent_path();
}

} // namespace

StationRecordings::StationRecordings(const std::string& folder, const std::string& stateFolder,
                                     StationLog& log)
    : m_folder(absoluteFolder(folder)), m_ledger((absoluteFolder(stateFolder) / kLedgerName).string()),
      m_log(log)
{
    std::error_code error;
    // Asked before the list is first read, since that reading makes the file and the answer would
    // then be lost.
    const bool isNew = !fs::exists(fs::symlink_status(m_ledger.path(), error));
    std::string problem;
    m_ledger.entries(problem); // made now, so that what the folder holds now is said once
    if (!problem.empty() || !isNew)
        return;
    // The station cannot tell its own from a person's among the recordings it
    // finds: they stay, whatever their age.
    unsigned before = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder, error))
        before += isStationRecordingName(entry.path().filename().string()) &&
                  fs::is_regular_file(entry.symlink_status(error));
    const bool one = before == 1;
    if (before > 0)
        m_log.notice(std::to_string(before) + (one ? " recording in " : " recordings in ") +
                     m_folder.string() + (one ? " is" : " are") +
                     " older than the station's list of its own, " + m_ledger.path() + ": KEEP_DAYS leaves " +
                     (one ? "it" : "them") + " alone; to have one deleted with age, add " +
                     "its path to the list");
}

// The gate before a listed file is finished, deleted or counted: it must lie in the folder itself,
// not in a subfolder, and bear a station name. A list shared with another recording folder thus
// leaves that folder's files alone.
bool StationRecordings::ours(const LedgerEntry& entry) const
{
    const fs::path path(entry.path);
    return path.parent_path() == m_folder && isStationRecordingName(path.filename().string());
}

void StationRecordings::finishCutShort(const LimitTable* limits, const TextLocale& locale)
{
    const std::string problem = m_ledger.update([&](std::vector<LedgerEntry>& entries) {
        bool changed = false;
        // The iterator moves in the branches, not in the loop header, because erase() already
        // returns the entry that follows.
        for (auto entry = entries.begin(); entry != entries.end();) {
            if (!entry->open || !ours(*entry)) {
                ++entry;
            } else if (!stateOf(entry->path).exists) {
                m_log.notice("the recording of a pass cut short is gone: " + entry->path);
                entry = entries.erase(entry);
                changed = true;
            } else {
                // On false the entry stays open, so the next start tries it again.
                if (finish(entry->path, limits, locale)) {
                    entry->open = false;
                    changed = true;
                }
                ++entry;
            }
        }
        return changed;
    });
    if (!problem.empty())
        m_log.warning(problem + ": the passes cut short are not finished");
}

// True means that the entry can be closed, not that a report was written: an irregular file and an
// empty recording also give true, as another try would change nothing. A held lock, a failed read
// or a failed write gives false.
bool StationRecordings::finish(const std::string& recording, const LimitTable* limits,
                               const TextLocale& locale)
{
    // Held until the method returns, so it covers the reading, the writing and the removal of
    // temporaries.
    const RecordingLock lock(recording, RecordingLock::Kind::Finishing);
    if (!stateOf(recording).regular) {
        m_log.warning("the pass cut short cannot be finished: " + recording + " is no regular file");
        return true; // nothing a later start could do better
    }
    if (!lock.held())
        return false; // another run still records it
    const std::string report = tlmReportPath(recording);
    const std::string alarms = alarmsPathOf(recording);
    // Gathered before write() can make temporaries of its own, so that the loop at the end names
    // only those the earlier run left.
    const std::vector<std::string> temporaries = temporariesOf({report, alarms}, m_folder);

    PassReport pass(recording, limits, locale, m_log);
    // Replays the recording's frames into the report, which gathers records and limit values as in
    // a live pass.
    const RecordingRead read = readRecording(recording, pass);
    bool finished = true;
    if (!read.problem.empty()) {
        m_log.warning("the pass cut short cannot be finished: " + recording + ": " + read.problem);
        finished = false; // perhaps at the next start
    } else if (read.frames == 0) {
        m_log.warning("the pass cut short left an empty recording, nothing to finish: " + recording);
    } else if (pass.write()) {
        m_log.notice("finished the pass cut short: " + recording + ", " + std::to_string(pass.records()) +
                     " records" + pass.valuesOutOfLimits() +
                     (pass.records() > 0 ? ", report " + report : std::string()) +
                     (limits ? ", alarms " + alarms : std::string()));
    } else {
        finished = false;
    }
    // Done after a failed read or write too; only the early returns above skip it.
    removeLeftoverTemporaries(report);
    removeLeftoverTemporaries(alarms);
    for (const std::string& temporary : temporaries)
        if (!stateOf(temporary).exists)
            m_log.notice("removed " + temporary + ", left unfinished by the run cut short");
    return finished;
}

void StationRecordings::deleteOlderThan(unsigned days, std::uint64_t nowMilliseconds,
                                        const std::string& current)
{
    // Signed 64-bit arithmetic: 30 days are 2,592,000,000 ms, too many for a 32-bit int, and a
    // clock still near 1970 gives a negative bound, which no file of today is older than.
    const std::int64_t oldest = static_cast<std::int64_t>(nowMilliseconds) - kDayMilliseconds * days;
    const std::string problem = m_ledger.update([&](std::vector<LedgerEntry>& entries) {
        // A missing file leaves the list before ours() is asked, so entries of other folders go as
        // well. @p current must be spelled as add() returned it, since it is compared with the
        // listed path as text.
        return std::erase_if(entries, [&](const LedgerEntry& entry) {
                   const FileState file = stateOf(entry.path);
                   if (!file.exists)
                       return true; // deleted by hand: off the list too
                   if (!ours(entry) || !file.regular || file.writtenMilliseconds >= oldest ||
                       entry.path == current)
                       return false;
                   deleteWithReports(entry.path, days);
                   // A recording that could not be deleted keeps its entry and is tried again at
                   // the next call.
                   return !stateOf(entry.path).exists;
               }) > 0;
    });
    if (!problem.empty())
        m_log.warning(problem + ": no old recording deleted");
}

void StationRecordings::deleteWithReports(const std::string& recording, unsigned days)
{
    // The report and alarms go with their recording whatever their own age, and a failure on one
    // file does not stop the others.
    for (const std::string& file : {recording, tlmReportPath(recording), alarmsPathOf(recording)}) {
        const FileState state = stateOf(file);
        if (!state.exists)
            continue;
        if (!state.regular)
            m_log.info("left " + file + ": no regular file, so none of the station's");
        else if (::unlink(file.c_str()) == 0)
            m_log.notice("deleted " + file + ": older than " + std::to_string(days) + " days");
        else
            m_log.warning("cannot delete " + file + ": " + std::strerror(errno));
    }
}

std::string StationRecordings::add(const std::string& recording, bool resumed)
{
    // The same form as the folder's, without which ours() would not know the entry again. Links
    // are not resolved.
    const std::string listed = fs::absolute(recording).lexically_normal().string();
    if (const std::string problem = m_ledger.add({listed, true, resumed}); !problem.empty()) {
        m_log.error(problem + ": KEEP_DAYS will not delete " + recording);
        return {};
    }
    return listed;
}

void StationRecordings::ended(const std::string& listed)
{
    if (const std::string problem = m_ledger.markEnded(listed); !problem.empty())
        m_log.error(problem + ": the next start finishes " + listed + " again");
}

std::optional<StationRecordings::LastPass> StationRecordings::lastPass() const
{
    std::string problem;
    const std::vector<LedgerEntry> entries = m_ledger.entries(problem);
    // Searched from the end for the newest entry of this folder. If its file is gone there is no
    // last pass; older entries are not tried in its place.
    const auto last = std::find_if(entries.rbegin(), entries.rend(),
                                   [this](const LedgerEntry& entry) { return ours(entry); });
    if (last == entries.rend())
        return std::nullopt;
    const FileState file = stateOf(last->path);
    if (!file.regular)
        return std::nullopt;
    return LastPass{file.writtenMilliseconds, passesOfDay(last->path)};
}

// Counts list entries without looking at the files. A resumed recording belongs to a pass already
// counted: three recordings of one day, one of them resumed, make two passes.
unsigned StationRecordings::passesOfDay(const std::string& name) const
{
    std::string problem;
    const std::string day = dayOf(name);
    unsigned passes = 0;
    for (const LedgerEntry& entry : m_ledger.entries(problem))
        passes += ours(entry) && !entry.resumed && dayOf(entry.path) == day;
    return passes;
}

} // namespace veltra::station
