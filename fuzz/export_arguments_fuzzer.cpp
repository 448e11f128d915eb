// Arbitrary argument lists (NUL-separated) into the exporter's command line:
// CLI11's parser and our checks. A parse either ends the run with the help, the
// version or one line that names what is wrong, or gives arguments the exporter can run with,
// from log files or from a live server.

#include "require.h"

#include "exporter/export_command.h"

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace veltra;
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    const auto parsed = parseExportArguments(arguments);
    if (const auto* exit = std::get_if<cli::Exit>(&parsed)) {
        // The help or the version, or one line that says what is wrong.
        require(exit->status == 0 || exit->status == 2);
        require(!exit->text.empty() && exit->text.back() == '\n');
        require(exit->status == 0 || exit->text.find('\n') == exit->text.size() - 1);
        return 0;
    }
    const auto& exportArguments = std::get<ExportArguments>(parsed);
    // Log files or a live server, never both; the live options only with a server.
    const bool live = exportArguments.server.has_value();
    require(live || !exportArguments.files.empty());
    require(!live || (exportArguments.files.empty() && exportArguments.server->port >= 1 &&
                      !exportArguments.server->host.empty() && !exportArguments.tlmRecord));
    require(live || (exportArguments.recordPath.empty() && !exportArguments.reconnect));
    require(!exportArguments.csvPath.empty());
    require(!exportArguments.tlmRecord || *exportArguments.tlmRecord >= 1);
    // Alarms and a failing level only with limits; one output at most on standard output.
    require(!exportArguments.limitsPath.empty() || (exportArguments.alarmsPath.empty() && !exportArguments.failOn));
    require(exportArguments.csvPath != "-" || exportArguments.alarmsPath != "-");
    // A chart: of log files, one to six distinct fields, a size that can be drawn.
    if (const auto& chart = exportArguments.chart) {
        require(!live && !chart->fields.empty() && chart->fields.size() <= kMaxChartFields);
        for (std::size_t i = 0; i < chart->fields.size(); ++i) {
            require(chart->fields[i] < kFieldCount);
            for (std::size_t j = 0; j < i; ++j)
                require(chart->fields[i] != chart->fields[j]);
        }
        require(chart->width >= 100 && chart->width <= 10000 && chart->height >= 100 && chart->height <= 10000);
        require(chart->path.size() > 4);
    }
    // Sharing: a dry run of log files only, never on standard output with the CSV.
    if (const auto& share = exportArguments.share) {
        require(!share->dryRun || !live);
        require(!share->dryRun || !exportArguments.writeCsv || exportArguments.csvPath != "-");
        require(share->timeoutSeconds >= 0 && share->timeoutSeconds <= 86400);
    }
    // Only a chart or a share of log files may leave the CSV out.
    require(exportArguments.writeCsv || (!live && (exportArguments.chart || exportArguments.share)));
    return 0;
}
