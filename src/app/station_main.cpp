// veltra-station: the live mode as a service, from station.ini alone.

#include "cli/command_line.h"
#include "locale/locale_text.h"
#include "pipeline/stop_signals.h"
#include "station/station_run.h"

#include <QLocale>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

veltra::cli::Help stationHelp()
{
    return {"usage: veltra-station --config FILE [--state DIR]\n",
            "Keeps a ground station running unattended: decodes what the KISS server of\n"
            "station.ini sends, records a file per pass, judges the records against the\n"
            "limits, shares the frames, and tells systemd how it is. Ends on SIGINT, SIGTERM\n"
            "or SIGHUP.\n",
            "The settings, the log, systemd, the metrics and the exit statuses:\n"
            "man veltra-station\n",
            17};
}

} // namespace

int main(int argc, char* argv[])
{
    // First of all, before any other thread: a stop asked for while the
    // settings are read ends the station as a later one does.
    const veltra::StopSignals stopSignals;
    // A log reader that went away must not end the station: its writes then
    // fail with EPIPE, and the log loses its lines, not the passes.
    std::signal(SIGPIPE, SIG_IGN);
    veltra::station::StationLog log(std::cerr, veltra::station::isJournalStream(STDERR_FILENO));
    std::string configPath;
    const char* stateDirectory = std::getenv("STATE_DIRECTORY");
    // systemd may give several folders, parted by colons: the first is ours.
    std::string stateFolder = stateDirectory ? std::string(stateDirectory).substr(0, std::string(stateDirectory).find(':')) : "";
    veltra::cli::CommandLine commandLine("veltra-station", stationHelp());
    commandLine.option("--config", configPath, "FILE", "the settings: station.ini", veltra::cli::notEmpty("not a file"));
    commandLine.option("--state", stateFolder, "DIR",
                       "the recordings (unless RECORD_PATH says otherwise) and the\n"
                       "outbox; default $STATE_DIRECTORY, else the current folder");
    if (const auto exit = commandLine.parse(argc, argv)) {
        return veltra::cli::answer(*exit, "veltra-station");
    }
    // Checked here rather than by the parser, which would name it before an unknown option.
    if (configPath.empty()) {
        std::cerr << commandLine.refuse("--config FILE is needed").text;
        return 2;
    }

    const veltra::station::StationSetupRead read = veltra::station::readStationSetup(configPath, stateFolder);
    if (!read.problems.empty()) {
        for (const std::string& problem : read.problems)
            log.error(problem);
        log.error("veltra-station: not started: " + std::to_string(read.problems.size()) +
                  (read.problems.size() == 1 ? " setting" : " settings") + " to mend");
        return 2;
    }
    const veltra::station::ServiceNotifier notifier = veltra::station::ServiceNotifier::fromEnvironment();
    const veltra::station::StationEnd end = veltra::station::runStation(
        read.setup, veltra::textLocale(QLocale::system()), log, notifier, stopSignals.token());
    if (end == veltra::station::StationEnd::Failed)
        return 1;
    return stopSignals.signal() != 0 ? 128 + stopSignals.signal() : 0;
}
