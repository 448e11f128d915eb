#pragma once

// Who shares frames, and where to: the station's settings, checked before
// anything is queued or sent.

#include "sharing/shown_url.h"

#include <optional>
#include <string>
#include <string_view>

namespace veltra::share {

/// The settings of a sharing station, as the user wrote them.
struct ShareStation {
    std::string url;       ///< the submit URL, http or https
    std::string noradId;   ///< the satellite's catalogue number
    std::string callsign;  ///< the station's callsign
    std::string latitude;  ///< decimal degrees, North positive, or with N or S: "48.137", "33.9S"
    std::string longitude; ///< decimal degrees, East positive, or with E or W: "-11.575", "11.575W"

    bool operator==(const ShareStation&) const = default;
};

/// How the settings are named where the user gives them.
struct StationKeyNames {
    const char* url;
    const char* noradId;
    const char* callsign;
    const char* latitude;
    const char* longitude;
};
inline constexpr StationKeyNames kConfigKeyNames{"SHARE_URL", "NORAD_ID", "CALLSIGN", "LATITUDE", "LONGITUDE"};
inline constexpr StationKeyNames kOptionNames{"--share-url", "--norad", "--callsign", "--lat", "--lon"};

/// The longest callsign that the community's database stores.
inline constexpr std::size_t kMaxCallsignLength = 45;

/// Empty when @p station can share; else its first fault, named as @p names
/// name it: "CALLSIGN missing", "LATITUDE must be a number from -90 to 90", ...
std::string stationProblem(const ShareStation& station, const StationKeyNames& names = kConfigKeyNames);

/// @p text in degrees: a signed decimal ("-11.5") or one with a hemisphere
/// letter ("11.5W"), @p positive for the positive side; nothing when it is no
/// such number up to @p limit.
std::optional<double> degreesOf(std::string_view text, double limit, char positive, char negative);

/// @p degrees as sharing sends a position: the absolute value with a decimal
/// point and 5 to 10 decimals, then the hemisphere letter: "11.57500W".
std::string hemisphereForm(double degrees, char positive, char negative);

} // namespace veltra::share
