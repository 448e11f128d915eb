/*
 * Prepares the judging of a run's records against a limits file and closes it when the run ends.
 * startLimits fills a LimitsRun, whose watch then judges the records as they are decoded;
 * finishLimits ends the open episodes, puts both outputs in place, prints the summaries and may
 * change the run's status. Without a limits path the watch stays empty, and finishLimits takes
 * that as its sign to do nothing.
 */
#include "limits_run.h"

namespace veltra::exporter {

bool startLimits(const ExportArguments& arguments, const std::string& separator, std::ostream& out,
                 std::ostream& err, LimitsRun& run)
{
    if (arguments.limitsPath.empty())
        return true;
    LimitsFile file = readLimitsFile(arguments.limitsPath);
    for (const std::string& problem : file.problems)
        err << problem << '\n';
    if (file.refused)
        return false; // judging against nothing would pass every record
    run.table = file.table;
    if (!arguments.alarmsPath.empty())
        run.alarms.emplace(arguments.alarmsPath, "alarms", out);
    run.watch.emplace(run.table, run.alarms ? run.alarms->stream() : nullptr, separator);
    if (!arguments.episodesPath.empty())
        run.episodesFile.emplace(arguments.episodesPath, "alarm episodes", out);
    run.episodes.emplace(run.episodesFile ? run.episodesFile->stream() : nullptr, separator);
    // The watch is handed a pointer into run, so run must stay where it is while records are
    // judged.
    run.watch->setEpisodes(&*run.episodes);
    return true;
}

void finishLimits(const ExportArguments& arguments, LimitsRun& run, std::ostream& err, ExportStatus& status,
                  std::stop_token stop)
{
    if (!run.watch)
        return;
    run.episodes->finish(); // the episodes still open end with the run
    if (run.alarms && !run.alarms->finish(err, stop))
        status = ExportStatus::Failed;
    if (run.episodesFile && !run.episodesFile->finish(err, stop))
        status = ExportStatus::Failed;
    if (!arguments.quiet) {
        run.watch->printSummary(err);
        run.episodes->printSummary(err);
    }
    // Only an Ok status gives way to LimitsReached: a run whose alarms could not be written stays
    // Failed, even when a record reached the level.
    if (arguments.failOn && run.watch->worst() >= *arguments.failOn && status == ExportStatus::Ok) {
        status = ExportStatus::LimitsReached;
        // Said even with --quiet: a cron job's mail must tell why it failed.
        err << "limits: a record reached " << limitLevelText(run.watch->worst()) << " (--fail-on "
            << limitLevelText(*arguments.failOn) << ")\n";
    }
}

} // namespace veltra::exporter
