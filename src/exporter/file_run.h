#pragma once

// The exporter's run of files: the log files decoded as one run, or a KISS
// stream on standard input followed as it comes, and the CSV, the chart, the
// TLM report and the alarms put in place once the sharing has had its wait.

#include "export_command.h"
#include "limits_run.h"
#include "pipeline/share_run.h"

#include <ostream>
#include <stop_token>

namespace veltra::exporter {

// Decodes the files in turn as one run; a signal leaves every output as it
// was, but those of a stream on standard input, which it ends as a live pass.
ExportStatus runFileExport(const ExportArguments& arguments, const TextLocale& locale, std::ostream& out,
                           std::ostream& err, std::stop_token stop, LimitsRun& limits, ShareRun* sharing,
                           const ChartRenderer& renderChart);

} // namespace veltra::exporter
