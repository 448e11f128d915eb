/*
 * Judges the station's settings as raw text and returns the first fault as a message, changing and
 * storing nothing. A ParsedUrl lives for one call and hands out the parts of a URL: stationProblem
 * uses it to accept or refuse, destinationOf and shownUrl to rebuild the URL without user,
 * password, query values and fragment. degreesOf turns a coordinate into a signed number, and
 * hemisphereForm writes one as a size and a letter.
 */
#include "share_station.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace veltra::share {

namespace {

bool hasControlCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
        // and count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// A URL as libcurl takes it apart; only http and https are taken.
class ParsedUrl {
public:
    explicit ParsedUrl(std::string_view url) : m_url(curl_url())
    {
        const std::string text(url);
        // Without flags libcurl guesses no scheme, so "example.org/x" fails here. m_url is tested
        // first because curl_url() returns null when memory runs out.
        m_ok = m_url && curl_url_set(m_url.get(), CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
        const std::string scheme = part(CURLUPART_SCHEME);
        m_ok = m_ok && (scheme == "http" || scheme == "https") && !part(CURLUPART_HOST).empty();
    }
    bool ok() const { return m_ok; }
    /// The part, empty where the URL has none; @p flags as curl_url_get takes them.
    std::string part(CURLUPart which, unsigned flags = 0) const
    {
        char* text = nullptr;
        if (!m_url || curl_url_get(m_url.get(), which, &text, flags) != CURLUE_OK)
            return {};
        std::string value(text);
        // libcurl allocates the text for the caller, so it is copied and then released with
        // curl_free.
        curl_free(text);
        return value;
    }
    /// scheme://host[:port]/path: the port where the URL gives one, or always.
    std::string server(bool withDefaultPort) const
    {
        // Host names ignore case, so lowering the host gives one text for "Example.org" and
        // "example.org"; the path keeps its case.
        std::string host = part(CURLUPART_HOST);
        std::transform(host.begin(), host.end(), host.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::string port = part(CURLUPART_PORT, withDefaultPort ? CURLU_DEFAULT_PORT : 0);
        return part(CURLUPART_SCHEME) + "://" + host + (port.empty() ? "" : ":" + port) + part(CURLUPART_PATH);
    }

private:
    struct Free {
        void operator()(CURLU* url) const { curl_url_cleanup(url); }
    };
    std::unique_ptr<CURLU, Free> m_url;
    bool m_ok = false;
};

// @p prefix must be in lower case, since only @p text is lowered. The size test comes first
// because std::equal reads prefix.size() characters of the text.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char wanted, char given) { return std::tolower(static_cast<unsigned char>(given)) == wanted; });
}

// Characters, not bytes: a callsign may be written in UTF-8.
std::size_t characterCount(std::string_view text)
{
    // Bytes of the form 10xxxxxx continue a character and are skipped: "é" is C3 A9, of which only
    // C3 counts, giving 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool isCatalogueNumber(std::string_view text)
{
    // Nine digits at most keep the number within 32 bits; "000" is refused, leading zeros before
    // another digit are not.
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
    // All the settings are tested for presence before any content, so a missing longitude is
    // reported ahead of a malformed URL.
    for (const auto& [name, value] : given)
        if (value->empty())
            return std::string(name) + " missing";

    if (!startsWithNoCase(station.url, "http://") && !startsWithNoCase(station.url, "https://"))
        return std::string(names.url) + " must start with http:// or https://";
    // libcurl would take "https:///x" for the host "x".
    const std::size_t afterScheme = station.url.find("://") + 3;
    if (!ParsedUrl(station.url).ok() || station.url.find_first_of("/?#", afterScheme) == afterScheme)
        return std::string(names.url) + " is no valid URL";
    if (!isCatalogueNumber(station.noradId))
        return std::string(names.noradId) + " must be a catalogue number";
    if (hasControlCharacter(station.callsign))
        return std::string(names.callsign) + " holds a control character";
    if (characterCount(station.callsign) > kMaxCallsignLength)
        return std::string(names.callsign) + " is longer than " + std::to_string(kMaxCallsignLength) + " characters";
    // The test is whether a number was read, not its value: "0" passes.
    if (!degreesOf(station.latitude, 90, 'N', 'S'))
        return std::string(names.latitude) + " must be a number from -90 to 90, or 0 to 90 with N or S";
    if (!degreesOf(station.longitude, 180, 'E', 'W'))
        return std::string(names.longitude) + " must be a number from -180 to 180, or 0 to 180 with E or W";
    return {};
}

std::string destinationOf(std::string_view url)
{
    const ParsedUrl parsed(url);
    return parsed.ok() ? parsed.server(true) : std::string();
}

std::string shownUrl(std::string_view url)
{
    const ParsedUrl parsed(url);
    if (!parsed.ok())
        return "(no valid URL)";
    return parsed.server(false) + (parsed.part(CURLUPART_QUERY).empty() ? "" : "?...");
}

// @p positive and @p negative must be capitals, since the last character is raised before
// comparing. "52.5s" with 'N' and 'S' gives -52.5; "-52.5S" gives nothing.
std::optional<double> degreesOf(std::string_view text, double limit, char positive, char negative)
{
    double sign = 1;
    if (!text.empty() && (std::toupper(static_cast<unsigned char>(text.back())) == positive ||
                          std::toupper(static_cast<unsigned char>(text.back())) == negative)) {
        sign = std::toupper(static_cast<unsigned char>(text.back())) == negative ? -1 : 1;
        text.remove_suffix(1);
        if (text.empty() || text.front() == '-' || text.front() == '+')
            return std::nullopt; // a letter says the side: no sign beside it
    }
    double value = 0;
    // from_chars ignores the locale and takes neither a leading blank nor a "+". Comparing end
    // refuses leftovers such as "12 " from "12 N", and isfinite is needed because a NaN would pass
    // the limit test.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > limit)
        return std::nullopt;
    return sign * value;
}

std::string hemisphereForm(double degrees, char positive, char negative)
{
    const double size = std::fabs(degrees);
    char text[32];
    // Writes at least five decimals and adds more until the text reads back as the same double:
    // 52.5 gives "52.50000", 0.1234567 needs seven. Ten is the cap, so a value like 1/3 ends the
    // loop rounded.
    for (int decimals = 5;; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, size);
        if (decimals == 10 || std::strtod(text, nullptr) == size)
            break;
    }
    return std::string(text) + (degrees < 0 ? negative : positive);
}

} // namespace veltra::share
