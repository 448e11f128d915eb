#include "app/export_command.h"
#include "app/stop_signals.h"

#include <QLocale>

#include <iostream>
#include <string>
#include <variant>
#include <vector>

int main(int argc, char* argv[])
{
    // --report may print millions of lines: standard error is buffered, and
    // flushed after every file.
    std::ios::sync_with_stdio(false);
    std::cerr.unsetf(std::ios::unitbuf);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = veltra::parseExportArguments(arguments);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "veltra-export: " << *error << '\n' << veltra::kExportUsage;
        return static_cast<int>(veltra::ExportStatus::UsageError);
    }
    const auto& exportArguments = std::get<veltra::ExportArguments>(parsed);
    if (exportArguments.help) {
        std::cout << veltra::kExportUsage;
        return 0;
    }
    if (exportArguments.server) {
        // A live run ends by the server or by a signal; either way the CSV is written.
        const veltra::StopSignals stopSignals;
        return static_cast<int>(
            veltra::runExport(exportArguments, QLocale::system(), std::cout, std::cerr, stopSignals.token()));
    }
    return static_cast<int>(veltra::runExport(exportArguments, QLocale::system(), std::cout, std::cerr));
}
