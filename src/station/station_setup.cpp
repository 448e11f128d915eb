#include "station_setup.h"

#include "config/config_file.h"
#include "station_log.h"

#include <filesystem>

namespace veltra::station {

namespace fs = std::filesystem;

namespace {

// @p path as given, or taken from @p folder when it is relative.
std::string from(const fs::path& folder, const std::string& path)
{
    return fs::path(path).is_absolute() ? path : (folder / path).string();
}

// Why the recordings cannot go in @p folder; empty when they can, once it is
// made. Found now, not at the first pass, hours later.
std::string recordFolderProblem(const fs::path& folder)
{
    // The folder, or the nearest of its parents that is there.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        std::error_code error;
        const fs::file_status status = fs::status(at, error);
        if (status.type() == fs::file_type::not_found) {
            if (at == at.parent_path())
                break;
            continue;
        }
        if (error)
            return at.string() + ": " + error.message();
        if (status.type() != fs::file_type::directory)
            return at.string() + " is no folder";
        return {};
    }
    return {};
}

} // namespace

StationSetupRead readStationSetup(const std::string& configPath, const std::string& stateFolder)
{
    StationSetupRead read;
    StationSetup& setup = read.setup;
    setup.configPath = configPath;
    std::string problem;
    const std::optional<std::string> text = config::readConfigText(configPath, problem);
    if (!text) {
        read.problems.push_back("cannot read the settings: " + configPath + ": " +
                                (problem.empty() ? std::string("no such file") : problem));
        return read;
    }
    StationSettingsRead settings = readStationSettings(*text, configPath);
    read.problems = std::move(settings.problems);
    setup.settings = std::move(settings.settings);
    // "station.ini:12: KEY " of @p key's line, or "" when no line set it.
    auto lineOf = [&](const char* key) {
        const auto found = settings.lines.find(key);
        return found == settings.lines.end() ? std::string()
                                             : configPath + ":" + std::to_string(found->second) + ": " + key + " ";
    };

    const fs::path folder = fs::path(configPath).parent_path();
    const config::ConfigSettings& config = setup.settings.config;
    const fs::path state = stateFolder.empty() ? fs::path(".") : fs::path(stateFolder);
    setup.recordFolder = config.recordDir.empty() ? (state / "passes/").string() : from(folder, config.recordDir);
    setup.outboxPath = (state / "outbox.sqlite").string();
    setup.stateFolder = state.string();
    if (const std::string why = recordFolderProblem(fs::path(setup.recordFolder).parent_path()); !why.empty())
        read.problems.push_back(printableText(lineOf("RECORD_PATH") + why +
                                              "; give a folder, which is made when it is missing"));

    setup.limitsPath = from(folder, config.limitsPath.empty() ? "limits.ini" : config.limitsPath);
    std::error_code error;
    if (config.limitsPath.empty() && !fs::exists(setup.limitsPath, error))
        return read; // no limits: no alarms
    LimitsFile limits = readLimitsFile(setup.limitsPath);
    // The station does not start without the limits it was given: a file
    // "ignored" is named by the line that gave it, with what to do.
    const std::string ignored = setup.limitsPath + " ignored: ";
    for (const std::string& limitsProblem : limits.problems) {
        if (!limitsProblem.starts_with(ignored)) {
            read.problems.push_back(printableText(limitsProblem));
            continue;
        }
        const std::string why = setup.limitsPath + ": " + limitsProblem.substr(ignored.size());
        read.problems.push_back(printableText(
            lineOf("LIMITS") + why +
            (config.limitsPath.empty() ? "; mend it, or remove it to run without limits"
                                       : "; give a limits file, relative to the folder of " +
                                             fs::path(configPath).filename().string() +
                                             ", or remove LIMITS to run without limits")));
    }
    if (!limits.refused)
        setup.limits = std::move(limits.table);
    return read;
}

} // namespace veltra::station
