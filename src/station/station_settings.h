#pragma once

// station.ini: the settings of an unattended station, read strictly. It takes
// the keys of conf.ini and the station's own; every line that will not do is
// named with its line and key before anything starts.

#include "config/config_file.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::station {

struct StationSettings {
    config::ConfigSettings config;                 ///< the keys that conf.ini has too
    std::chrono::seconds passGap{10 * 60};           ///< PASS_GAP: silence that ends a pass
    std::optional<unsigned> keepDays;                ///< KEEP_DAYS: none keeps every recording
    std::optional<std::uint16_t> metricsPort;        ///< METRICS_PORT: none serves no metrics
    std::string metricsAddress = "127.0.0.1";        ///< METRICS_ADDRESS
};

struct StationSettingsRead {
    StationSettings settings;
    /// "station.ini:12: PASS_GAP must be seconds (600), or minutes or hours (10m, 1h)";
    /// empty when every setting will do.
    std::vector<std::string> problems;
    /// The line where each key (in upper case) was set last.
    std::map<std::string, std::size_t> lines;
};

/// Reads the lines of @p text, named @p name in the problems. Keys and YES
/// are taken without regard to case, later lines win, "#" starts a comment
/// line, as in conf.ini; unlike conf.ini, an unknown key, a line that is no
/// "key = value" and a value that will not do are problems.
StationSettingsRead readStationSettings(std::string_view text, const std::string& name);

} // namespace veltra::station
