#include "station_setup.h"

#include "config/config_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace veltra::station {

namespace fs = std::filesystem;

namespace {

// The text of @p path, or why it cannot be had.
std::optional<std::string> readSmallFile(const std::string& path, std::string& problem)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        problem = path + ": " + (error ? error.message() : fs::exists(path) ? "not a regular file" : "no such file");
        return std::nullopt;
    }
    if (fs::file_size(path, error) > settings::kMaxConfigSize) {
        problem = path + ": larger than " + std::to_string(settings::kMaxConfigSize / 1024) + " KB";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        problem = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return text;
}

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
    const std::optional<std::string> text = readSmallFile(configPath, problem);
    if (!text) {
        read.problems.push_back("cannot read the settings: " + problem);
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
