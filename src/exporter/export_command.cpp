/*
 * Chooses what one run of the exporter does and prepares it in order. The field list and the work
 * on refused frames return early, as they need none of the preparation. Otherwise the outputs are
 * checked first, then the limits and the sharing are set up, and a live or a file run takes over
 * with both.
 */
#include "export_command.h"

#include "export/atomic_file.h"
#include "file_run.h"
#include "limits_run.h"
#include "live_run.h"
#include "output_policy.h"

#include <memory>
#include <string_view>

namespace veltra {

using exporter::LimitsRun;
using exporter::NamedFile;
using exporter::outputFiles;
using exporter::outputsAreDistinct;
using exporter::runFileExport;
using exporter::runLiveExport;
using exporter::startLimits;
using exporter::writeFieldList;

ExportStatus runExport(const ExportArguments& arguments, const TextLocale& locale, std::ostream& out,
                       std::ostream& err, std::stop_token stop, const ChartRenderer& renderChart)
{
    if (arguments.listFields) {
        exporter::OutputTarget list("-", "field list", out);
        writeFieldList(out, *arguments.listFields);
        return list.finish(err) ? ExportStatus::Ok : ExportStatus::Failed;
    }
    if (arguments.refused)
        return handleRefused(*arguments.refused, out, err) ? ExportStatus::Ok : ExportStatus::Failed;
    // Must come before the removal below, so that no file is deleted on behalf of arguments that
    // are refused.
    if (!outputsAreDistinct(arguments, err))
        return ExportStatus::UsageError;
    // What a run of ours killed half way left beside the files it writes.
    for (const NamedFile& output : outputFiles(arguments))
        if (std::string_view(output.kind) != "recording" && std::string_view(output.kind) != "outbox")
            removeLeftoverTemporaries(output.path);
    // Set up before sharing, so a limits file that is refused ends the run before any sharing
    // starts.
    LimitsRun limits;
    if (!startLimits(arguments, locale.decimalSeparator, out, err, limits))
        return ExportStatus::UsageError;
    // Stays null without --share; the runs receive a plain pointer, and ownership remains here
    // until they return.
    std::unique_ptr<ShareRun> sharing;
    if (arguments.share) {
        bool usageError = false;
        sharing = ShareRun::start(*arguments.share, out, err, usageError);
        if (!sharing)
            return usageError ? ExportStatus::UsageError : ExportStatus::Failed;
    }
    if (arguments.server)
        return runLiveExport(arguments, locale.decimalSeparator, out, err, stop, limits, sharing.get());
    return runFileExport(arguments, locale, out, err, stop, limits, sharing.get(), renderChart);
}

} // namespace veltra
