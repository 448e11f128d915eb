/*
 * Writes decoded records as InfluxDB line protocol and prepares the URL they are posted to. The
 * two halves depend on each other: appendInfluxLine() writes times in nanoseconds, and
 * influxWriteUrl() sets the precision that makes the server read them so. pointNanoseconds()
 * supplies the part below the millisecond, which keeps records with one reception time apart.
 */
#include "influx_line.h"

#include "exact_number.h"
#include "field_names.h"
#include "share_request.h"

#include "decoder/little_endian.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace veltra::share {

namespace {

// A tag value escapes what would end it: ",", "=" and " ".
void appendTagValue(std::string& out, std::string_view value)
{
    for (const char c : value) {
        if (c == ',' || c == '=' || c == ' ')
            out += '\\';
        out += c;
    }
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

} // namespace

std::uint32_t pointNanoseconds(PayloadView record)
{
    constexpr FieldDescriptor kClock = fieldDescriptor(fieldIndex("RTC Unix Time"));
    // Stops the build if the field changes its type, as the four bytes are read directly below.
    static_assert(kClock.reader == Reader::UInt32);
    // The clock as read, whatever the decoder makes of it: a value past 2^31
    // tells records apart as well as any.
    const std::uint32_t clock = loadUInt32(record.data() + (kClock.position - kPayloadFirstPosition));
    // A clock of 1700000123 gives 123000, and a digest ending in 045 makes it 123045. The largest
    // result, 999999, stays below a millisecond. The same record gives the same number each time,
    // so sending it again with its reception time rewrites its point and adds none.
    return clock % 1000 * 1000 + static_cast<std::uint32_t>(frameDigest(record) % 1000);
}

void appendInfluxLine(std::string& out, const FieldValues& values, const NoValueFlags& noValue,
                      std::string_view station, std::uint64_t receivedMs, std::uint32_t nanoseconds)
{
    out += kInfluxMeasurement;
    if (!station.empty()) {
        out += ",station=";
        appendTagValue(out, station);
    }
    char number[32];
    // A blank parts the tags from the first field written, commas the fields after it, whichever
    // fields are left out.
    char separator = ' ';
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        // Line protocol has no way to write NaN or infinity.
        if (noValue[field] || !std::isfinite(values[field]))
            continue;
        out += separator;
        separator = ',';
        out += fieldName(field);
        out += '=';
        // An integral value without a point still is a float to InfluxDB ("8", not "8i").
        appendExactNumber(out, values[field]);
    }
    // 1700000000123 ms and 45 ns make 1700000000123000045.
    const std::uint64_t time = receivedMs * 1'000'000 + std::min(nanoseconds, kMaxPointNanoseconds);
    out += ' ';
    const auto [end, error] = std::to_chars(number, number + sizeof number, time);
    out.append(number, end);
    out += '\n';
}

std::string influxWriteUrl(std::string_view url, bool withCredentials)
{
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    // Without flags libcurl guesses no scheme, so a URL lacking one is rejected.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return {};
    auto part = [&](CURLUPart which) {
        char* text = nullptr;
        std::string value;
        if (curl_url_get(parsed.get(), which, &text, 0) == CURLUE_OK && text)
            value = text;
        // The text from curl_url_get() is the caller's to free.
        curl_free(text);
        return value;
    };
    const std::string scheme = part(CURLUPART_SCHEME);
    if ((scheme != "http" && scheme != "https") || part(CURLUPART_HOST).empty())
        return {};
    // Every other parameter (db, rp, u, p, org, bucket) stays as it was, or
    // only those that say where points go.
    auto isKept = [withCredentials](std::string_view item) {
        if (item.empty() || item.starts_with("precision=") || item == "precision")
            return false;
        if (withCredentials)
            return true;
        return item.starts_with("db=") || item.starts_with("rp=") || item.starts_with("org=") ||
               item.starts_with("bucket=");
    };
    const std::string query = part(CURLUPART_QUERY);
    std::string kept;
    for (std::size_t start = 0; start <= query.size();) {
        // The last item has no "&" after it: npos is cut to the query's size, and the next start
        // lies past the end of the loop.
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view item = std::string_view(query).substr(start, end - start);
        if (isKept(item)) {
            kept += item;
            kept += '&';
        }
        start = end + 1;
    }
    // "db=v&precision=s&u=x" becomes "db=v&u=x&precision=ns", or "db=v&precision=ns" without
    // credentials.
    kept += "precision=ns";
    if (curl_url_set(parsed.get(), CURLUPART_QUERY, kept.c_str(), 0) != CURLUE_OK)
        return {};
    return part(CURLUPART_URL);
}

} // namespace veltra::share
