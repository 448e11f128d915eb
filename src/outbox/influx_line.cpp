#include "influx_line.h"

#include "sharing/exact_number.h"
#include "sharing/field_names.h"
#include "share_request.h"
#include "sharing/shown_url.h"

#include "decoder/little_endian.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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

} // namespace

std::uint32_t pointNanoseconds(PayloadView record)
{
    constexpr FieldDescriptor kClock = fieldDescriptor(fieldIndex("RTC Unix Time"));
    static_assert(kClock.reader == Reader::UInt32);
    // The clock as read, whatever the decoder makes of it: a value past 2^31
    // tells records apart as well as any.
    const std::uint32_t clock = loadUInt32(record.data() + (kClock.position - kPayloadFirstPosition));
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
    char separator = ' ';
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        if (noValue[field] || !std::isfinite(values[field]))
            continue;
        out += separator;
        separator = ',';
        out += fieldName(field);
        out += '=';
        // An integral value without a point still is a float to InfluxDB ("8", not "8i").
        appendExactNumber(out, values[field]);
    }
    const std::uint64_t time = receivedMs * 1'000'000 + std::min(nanoseconds, kMaxPointNanoseconds);
    out += ' ';
    const auto [end, error] = std::to_chars(number, number + sizeof number, time);
    out.append(number, end);
    out += '\n';
}

std::string influxWriteUrl(std::string_view url)
{
    // Every other parameter (db, rp, org, bucket, consistency) stays as it
    // was; the credentials go in the request's header instead.
    return urlWithoutUserInfo(
        url,
        [](std::string_view item) {
            const std::string_view key = item.substr(0, item.find('='));
            return key != "precision" && !isSecretQueryKey(key);
        },
        "precision=ns");
}

std::string influxKeyUrl(std::string_view url)
{
    return urlWithoutUserInfo(
        url,
        [](std::string_view item) {
            return item.starts_with("db=") || item.starts_with("rp=") || item.starts_with("org=") ||
                   item.starts_with("bucket=");
        },
        "precision=ns");
}

} // namespace veltra::share
