#pragma once

// A run's limits: the limits file read at the start, every record judged
// against it, and the alarms and their episodes put in place at the end.

#include "export_command.h"
#include "limits/field_limits.h"
#include "output_policy.h"
#include "pipeline/alarm_episodes.h"
#include "pipeline/limit_watch.h"

#include <optional>
#include <ostream>
#include <stop_token>
#include <string>

namespace veltra::exporter {

// The limits of a run: the table, the alarms output and the watch that judges
// each record.
struct LimitsRun {
    LimitTable table;
    std::optional<OutputTarget> alarms;
    std::optional<OutputTarget> episodesFile;
    std::optional<AlarmEpisodes> episodes;
    std::optional<LimitWatch> watch;

    LimitWatch* watcher() { return watch ? &*watch : nullptr; }
    /// Whether the alarms or their episodes go to standard output.
    bool alarmsToStandardOutput() const
    {
        return (alarms && alarms->toStandardOutput()) || (episodesFile && episodesFile->toStandardOutput());
    }
};

// Reads the limits file of @p arguments, naming its bad lines; false after
// saying why the run cannot go on.
bool startLimits(const ExportArguments& arguments, const std::string& separator, std::ostream& out,
                 std::ostream& err, LimitsRun& run);

// Puts the alarms in place unless @p stop was requested, and adds the limits
// to the summary and the status.
void finishLimits(const ExportArguments& arguments, LimitsRun& run, std::ostream& err, ExportStatus& status,
                  std::stop_token stop = {});

} // namespace veltra::exporter
