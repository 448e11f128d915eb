#pragma once

// The headless exporter: decodes log files as one run and writes the CSV file
// and, on request, the TLM report of one record, for batch work and scripts.

#include "chart/chart_request.h"
#include "cli/command_line.h"
#include "export/record_texts.h"
#include "exporter/field_list.h"
#include "limits/field_limits.h"
#include "live/kiss_tcp_client.h"
#include "pipeline/share_run.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace veltra {

struct ExportArguments {
    std::string csvPath{"all_veltra.csv"}; ///< "-" for standard output
    bool writeCsv = true;                  ///< false for a chart alone
    bool timeColumns = false;              ///< the record number and its times before the values
    std::optional<std::size_t> tlmRecord;  ///< record number, counted from 1
    bool report = false;
    bool quiet = false;
    std::vector<std::string> files; ///< "-" for standard input
    std::optional<ServerAddress> server; ///< decode live from this KISS TCP server instead of files
    std::string recordPath;              ///< with a server: record the pass to this new file
    bool reconnect = false;              ///< with a server: reconnect after a drop instead of ending
    std::string limitsPath;              ///< judge every record against this limits file
    std::string alarmsPath;              ///< with limits: a line per field out of limits here; "-" standard output
    std::string episodesPath;            ///< with limits: a line per alarm episode here; "-" standard output
    std::optional<LimitLevel> failOn;    ///< with limits: exit 3 when a record reached this level
    std::optional<ChartRequest> chart;   ///< draw a chart of the records of the files
    std::optional<ShareRequest> share;   ///< share the frames with the mission
    std::optional<RefusedRequest> refused; ///< list, retry or drop the refused frames; nothing else
    std::optional<exporter::FieldListFormat> listFields; ///< list the fields; nothing else
};

/// Exit status of the exporter.
enum class ExportStatus : int {
    Ok = 0,
    Failed = 1,     ///< a file could not be read, or an output could not be written
    UsageError = 2,
    LimitsReached = 3, ///< a record reached the level of --fail-on, and nothing else failed
    /// A signal came: no output was put in place after it, except a live
    /// run's CSV and alarms. The program exits with 128 + the signal's number,
    /// as a shell reports such an end.
    Stopped = 130,
};

/// The parsed arguments (program name excluded), or how the program ends
/// instead: the help or the version, or the line that says what is wrong.
std::variant<ExportArguments, cli::Exit> parseExportArguments(std::span<const std::string> arguments);

/// Runs the export; messages go to @p err, the CSV to @p out when its path is
/// "-". A live export ends when the server closes the connection or at @p stop,
/// and puts its CSV and alarms in place; once @p stop is requested, no other
/// output is put in place, in any mode.
/// No output may be an input or another output: that is refused first.
/// @p locale must give record texts. A chart is drawn by @p renderChart, which
/// the program gives; without it --chart fails.
ExportStatus runExport(const ExportArguments& arguments, const TextLocale& locale, std::ostream& out,
                       std::ostream& err, std::stop_token stop = {}, const ChartRenderer& renderChart = {});

} // namespace veltra
