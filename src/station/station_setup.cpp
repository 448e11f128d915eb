#include "station_setup.h"

#include "config/config_file.h"

#include <filesystem>

namespace veltra::station {

namespace fs = std::filesystem;

namespace {

// @p path as given, or taken from @p folder when it is relative.
std::string from(const fs::path& folder, const std::string& path)
{
    return fs::path(path).is_absolute() ? path : (folder / path).string();
}

} // namespace

StationSetupRead readStationSetup(const std::string& configPath, const std::string& stateFolder)
{
    StationSetupRead read;
    StationSetup& setup = read.setup;
    setup.configPath = configPath;
    std::string problem;
    const std::optional<std::string> text = settings::readConfigText(configPath, problem);
    if (!text) {
        read.problems.push_back("cannot read the settings: " + configPath + ": " +
                                (problem.empty() ? std::string("no such file") : problem));
        return read;
    }
    StationSettingsRead settings = readStationSettings(*text, configPath);
    read.problems = std::move(settings.problems);
    setup.settings = std::move(settings.settings);

    const fs::path folder = fs::path(configPath).parent_path();
    const settings::ConfigSettings& config = setup.settings.config;
    const fs::path state = stateFolder.empty() ? fs::path(".") : fs::path(stateFolder);
    setup.recordFolder = config.recordDir.empty() ? (state / "passes/").string() : from(folder, config.recordDir);
    setup.outboxPath = (state / "outbox.sqlite").string();
    setup.stateFolder = state.string();

    setup.limitsPath = from(folder, config.limitsPath.empty() ? "limits.ini" : config.limitsPath);
    std::error_code error;
    if (config.limitsPath.empty() && !fs::exists(setup.limitsPath, error))
        return read; // no limits: no alarms
    LimitsFile limits = readLimitsFile(setup.limitsPath);
    read.problems.insert(read.problems.end(), limits.problems.begin(), limits.problems.end());
    if (!limits.refused)
        setup.limits = std::move(limits.table);
    return read;
}

} // namespace veltra::station
