/*
 * Builds each JSON object by appending to one string, keys and punctuation written in place. The
 * public functions leave times, numbers and free text to the append helpers, which add only the
 * value, so the caller must have written the key and colon first. An absent time or number becomes
 * null there, which keeps the object parseable. No state is kept between calls.
 */
#include "mqtt_messages.h"

#include "sharing/exact_number.h"
#include "sharing/field_names.h"

#include "decoder/field_table.h"
#include "decoder/time_frame.h"

#include <cmath>

namespace veltra::share {

namespace {

void appendTime(std::string& out, std::optional<std::uint64_t> milliseconds)
{
    if (milliseconds)
        out += '"' + isoUtcMilliseconds(*milliseconds) + '"';
    else
        out += "null";
}

void appendValue(std::string& out, std::optional<double> value)
{
    // JSON has no NaN or infinity, so such a value becomes null as well.
    if (value && std::isfinite(*value))
        appendExactNumber(out, *value);
    else
        out += "null";
}

// Captions hold no quote, backslash or control character; the escape is for
// what a future caption might hold.
void appendString(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative,
            // and be escaped as control characters instead of copied.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

} // namespace

std::string telemetryMessage(std::uint64_t record, std::optional<std::uint64_t> receivedMs, const FieldValues& values,
                             const NoValueFlags& noValue, const LimitTable* limits)
{
    std::string out = "{\"time\":";
    appendTime(out, receivedMs);
    out += ",\"record\":" + std::to_string(record);
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        out += ",\"";
        // Names go in unescaped, here and under levels, so a quote or backslash in one would break
        // the object.
        out += fieldName(field);
        out += "\":";
        appendValue(out, noValue[field] ? std::nullopt : std::optional(values[field]));
    }
    if (limits) {
        out += ",\"levels\":{";
        // Fields without limits are skipped, so the comma depends on what was written, not on the
        // index. With no limited field the object stays empty.
        bool first = true;
        for (std::size_t field = 0; field < kFieldCount; ++field) {
            if (!limits->limits(field))
                continue;
            out += first ? "\"" : ",\"";
            first = false;
            out += fieldName(field);
            out += "\":\"";
            out += limitLevelText(limits->judge(field, values[field], noValue[field]).level);
            out += '"';
        }
        out += '}';
    }
    out += '}';
    return out;
}

std::string alarmMessage(std::uint64_t record, std::optional<std::uint64_t> receivedMs, std::size_t field,
                         std::optional<double> value, LimitLevel level, LimitSide bound)
{
    std::string out = "{\"record\":" + std::to_string(record) + ",\"time\":";
    appendTime(out, receivedMs);
    out += ",\"field\":";
    appendString(out, fieldDescriptor(field).caption);
    out += ",\"value\":";
    appendValue(out, value);
    out += ",\"level\":\"";
    out += limitLevelText(level);
    out += "\",\"bound\":";
    if (value && bound != LimitSide::None)
        out += '"' + std::string(limitSideText(bound)) + '"';
    else
        out += "null";
    out += '}';
    return out;
}

std::string statusMessage(std::string_view state, std::string_view link, std::optional<std::uint64_t> lastFrameMs)
{
    std::string out = "{\"state\":";
    appendString(out, state);
    // Without a link the last frame's time is left out too, even if given: "offline" alone yields
    // {"state":"offline"}.
    if (!link.empty()) {
        out += ",\"link\":";
        appendString(out, link);
        out += ",\"last_frame\":";
        appendTime(out, lastFrameMs);
    }
    out += '}';
    return out;
}

} // namespace veltra::share
