#pragma once

// Everything a station needs before it starts, read from station.ini and the
// limits file it names, with every problem named at once.

#include "limits/field_limits.h"
#include "station_settings.h"

#include <optional>
#include <string>
#include <vector>

namespace veltra::station {

struct StationSetup {
    StationSettings settings;
    std::string configPath;      ///< station.ini
    std::string recordFolder;    ///< RECORD_PATH, else "passes/" in the state folder; ends with "/"
    std::string outboxPath;      ///< "outbox.sqlite" in the state folder
    std::string stateFolder;     ///< --state, else the current folder: the outbox, the list of recordings
    std::optional<LimitTable> limits; ///< none without a limits file
    std::string limitsPath;      ///< where the limits came from
};

struct StationSetupRead {
    StationSetup setup;
    std::vector<std::string> problems; ///< empty when the station may start
};

/**
 * Reads @p configPath strictly, and the limits file: LIMITS, else limits.ini
 * beside station.ini when there is one. Relative paths in station.ini are
 * taken from its folder; the recordings and the outbox go in @p stateFolder.
 */
StationSetupRead readStationSetup(const std::string& configPath, const std::string& stateFolder);

} // namespace veltra::station
