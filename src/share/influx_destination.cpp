/*
 * Turns batches of stored frames into InfluxDB write requests and judges the answers by status.
 * influxProblem() is to pass the settings before an InfluxDestination is built from them; the
 * constructor then works out its URLs and key once, and request() decodes each frame and appends
 * its line to one shared body.
 */
#include "influx_destination.h"

#include "influx_line.h"

#include "decoder/telemetry_frame.h"

#include <algorithm>

namespace veltra::share {

namespace {

// The outbox keeps a frame without its command byte.
constexpr std::size_t kStoredPayloadOffset = kPayloadFirstPosition - 2;

} // namespace

std::string influxProblem(const InfluxSettings& settings, const InfluxKeyNames& names)
{
    if (influxWriteUrl(settings.url).empty())
        return std::string(names.url) + " is no valid http or https URL";
    if (settings.callsign.empty())
        return std::string(names.callsign) + " missing";
    // A backslash would escape the blank that ends the tag in line protocol.
    if (std::any_of(settings.callsign.begin(), settings.callsign.end(), [](char c) {
            // Without the cast, bytes of UTF-8 letters could be negative where char is signed, and
            // would pass for control characters.
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F || c == '\\';
        }))
        return std::string(names.callsign) + " holds a control character or a backslash";
    // The token goes into a header line, which a line break would end early.
    if (std::any_of(settings.token.begin(), settings.token.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return "the InfluxDB token holds a control character";
    return {};
}

// Members are set in the order of their declaration, so m_settings is filled before the URLs are
// taken from it. The key comes from the shown URL, so a new token leaves it unchanged.
InfluxDestination::InfluxDestination(InfluxSettings settings)
    : m_settings(std::move(settings)), m_writeUrl(influxWriteUrl(m_settings.url)),
      m_shownUrl(influxWriteUrl(m_settings.url, false)), m_key("influx " + m_shownUrl)
{
}

void InfluxDestination::request(std::span<const WaitingFrame> frames, HttpRequest& request) const
{
    request.url = m_writeUrl;
    request.headers = {"Content-Type: text/plain; charset=utf-8"};
    if (!m_settings.token.empty())
        request.headers.push_back("Authorization: Token " + m_settings.token);
    request.gzip = true;
    // The request may still hold an earlier batch, and appendInfluxLine() only appends.
    request.body.clear();
    FieldValues values{};
    NoValueFlags noValue;
    for (const WaitingFrame& waiting : frames) {
        const std::vector<std::uint8_t>& bytes = waiting.frame.bytes;
        // Checked before the view is made, which would otherwise reach past the end of a short
        // frame.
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
    if (httpStatus == 413)
        return BatchVerdict::TooLarge;
    // A partial write or a field-type conflict: the same points would fail again.
    if (httpStatus == 400)
        return BatchVerdict::Refused;
    if (httpStatus == 401 || httpStatus == 403)
        return BatchVerdict::Halt;
    // Also takes in status 0, when no answer came, and server errors such as 503.
    return BatchVerdict::Retry;
}

} // namespace veltra::share
