/*
 * Checks the settings for an InfluxDB server, then turns batches of stored frames into
 * gzip-encoded line protocol writes. The write URL, key and authorization header are worked out
 * once at construction, so a request only adds one record per frame to the body. The status of the
 * answer then decides whether the sender marks the batch sent, splits it, sets it aside, tries
 * again or stops.
 */
#include "influx_destination.h"

#include "influx_line.h"
#include "sharing/shown_url.h"

#include "decoder/telemetry_frame.h"

#include <algorithm>

namespace veltra::share {

namespace {

// The outbox keeps a frame without its command byte.
constexpr std::size_t kStoredPayloadOffset = kPayloadFirstPosition - 2;

std::string base64(std::string_view bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = 0;
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // A group of count bytes gives count + 1 digits, then padding: "M" alone makes the group
        // 0x4D0000, whose top sextets 19 and 16 give "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= count ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

// The token of the settings, else the URL's.
std::string tokenOf(const InfluxSettings& settings, const UrlCredentials& credentials)
{
    return settings.token.empty() ? credentials.token : settings.token;
}

// InfluxDB 1.x takes a user and password by basic authentication as it takes
// them in the query (u, p); a token (2.x, 3.x) goes as "Token".
std::string authorizationOf(const InfluxSettings& settings)
{
    // A URL whose credentials cannot be read counts as having none, so no header comes of it.
    const UrlCredentials credentials = credentialsOf(settings.url).value_or(UrlCredentials{});
    if (const std::string token = tokenOf(settings, credentials); !token.empty())
        return "Authorization: Token " + token;
    if (credentials.hasLogin())
        return "Authorization: Basic " + base64(credentials.user + ":" + credentials.password);
    return {};
}

} // namespace

std::string influxProblem(const InfluxSettings& settings, const InfluxKeyNames& names)
{
    if (std::string problem = userInfoProblem(settings.url, names.url); !problem.empty())
        return problem;
    if (influxWriteUrl(settings.url).empty())
        return std::string(names.url) + " is no valid http or https URL";
    // Dereferenced without a test: the checks above must already have returned for a URL that
    // credentialsOf() cannot read.
    const UrlCredentials credentials = *credentialsOf(settings.url);
    const std::string token = tokenOf(settings, credentials);
    if (!token.empty() && credentials.hasLogin())
        return std::string(names.url) + " holds a user or password and " + names.token +
               " a token: give one of them";
    if (settings.callsign.empty())
        return std::string(names.callsign) + " missing";
    // A backslash would escape the blank that ends the tag in line protocol.
    if (std::any_of(settings.callsign.begin(), settings.callsign.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F || c == '\\';
        }))
        return std::string(names.callsign) + " holds a control character or a backslash";
    // The token goes into a header line as it is, where a line break would end the header early.
    if (std::any_of(token.begin(), token.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return "the InfluxDB token holds a control character";
    return {};
}

// The later initializers read m_settings and m_writeUrl, so both must be declared before the
// members derived from them.
InfluxDestination::InfluxDestination(InfluxSettings settings)
    : m_settings(std::move(settings)), m_writeUrl(influxWriteUrl(m_settings.url)),
      m_shownUrl(shownUrl(m_writeUrl)), m_key("influx " + influxKeyUrl(m_settings.url)),
      m_authorization(authorizationOf(m_settings))
{
}

void InfluxDestination::request(std::span<const WaitingFrame> frames, HttpRequest& request) const
{
    request.url = m_writeUrl;
    request.headers = {"Content-Type: text/plain; charset=utf-8"};
    if (!m_authorization.empty())
        request.headers.push_back(m_authorization);
    request.gzip = true;
    // The sender reuses one request for all its batches, so the last batch's lines must go before
    // new ones are appended.
    request.body.clear();
    FieldValues values{};
    NoValueFlags noValue;
    for (const WaitingFrame& waiting : frames) {
        const std::vector<std::uint8_t>& bytes = waiting.frame.bytes;
        // When every frame is this short the body stays empty, and the sender marks the batch sent
        // without posting it.
        if (bytes.size() < kStoredPayloadOffset + kPayloadSize)
            continue; // no record in it: nothing to write
        const PayloadView record(bytes.data() + kStoredPayloadOffset, kPayloadSize);
        decodePayload(record, values, noValue);
        appendInfluxLine(request.body, values, noValue, m_settings.callsign, waiting.frame.receivedMs,
                         pointNanoseconds(record));
    }
}

BatchVerdict InfluxDestination::verdict(long httpStatus) const
{
    if (httpStatus >= 200 && httpStatus <= 299)
        return BatchVerdict::Accepted;
    // The sender halves its batch limit and takes the frames again, 100 becoming 50; a single
    // frame is retried after a pause instead.
    if (httpStatus == 413)
        return BatchVerdict::TooLarge;
    // A partial write or a field-type conflict: the same points would fail again.
    if (httpStatus == 400)
        return BatchVerdict::Refused;
    // Ends the run with the frames still waiting, as other frames would meet the same refusal.
    if (httpStatus == 401 || httpStatus == 403)
        return BatchVerdict::Halt;
    // Status 0, when no answer came, ends here too, like 404 or 503: the frames stay queued while
    // the sender backs off.
    return BatchVerdict::Retry;
}

} // namespace veltra::share
