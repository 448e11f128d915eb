#pragma once

// The recordings that the station made, known from its list alone, never from
// the names in the folder: the passes that a crash cut short, finished at the
// start; those older than KEEP_DAYS, deleted with their reports and alarms;
// the passes of a day, counted.

#include "limits/field_limits.h"
#include "recording_ledger.h"
#include "station_log.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltra {
struct TextLocale;
}

namespace veltra::station {

/// The list's file in the state folder.
inline constexpr std::string_view kLedgerName = "recordings.list";

class StationRecordings {
public:
    /// The recordings in @p folder that the list in @p stateFolder names. A
    /// list made now says, once, that the recordings already in the folder are
    /// not on it.
    StationRecordings(const std::string& folder, const std::string& stateFolder, StationLog& log);

    /// Finishes each pass that a run, killed or powered off, left open: its
    /// TLM report and alarms written from its recording, the temporary files
    /// that run left removed.
    void finishCutShort(const LimitTable* limits, const TextLocale& locale);
    /// Deletes the recordings last written @p days or more before @p nowMilliseconds,
    /// but @p current, with their reports and alarms.
    void deleteOlderThan(unsigned days, std::uint64_t nowMilliseconds, const std::string& current);

    /// Lists @p recording as begun, going on with the last pass when
    /// @p resumed. Its path in the list; empty when it could not be listed.
    std::string add(const std::string& recording, bool resumed);
    /// The pass of @p listed ended, its report and alarms in place.
    void ended(const std::string& listed);

    /// The last pass listed, while its recording is there.
    struct LastPass {
        std::int64_t writtenMilliseconds = 0; ///< its recording's last change, UTC
        unsigned ofDay = 0;                   ///< the pass of its day
    };
    std::optional<LastPass> lastPass() const;
    /// The passes listed of the day of the recording named @p name.
    unsigned passesOfDay(const std::string& name) const;

private:
    bool ours(const LedgerEntry& entry) const;
    bool finish(const std::string& recording, const LimitTable* limits, const TextLocale& locale);
    void deleteWithReports(const std::string& recording, unsigned days);

    std::filesystem::path m_folder; ///< absolute, without a closing "/"
    RecordingLedger m_ledger;
    StationLog& m_log;
};

} // namespace veltra::station
