// veltra-station: the live mode as a service, from station.ini alone.

#include "headless/stop_signals.h"
#include "locale/locale_text.h"
#include "station/station_run.h"

#include <QLocale>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: veltra-station --config FILE [--state DIR]\n"
    "Keeps a ground station running unattended: decodes what the KISS server of\n"
    "station.ini sends, records a file per pass, judges the records against the\n"
    "limits, shares the frames, and tells systemd how it is. Ends on SIGINT or SIGTERM.\n"
    "  --config FILE  the settings: station.ini\n"
    "  --state DIR    the recordings (unless RECORD_PATH says otherwise) and the\n"
    "                 outbox; default $STATE_DIRECTORY, else the current folder\n"
    "  --help         this text\n"
    "  --version      the program's version\n";

} // namespace

int main(int argc, char* argv[])
{
    std::string configPath;
    const char* stateDirectory = std::getenv("STATE_DIRECTORY");
    // systemd may give several folders, parted by colons: the first is ours.
    std::string stateFolder = stateDirectory ? std::string(stateDirectory).substr(0, std::string(stateDirectory).find(':')) : "";
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (argument == "--version") {
            std::cout << "veltra-station " VELTRA_VERSION "\n";
            return 0;
        }
        if ((argument == "--config" || argument == "--state") && hasValue) {
            (argument == "--config" ? configPath : stateFolder) = arguments[++i];
            continue;
        }
        std::cerr << "veltra-station: " << argument
                  << (argument == "--config" || argument == "--state" ? " needs a value" : ": unknown option") << '\n'
                  << kUsage;
        return 2;
    }
    if (configPath.empty()) {
        std::cerr << "veltra-station: --config FILE is needed\n" << kUsage;
        return 2;
    }

    const veltra::station::StationSetupRead read = veltra::station::readStationSetup(configPath, stateFolder);
    if (!read.problems.empty()) {
        for (const std::string& problem : read.problems)
            std::cerr << "<3>" << problem << '\n';
        std::cerr << "<3>veltra-station: not started: " << read.problems.size()
                  << (read.problems.size() == 1 ? " setting" : " settings") << " to mend\n";
        return 2;
    }
    const veltra::StopSignals stopSignals;
    const veltra::station::ServiceNotifier notifier = veltra::station::ServiceNotifier::fromEnvironment();
    veltra::station::StationLog log(std::cerr);
    const veltra::station::StationEnd end = veltra::station::runStation(
        read.setup, veltra::textLocale(QLocale::system()), log, notifier, stopSignals.token());
    if (end == veltra::station::StationEnd::Failed)
        return 1;
    return stopSignals.signal() != 0 ? 128 + stopSignals.signal() : 0;
}
