/*
 * Turns a frame and its station into the body of a POST, sorts the server's HTTP status into a
 * verdict, escapes answers for display and digests a frame's bytes. formBody() passes the
 * settings, time and version through formEncoded(), while the frame's hex goes in bare because its
 * digits need no escaping. The functions share no changing state, only one table of upper-case
 * digits.
 */
#include "share_request.h"

namespace veltra::share {

#ifndef VELTRA_VERSION
// The build may define this, as a quoted string since it initialises a char pointer; otherwise
// requests carry "version=0".
#define VELTRA_VERSION "0"
#endif
const char* const kSenderVersion = VELTRA_VERSION;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, std::uint8_t byte)
{
    // High half first, and two digits even for small bytes: 0x0A gives "0A".
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

} // namespace

std::string formEncoded(std::string_view text)
{
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Spelled-out ASCII ranges keep the locale out of it. A UTF-8 character takes one %XX per
        // byte: "é" becomes "%C3%A9".
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded += c;
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            appendHexByte(encoded, byte);
        }
    }
    return encoded;
}

std::string formBody(const ShareStation& station, const SharedFrame& frame)
{
    std::string hex;
    hex.reserve(frame.bytes.size() * 2);
    for (const std::uint8_t byte : frame.bytes)
        appendHexByte(hex, byte);
    // Servers that follow the convention to the letter refuse a signed position.
    auto position = [](const std::string& given, double limit, char positive, char negative) {
        // With E and W, "-11.575" becomes "11.57500W"; text that is no valid position is sent as
        // given.
        const std::optional<double> degrees = degreesOf(given, limit, positive, negative);
        return degrees ? hemisphereForm(*degrees, positive, negative) : given;
    };
    return "noradID=" + formEncoded(station.noradId) + "&source=" + formEncoded(station.callsign) +
           "&timestamp=" + formEncoded(isoUtcMilliseconds(frame.receivedMs)) + "&frame=" + hex +
           "&locator=longLat&longitude=" + formEncoded(position(station.longitude, 180, 'E', 'W')) +
           "&latitude=" + formEncoded(position(station.latitude, 90, 'N', 'S')) +
           "&version=" + formEncoded(kSenderVersion);
}

Verdict verdictOf(long httpStatus)
{
    if (httpStatus >= 200 && httpStatus <= 299)
        return Verdict::Accepted;
    // 408 and 429 say "not now": the same frame is welcome later.
    if (httpStatus == 0 || httpStatus >= 500 || httpStatus == 408 || httpStatus == 429)
        return Verdict::Retry;
    // Redirects end here as well as the other 4xx answers: neither 302 nor 404 is retried.
    return Verdict::Refused;
}

std::string escapedAnswer(std::string_view answer)
{
    std::string shown;
    shown.reserve(answer.size());
    for (const char c : answer) {
        const auto byte = static_cast<unsigned char>(c);
        // Doubling keeps the result unambiguous: a line feed shows as \x0A, those four characters
        // typed out as \\x0A.
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            shown += "\\x";
            appendHexByte(shown, byte);
        }
    }
    return shown;
}

std::uint64_t frameDigest(std::span<const std::uint8_t> bytes)
{
    // FNV-1a, then a finaliser that spreads every bit over the whole word.
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001B3ULL;
    }
    // The length goes in before the mixing. Each later step is one-to-one, so the finaliser itself
    // never makes two different hashes equal.
    hash ^= bytes.size();
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    hash ^= hash >> 33;
    return hash;
}

std::string shortDigest(std::span<const std::uint8_t> bytes)
{
    // The upper 32 bits, highest digit first, leading zeros kept.
    const std::uint64_t digest = frameDigest(bytes);
    std::string text;
    for (int shift = 60; shift >= 32; shift -= 4)
        text += kHexDigits[(digest >> shift) & 0x0F];
    return text;
}

} // namespace veltra::share
