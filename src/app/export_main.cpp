#include "chart_widget/chart_render.h"
#include "config/config_file.h"
#include "export/atomic_file.h"
#include "exporter/export_command.h"
#include "locale/locale_text.h"
#include "pipeline/stop_signals.h"

#include <QFile>
#include <QLocale>
#include <QStandardPaths>

#include <filesystem>

#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

// A signal came, and the run could not stop in time: an output or the input is
// blocked (a full pipe, a stalled disk). The old outputs stay, no temporary
// file is left, and the status says that a signal ended the run.
[[noreturn]] void endBlockedRun(int signal)
{
    veltra::removeUnfinishedFiles();
    static constexpr char kMessage[] = "veltra-export: stopped while blocked; unfinished outputs left as they were\n";
    pollfd err{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&err, 1, 0) == 1 && (err.revents & POLLOUT) != 0) { // standard error may be blocked too
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    }
    ::_exit(128 + signal);
}

// conf.ini and the outbox, where the window finds them.
veltra::config::StartPaths sharingPaths()
{
    std::error_code error;
    const std::string programFolder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
    auto native = [](QStandardPaths::StandardLocation location) {
        return QFile::encodeName(QStandardPaths::writableLocation(location)).toStdString();
    };
    veltra::config::StartPlaces places;
    places.programFolder = programFolder;
    places.configBesideProgram = std::filesystem::exists(programFolder + "/conf.ini", error);
    places.userConfigFolder = native(QStandardPaths::GenericConfigLocation);
    places.userDataFolder = native(QStandardPaths::GenericDataLocation);
    return veltra::config::startPaths(places);
}

} // namespace

int main(int argc, char* argv[])
{
    // --report may print millions of lines: standard error is buffered, and
    // flushed after every file.
    std::ios::sync_with_stdio(false);
    std::cerr.unsetf(std::ios::unitbuf);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = veltra::parseExportArguments(arguments);
    if (const auto* exit = std::get_if<veltra::cli::Exit>(&parsed)) {
        return veltra::cli::answer(*exit, "veltra-export");
    }
    auto exportArguments = std::get<veltra::ExportArguments>(parsed);
    if (exportArguments.share || exportArguments.refused) {
        const veltra::config::StartPaths paths = sharingPaths();
        if (exportArguments.share) {
            exportArguments.share->configPath = paths.configPath;
            exportArguments.share->outboxPath = paths.outboxPath;
        }
        if (exportArguments.refused)
            exportArguments.refused->outboxPath = paths.outboxPath;
    }
    // In every mode a signal stops the reading: a live run then puts its CSV in
    // place, a file run leaves the old one.
    const veltra::StopSignals stopSignals(endBlockedRun);
    const veltra::ExportStatus status =
        veltra::runExport(exportArguments, veltra::textLocale(QLocale::system()), std::cout, std::cerr,
                          stopSignals.token(), veltra::renderChartFile);
    if (status == veltra::ExportStatus::Stopped)
        return 128 + stopSignals.signal();
    return static_cast<int>(status);
}
