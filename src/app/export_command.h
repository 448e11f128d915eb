#pragma once

// The headless exporter: decodes log files as one run and writes the CSV file
// and, on request, the TLM report of one record, for batch work and scripts.

#include <QLocale>

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace veltra {

struct ExportArguments {
    std::string csvPath{"all_veltra.csv"}; ///< "-" for standard output
    std::optional<std::size_t> tlmRecord;  ///< record number, counted from 1
    bool report = false;
    bool quiet = false;
    bool help = false;
    std::vector<std::string> files;
};

/// Exit status of the exporter.
enum class ExportStatus : int {
    Ok = 0,
    Failed = 1,     ///< a file could not be read, or an output could not be written
    UsageError = 2,
};

extern const char* const kExportUsage;

/// The parsed arguments (program name excluded), or the reason they are wrong.
std::variant<ExportArguments, std::string> parseExportArguments(std::span<const std::string> arguments);

/// Runs the export; messages go to @p err, the CSV to @p out when its path is "-".
ExportStatus runExport(const ExportArguments& arguments, const QLocale& locale, std::ostream& out,
                       std::ostream& err);

} // namespace veltra
