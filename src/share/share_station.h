#pragma once

// Who shares frames, and where to: the station's settings, checked before
// anything is queued or sent.

#include <string>
#include <string_view>

namespace veltra::share {

/// The settings of a sharing station, as the user wrote them.
struct ShareStation {
    std::string url;       ///< the submit URL, http or https
    std::string noradId;   ///< the satellite's catalogue number
    std::string callsign;  ///< the station's callsign
    std::string latitude;  ///< decimal degrees, North positive
    std::string longitude; ///< decimal degrees, East positive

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

/// Empty when @p station can share; else its first fault, named as @p names
/// name it: "CALLSIGN missing", "LATITUDE must be a number from -90 to 90", ...
std::string stationProblem(const ShareStation& station, const StationKeyNames& names = kConfigKeyNames);

/// @p url without what may be secret in it (user, password, query, fragment):
/// the form in which a URL is shown or printed.
std::string shownUrl(std::string_view url);

} // namespace veltra::share
