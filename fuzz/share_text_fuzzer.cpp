// Arbitrary station settings, frames and server answers (NUL-separated): an
// answer is shown as printable ASCII only, a shown URL keeps no secret, and a
// station that passes the checks gives a form that reads back to its values.

#include "require.h"

#include "decoder/time_frame.h"
#include "outbox/share_request.h"
#include "outbox/submit_settings.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string formDecoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%') {
            require(i + 2 < text.size());
            require(hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0);
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace veltra::share;
    std::array<std::string, 7> parts; // url, norad, callsign, lat, lon, frame, answer
    std::size_t part = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part + 1 < parts.size())
            ++part;
        else
            parts[part] += static_cast<char>(data[i]);
    }
    const std::string& answer = parts[6];

    for (const char c : escapedAnswer(answer))
        require(c >= 0x20 && c < 0x7F);

    // A shown query names its items; a value only of where points go, which
    // may also stand as a bare name.
    const std::string shown = shownUrl(parts[0]);
    const std::size_t query = shown.find('?');
    for (std::size_t start = query; start < shown.size();) {
        const std::size_t end = std::min(shown.find('&', start + 1), shown.size());
        const std::string_view item = std::string_view(shown).substr(start + 1, end - start - 1);
        const std::string_view name = item.substr(0, item.find('='));
        require(item == "..." || item.ends_with("=...") || name == "db" || name == "rp" || name == "org" ||
                name == "bucket" || name == "precision");
        start = end;
    }
    require(shown.find('#') == std::string::npos);
    // No user information in what is shown or stored, whatever the password holds.
    for (const std::string& url : {shown, destinationOf(parts[0])}) {
        const std::size_t host = url.find("://");
        if (host != std::string::npos)
            require(url.substr(host + 3, url.find_first_of("/?#", host + 3) - host - 3).find('@') ==
                    std::string::npos);
    }
    require(destinationOf(parts[0]).find_first_of("?#") == std::string::npos);

    // A position taken is sent as its absolute value and its hemisphere.
    if (const std::optional<double> degrees = degreesOf(parts[4], 180, 'E', 'W')) {
        const std::string sent = hemisphereForm(*degrees, 'E', 'W');
        require(sent.back() == (*degrees < 0 ? 'W' : 'E'));
        require(std::fabs(std::strtod(sent.c_str(), nullptr) - std::fabs(*degrees)) <= 1e-10);
    }

    const ShareStation station{parts[0], parts[1], parts[2], parts[3], parts[4]};
    if (!stationProblem(station).empty())
        return 0;
    const SharedFrame frame{{parts[5].begin(), parts[5].end()}, size * 1000003ULL};
    const std::string body = formBody(station, frame);
    std::vector<std::pair<std::string, std::string>> fields;
    for (std::size_t start = 0; start <= body.size();) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string_view field = std::string_view(body).substr(start, end - start);
        const std::size_t equals = field.find('=');
        require(equals != std::string_view::npos);
        fields.emplace_back(formDecoded(field.substr(0, equals)), formDecoded(field.substr(equals + 1)));
        start = end + 1;
    }
    require(fields.size() == 8);
    const std::array<std::pair<const char*, std::string>, 8> expected{{
        {"noradID", station.noradId},
        {"source", station.callsign},
        {"timestamp", veltra::isoUtcMilliseconds(frame.receivedMs)},
        {"frame", ""},
        {"locator", "longLat"},
        {"longitude", hemisphereForm(*degreesOf(station.longitude, 180, 'E', 'W'), 'E', 'W')},
        {"latitude", hemisphereForm(*degreesOf(station.latitude, 90, 'N', 'S'), 'N', 'S')},
        {"version", kSenderVersion},
    }};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        require(fields[i].first == expected[i].first);
        if (i != 3)
            require(fields[i].second == expected[i].second);
    }
    const std::string& hex = fields[3].second;
    require(hex.size() == frame.bytes.size() * 2);
    for (std::size_t i = 0; i < frame.bytes.size(); ++i)
        require(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]) == frame.bytes[i]);
    return 0;
}
