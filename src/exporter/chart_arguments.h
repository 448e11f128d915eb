#pragma once

// The chart's options: which fields are drawn, against what, how large and
// where the chart goes.

#include "chart/chart_request.h"
#include "cli/command_line.h"
#include "export_arguments.h"
#include "export_command.h"

#include <string>

namespace veltra::exporter {

/// What the chart's options give, before it becomes a ChartRequest.
struct ChartOptions {
    ChartRequest request; ///< with the path of --chart-out
    std::string captions; ///< --chart
    std::string axis;     ///< --chart-x
    std::string size;     ///< --chart-size
};

/// Declares --chart, --chart-out, --chart-x and --chart-size, each refused
/// as it is parsed when its value will not do.
void addChartOptions(cli::CommandLine& commandLine, ChartOptions& options);

/// Puts the chart that the options ask for in @p arguments, which then write
/// no CSV unless --csv was given; empty, or why the options are refused.
std::string takeChart(const ChartOptions& options, const GivenOptions& given, ExportArguments& arguments);

} // namespace veltra::exporter
