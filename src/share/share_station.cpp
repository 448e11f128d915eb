#include "share_station.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace veltra::share {

namespace {

bool hasControlCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char wanted, char given) { return std::tolower(static_cast<unsigned char>(given)) == wanted; });
}

// The length of "http://" or "https://" at the start of @p url, or 0.
std::size_t schemeLength(std::string_view url)
{
    for (std::string_view scheme : {"http://", "https://"})
        if (startsWithNoCase(url, scheme))
            return scheme.size();
    return 0;
}

bool isDegrees(std::string_view text, double limit)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value) && value >= -limit &&
           value <= limit;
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

    const std::size_t scheme = schemeLength(station.url);
    if (scheme == 0)
        return std::string(names.url) + " must start with http:// or https://";
    const char afterScheme = scheme < station.url.size() ? station.url[scheme] : '/';
    if (afterScheme == '/' || afterScheme == '?' || afterScheme == '#' ||
        station.url.find_first_of(" \t") != std::string::npos || hasControlCharacter(station.url))
        return std::string(names.url) + " is no valid URL";
    if (!isCatalogueNumber(station.noradId))
        return std::string(names.noradId) + " must be a catalogue number";
    if (hasControlCharacter(station.callsign))
        return std::string(names.callsign) + " holds a control character";
    if (!isDegrees(station.latitude, 90))
        return std::string(names.latitude) + " must be a number from -90 to 90";
    if (!isDegrees(station.longitude, 180))
        return std::string(names.longitude) + " must be a number from -180 to 180";
    return {};
}

std::string shownUrl(std::string_view url)
{
    const std::size_t scheme = schemeLength(url);
    const std::string_view rest = url.substr(scheme);
    std::string_view authorityAndPath = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t pathStart = std::min(authorityAndPath.find('/'), authorityAndPath.size());
    const std::string_view authority = authorityAndPath.substr(0, pathStart);
    const std::size_t at = authority.rfind('@');
    const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    std::string shown(url.substr(0, scheme));
    shown.append(host).append(authorityAndPath.substr(pathStart));
    if (authorityAndPath.size() < rest.size())
        shown += "?...";
    return shown;
}

} // namespace veltra::share
