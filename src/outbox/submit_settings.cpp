/*
 * Checks the settings a user wrote and converts coordinates between text and degrees.
 * stationProblem() returns at the first fault, named by the caller's key names, and an empty
 * string when it finds none. Its later checks build on the earlier ones: the values are present
 * and the URL has its scheme before anything is parsed. degreesOf() reads a coordinate into a
 * signed number, and hemisphereForm() writes such a number with a letter.
 */
#include "submit_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace veltra::share {

namespace {

bool hasControlCharacter(std::string_view text)
{
    // The cast matters for UTF-8: as a signed char a byte of 0x80 or more would be negative and so
    // below 0x20.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    // Only the given text is lowered, so prefix has to be in lower case. The size test comes first
    // because std::equal reads prefix.size() characters of text.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char wanted, char given) { return std::tolower(static_cast<unsigned char>(given)) == wanted; });
}

// Characters, not bytes: a callsign may be written in UTF-8.
std::size_t characterCount(std::string_view text)
{
    // Continuation bytes, 10xxxxxx in binary, are left out: "Ö" is the two bytes C3 96 and counts
    // once.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool isCatalogueNumber(std::string_view text)
{
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string_view::npos &&
           text.find_first_not_of('0') != std::string_view::npos;
}

} // namespace

std::string stationProblem(const ShareStation& station, const StationKeyNames& names)
{
    const std::pair<const char*, const std::string*> given[] = {
        {names.url, &station.url},           {names.noradId, &station.noradId},
        {names.callsign, &station.callsign}, {names.latitude, &station.latitude},
        {names.longitude, &station.longitude},
    };
    for (const auto& [name, value] : given)
        if (value->empty())
            return std::string(name) + " missing";

    if (!startsWithNoCase(station.url, "http://") && !startsWithNoCase(station.url, "https://"))
        return std::string(names.url) + " must start with http:// or https://";
    if (std::string problem = userInfoProblem(station.url, names.url); !problem.empty())
        return problem;
    // libcurl would take "https:///x" for the host "x".
    const std::size_t afterScheme = station.url.find("://") + 3;
    if (destinationOf(station.url).empty() || station.url.find_first_of("/?#", afterScheme) == afterScheme)
        return std::string(names.url) + " is no valid URL";
    if (!isCatalogueNumber(station.noradId))
        return std::string(names.noradId) + " must be a catalogue number";
    if (hasControlCharacter(station.callsign))
        return std::string(names.callsign) + " holds a control character";
    if (characterCount(station.callsign) > kMaxCallsignLength)
        return std::string(names.callsign) + " is longer than " + std::to_string(kMaxCallsignLength) + " characters";
    if (!degreesOf(station.latitude, 90, 'N', 'S'))
        return std::string(names.latitude) + " must be a number from -90 to 90, or 0 to 90 with N or S";
    if (!degreesOf(station.longitude, 180, 'E', 'W'))
        return std::string(names.longitude) + " must be a number from -180 to 180, or 0 to 180 with E or W";
    return {};
}

std::optional<double> degreesOf(std::string_view text, double limit, char positive, char negative)
{
    double sign = 1;
    if (!text.empty() && (std::toupper(static_cast<unsigned char>(text.back())) == positive ||
                          std::toupper(static_cast<unsigned char>(text.back())) == negative)) {
        // "33.9S" gives sign -1 and leaves "33.9", so the result is -33.9; "-33.9S" is refused
        // below.
        sign = std::toupper(static_cast<unsigned char>(text.back())) == negative ? -1 : 1;
        text.remove_suffix(1);
        if (text.empty() || text.front() == '-' || text.front() == '+')
            return std::nullopt; // a letter says the side: no sign beside it
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use: "12abc" leaves end at the "a" and is
    // refused. It also reads "inf" and "nan", which isfinite() turns away.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > limit)
        return std::nullopt;
    return sign * value;
}

std::string hemisphereForm(double degrees, char positive, char negative)
{
    const double size = std::fabs(degrees);
    char text[32];
    // Adds decimals until the text reads back as the same double, 10 at most: 11.575 stops at 5 as
    // "11.57500", 48.1371234 at 7.
    for (int decimals = 5;; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, size);
        if (decimals == 10 || std::strtod(text, nullptr) == size)
            break;
    }
    return std::string(text) + (degrees < 0 ? negative : positive);
}

} // namespace veltra::share
