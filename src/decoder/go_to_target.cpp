/*
 * Turns what a person typed into a record number, a UTC date and time or a time of day, and finds
 * the record it leads to. Parsing needs no records; findGoToRecord() parses first, then checks a
 * number against the record count or hands a time to findTime(). Times are whole milliseconds
 * since 1970, and the search walks the reception times block by block, in record order. Record
 * numbers start at 1, so an answer of 0 means no record and comes with a message.
 */
#include "go_to_target.h"

#include "record_times.h"
#include "time_frame.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace veltra {

namespace {

constexpr std::uint64_t kDay = 86'400'000;
/// Records whose times are estimated at a time while searching.
constexpr std::size_t kTimeBlock = 65536;
/// What a message quotes of the text typed at most.
constexpr std::size_t kQuoteLength = 40;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The count of digits from at on. A position past the end gives 0, so callers may probe before
// they have checked the length.
std::size_t digitsAt(std::string_view text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - at;
}

// The caller has already counted the digits; with widths of at most 4 the value cannot overflow.
unsigned numberAt(std::string_view text, std::size_t at, std::size_t width)
{
    unsigned value = 0;
    for (std::size_t i = at; i < at + width; ++i)
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    return value;
}

// The text typed as a message quotes it: cut short at a whole character, without control characters.
std::string quoted(std::string_view text)
{
    // When byte 40 continues a UTF-8 character, the cut moves back to that character's first byte:
    // a two-byte character at 39 and 40 is dropped whole, leaving 39 bytes.
    std::size_t cut = std::min(text.size(), kQuoteLength);
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    std::string out;
    // The cast keeps UTF-8 bytes, negative where char is signed, from counting as control
    // characters.
    for (const char c : text.substr(0, cut))
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    if (cut < text.size())
        out += "...";
    return out;
}

// A record number's digits as a message names it, without the leading zeros.
std::string recordText(std::string_view typed)
{
    std::string_view digits = trimmed(typed);
    if (!digits.empty() && digits.front() == '#')
        digits.remove_prefix(1);
    // The last digit stays even when it is zero, so "#000" is named "0".
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    return quoted(digits);
}

// A time of day and the length of time it stands for, which depends on how finely it was typed.
// The defaults are midnight and a whole day, as a date without a clock means.
struct Clock {
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    unsigned milliseconds = 0;
    std::uint64_t span = kDay;
};

// "h:mm", "h:mm:ss" or "h:mm:ss.f" to "h:mm:ss.fff", the whole of @p text.
std::optional<Clock> readClock(std::string_view text)
{
    Clock clock;
    const std::size_t hourWidth = digitsAt(text, 0);
    // The length is checked before the colon is read. Only the form is judged here: "25:61" passes
    // and is left to utcMilliseconds().
    if (hourWidth < 1 || hourWidth > 2 || text.size() < hourWidth + 3 || text[hourWidth] != ':' ||
        digitsAt(text, hourWidth + 1) != 2)
        return std::nullopt;
    clock.hour = numberAt(text, 0, hourWidth);
    clock.minute = numberAt(text, hourWidth + 1, 2);
    clock.span = 60'000;
    std::size_t at = hourWidth + 3;
    if (at < text.size()) {
        if (text[at] != ':' || digitsAt(text, at + 1) != 2)
            return std::nullopt;
        clock.second = numberAt(text, at + 1, 2);
        clock.span = 1000;
        at += 3;
    }
    // Decimals can follow only seconds, since "10:02.5" has already failed on the missing second
    // colon. They must also end the text.
    if (at < text.size()) {
        const std::size_t decimals = text[at] == '.' ? digitsAt(text, at + 1) : 0;
        if (decimals < 1 || decimals > 3 || at + 1 + decimals != text.size())
            return std::nullopt;
        clock.milliseconds = numberAt(text, at + 1, decimals);
        // Scales a fraction to milliseconds: ".5" is read as 5 and becomes 500, with a span of
        // 100.
        for (std::size_t i = decimals; i < 3; ++i)
            clock.milliseconds *= 10;
        clock.span = decimals == 1 ? 100 : decimals == 2 ? 10 : 1;
    }
    return clock;
}

// Milliseconds since 1970 of a date and time, when both exist: the checks of the reception time's own form.
std::optional<std::uint64_t> utcMilliseconds(unsigned year, unsigned month, unsigned day, const Clock& clock)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u UTC", year, month, day, clock.hour,
                  clock.minute, clock.second, clock.milliseconds);
    return parseUtcMilliseconds(text);
}

// Returns nothing in every case, so that a caller can set the message and leave in one statement;
// error may be null.
std::optional<GoToTarget> fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return std::nullopt;
}

// Digits alone, with or without "#", are a record number, so "2026" is record 2026 and not a year.
std::optional<GoToTarget> readRecordNumber(std::string_view text)
{
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.empty() || digitsAt(text, 0) != text.size())
        return std::nullopt;
    GoToTarget target;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
        // Stops at the largest value instead of wrapping round to a small number that might name a
        // real record. Once there, further digits leave it unchanged.
        target.record = target.record > (kMost - digit) / 10 ? kMost : target.record * 10 + digit;
    }
    return target;
}

std::string_view withoutZone(std::string_view text)
{
    auto endsWithUtc = [](std::string_view t) {
        if (t.size() < 3)
            return false;
        const std::string_view end = t.substr(t.size() - 3);
        // Setting bit 0x20 lowers an ASCII letter, so "utc" and "UTC" both match.
        return (end[0] | 0x20) == 'u' && (end[1] | 0x20) == 't' && (end[2] | 0x20) == 'c';
    };
    if (endsWithUtc(text))
        return trimmed(text.substr(0, text.size() - 3));
    if (!text.empty() && (text.back() | 0x20) == 'z') // "10:02Z" and "10:02 Z" alike, as "UTC" is
        return trimmed(text.substr(0, text.size() - 1));
    return text;
}

struct TimedRecord {
    std::size_t number = 0;
    std::int64_t milliseconds = 0;
};

// Rounds rather than truncates, so that 31.4999999 seconds still equals a typed 31.500.
std::int64_t millisecondsOf(double seconds)
{
    return std::llround(seconds * 1000.0);
}

// Calls @p visit(number, milliseconds) for each record from @p from on that has a reception time.
template <typename Visit> void forEachTimed(const RecordSnapshot& records, std::size_t from, Visit visit)
{
    std::vector<RecordTime> times;
    // Numbers start at 1 and include the last record. With 70000 records the blocks hold 65536 and
    // then 4464. A visit that returns false ends the walk, and later blocks are not estimated.
    for (std::size_t at = from; at <= records.recordCount(); at += times.size()) {
        times.resize(std::min(kTimeBlock, records.recordCount() - at + 1));
        recordTimes(records, at, times);
        // NaN marks a record without a reception time; it is passed over and does not end the
        // walk.
        for (std::size_t i = 0; i < times.size(); ++i)
            if (!std::isnan(times[i].seconds) && !visit(at + i, millisecondsOf(times[i].seconds)))
                return;
    }
}

// The first record with a reception time.
std::optional<TimedRecord> firstTimed(const RecordSnapshot& records)
{
    std::optional<TimedRecord> first;
    forEachTimed(records, 1, [&first](std::size_t number, std::int64_t time) {
        first = TimedRecord{number, time};
        return false;
    });
    return first;
}

// A second file of earlier passes, or a station clock set back, puts records
// out of time order: a time leads to the record received nearest after it,
// not to the first in the file that came later, and a time of day counts from
// the earliest reception, not from the first record's.
GoToAnswer findTime(const RecordSnapshot& records, const GoToTarget& target)
{
    const std::optional<TimedRecord> first = firstTimed(records);
    if (!first)
        return {0, "no record has a reception time to go by"};
    std::int64_t earliest = first->milliseconds;
    std::int64_t latest = first->milliseconds;
    // Needs every timed record, because neither end of the file need hold the earliest or latest
    // time. Starting at the first timed record skips nothing that has a time.
    forEachTimed(records, first->number, [&](std::size_t, std::int64_t time) {
        earliest = std::min(earliest, time);
        latest = std::max(latest, time);
        return true;
    });
    auto wanted = static_cast<std::int64_t>(target.milliseconds);
    if (target.kind == GoToTarget::Kind::TimeOfDay) {
        const auto day = static_cast<std::int64_t>(kDay);
        // Midnight of the earliest reception's day plus the time typed. It moves to the next day
        // only if its whole span is over by then: with the earliest at 10:02:31, "10:02" runs to
        // 10:03:00 and stays, while "10:01" ends at 10:02:00 and moves on.
        wanted += earliest / day * day;
        if (wanted + static_cast<std::int64_t>(target.span) <= earliest)
            wanted += day;
    }
    std::optional<TimedRecord> nearest;
    // Past the latest reception there is nothing to find, so the walk is spared. Otherwise the
    // latest record itself qualifies, and nearest is sure to be set.
    if (wanted <= latest)
        forEachTimed(records, first->number, [&](std::size_t number, std::int64_t time) {
            // The strict comparison lets the lowest record number win among equal times.
            if (time >= wanted && (!nearest || time < nearest->milliseconds))
                nearest = TimedRecord{number, time};
            // An exact hit cannot be bettered, so the walk ends there.
            return !nearest || nearest->milliseconds != wanted;
        });
    if (nearest)
        return {nearest->number, {}};
    return {0, "no record at or after " + formatUtcMilliseconds(static_cast<std::uint64_t>(wanted)) +
                   ": the latest was received at " +
                   formatUtcMilliseconds(static_cast<std::uint64_t>(latest))};
}

} // namespace

std::optional<GoToTarget> parseGoToTarget(std::string_view typed, std::string* error)
{
    const std::string_view text = trimmed(typed);
    if (text.empty())
        return fail(error, "type a record number or a UTC time");
    // Tried before the time forms, which all need a "-" or ":" and so never compete with plain
    // digits.
    if (std::optional<GoToTarget> record = readRecordNumber(text))
        return record;
    const std::string_view time = withoutZone(text);
    const std::string badForm =
        "\"" + quoted(text) +
        "\" is neither a record number nor a UTC time such as 2026-05-01 10:02:31 or 10:02";

    GoToTarget target;
    if (digitsAt(time, 0) == 4 && time.size() > 4 && time[4] == '-') {
        const std::size_t monthWidth = digitsAt(time, 5);
        // One past the second dash: 7 for "2026-5-1". For "2026-05" it is 8, beyond the 7
        // characters, and the length test below fails before the dash is read.
        const std::size_t dayAt = 5 + monthWidth + 1;
        const std::size_t dayWidth = digitsAt(time, dayAt);
        if (monthWidth < 1 || monthWidth > 2 || time.size() < dayAt || time[dayAt - 1] != '-' ||
            dayWidth < 1 || dayWidth > 2)
            return fail(error, badForm);
        std::size_t at = dayAt + dayWidth;
        Clock clock;
        if (at < time.size()) {
            // A "T" must be followed directly by the clock, while blanks may be several. If
            // clockAt stays at at, something else follows the date, as in "2026-05-01x".
            const std::size_t clockAt =
                time[at] == 'T' || time[at] == 't' ? at + 1 : time.find_first_not_of(" \t", at);
            if (clockAt == at || clockAt == std::string_view::npos)
                return fail(error, badForm);
            const std::optional<Clock> read = readClock(time.substr(clockAt));
            if (!read)
                return fail(error, badForm);
            clock = *read;
        }
        const std::optional<std::uint64_t> milliseconds = utcMilliseconds(
            numberAt(time, 0, 4), numberAt(time, 5, monthWidth), numberAt(time, dayAt, dayWidth), clock);
        // The form was right but the date or clock does not exist, which gets its own message.
        if (!milliseconds)
            return fail(error, "no such date and time: " + quoted(text));
        target.kind = GoToTarget::Kind::Time;
        target.milliseconds = *milliseconds;
        target.span = clock.span;
        return target;
    }
    const std::optional<Clock> clock = readClock(time);
    if (!clock)
        return fail(error, badForm);
    // On the first day of 1970 the result is simply the milliseconds since midnight: 36,120,000
    // for "10:02".
    const std::optional<std::uint64_t> milliseconds = utcMilliseconds(1970, 1, 1, *clock);
    if (!milliseconds)
        return fail(error, "no such time of day: " + quoted(text));
    target.kind = GoToTarget::Kind::TimeOfDay;
    target.milliseconds = *milliseconds;
    target.span = clock->span;
    return target;
}

GoToAnswer findGoToRecord(const RecordSnapshot& records, std::string_view typed)
{
    std::string error;
    const std::optional<GoToTarget> target = parseGoToTarget(typed, &error);
    if (!target)
        return {0, error};
    const std::size_t count = records.recordCount();
    if (count == 0)
        return {0, "no records to go to"};
    if (target->kind != GoToTarget::Kind::Record)
        return findTime(records, *target);
    // Compared at 64 bits before narrowing, so a huge number cannot shrink into range.
    if (target->record >= 1 && target->record <= count)
        return {static_cast<std::size_t>(target->record), {}};
    // Names the digits typed, not the parsed value, which may have been capped.
    return {0, "no record " + recordText(typed) + ": " +
                   (count == 1 ? std::string("the only record is 1")
                               : "records run from 1 to " + std::to_string(count))};
}

std::string goToRange(const RecordSnapshot& records)
{
    const std::size_t count = records.recordCount();
    if (count == 0)
        return "no records to go to";
    std::string text = count == 1 ? std::string("record 1") : "records 1 to " + std::to_string(count);
    // This is the lowest-numbered record that has a time, which need be neither record 1 nor the
    // earliest reception.
    if (const std::optional<TimedRecord> first = firstTimed(records))
        text +=
            ", the first received " + formatUtcMilliseconds(static_cast<std::uint64_t>(first->milliseconds));
    else
        text += ", without reception times";
    return text;
}

} // namespace veltra
