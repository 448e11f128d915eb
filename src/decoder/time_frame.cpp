/*
 * Converts between a count of UTC milliseconds and its date text, and takes the reception time
 * text out of a time frame. Two inverse day-count functions carry the calendar arithmetic:
 * formatting splits the count into days and a rest within the day, and parsing checks the text
 * before putting the same parts together again. A binary frame goes through the formatter, while a
 * text frame is cut but not validated. Nothing here keeps state between calls.
 */
#include "time_frame.h"

#include <cstdio>
#include <string_view>

namespace veltra {

namespace {

struct CivilDate {
    long long year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
CivilDate civilFromDays(long long days)
{
    // Moves day 0 to 0000-03-01. With years starting in March, the leap day comes last and shifts
    // no other month.
    days += 719468;
    // Rounds down for negative days too, so dayOfEra stays within 0 to 146096: -1 gives era -1,
    // where plain division would give 0.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399, not 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    return {static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The inverse: a proleptic Gregorian date to days since 1970-01-01.
long long daysFromCivil(long long year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 31 for April (m =
    // 1), 61 for May (m = 2).
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// Needs a month of 1 to 12, as it indexes the table; the caller's range test on the month must
// come first.
unsigned daysInMonth(unsigned year, unsigned month)
{
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

std::string formatUtcMilliseconds(std::uint64_t milliseconds)
{
    constexpr std::uint64_t kMillisecondsPerDay = 86'400'000;
    const auto days = static_cast<long long>(milliseconds / kMillisecondsPerDay);
    const std::uint64_t ofDay = milliseconds % kMillisecondsPerDay;
    const CivilDate date = civilFromDays(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u.%03u UTC", date.year, date.month,
                  date.day, static_cast<unsigned>(ofDay / 3'600'000), static_cast<unsigned>(ofDay / 60'000 % 60),
                  static_cast<unsigned>(ofDay / 1000 % 60), static_cast<unsigned>(ofDay % 1000));
    return text;
}

std::string isoUtcMilliseconds(std::uint64_t milliseconds)
{
    // "YYYY-MM-DD hh:mm:ss.fff UTC" -> "YYYY-MM-DDThh:mm:ss.fffZ"
    std::string text = formatUtcMilliseconds(milliseconds);
    // Drops " UTC" from the end, which also holds for years of more than four digits.
    text.resize(text.size() - 4);
    text[text.find(' ')] = 'T';
    return text + 'Z';
}

std::optional<std::uint64_t> parseUtcMilliseconds(std::string_view text)
{
    // Each 'd' stands for one digit; every other character must match exactly.
    constexpr std::string_view kForm = "dddd-dd-dd dd:dd:dd.ddd UTC";
    if (text.size() != kForm.size())
        return std::nullopt;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kForm[i] == 'd' ? !digit : text[i] != kForm[i])
            return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t width) {
        unsigned value = 0;
        for (std::size_t i = at; i < at + width; ++i)
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        return value;
    };
    const unsigned year = number(0, 4);
    const unsigned month = number(5, 2);
    const unsigned day = number(8, 2);
    const unsigned hour = number(11, 2);
    const unsigned minute = number(14, 2);
    const unsigned second = number(17, 2);
    // Month 13, 30 February or hour 24 would read as some other time.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    // The year is at least 1970 here, so the day count is not negative and the cast keeps its
    // value.
    const auto days = static_cast<std::uint64_t>(daysFromCivil(year, month, day));
    return days * 86'400'000 + hour * 3'600'000ull + minute * 60'000ull + second * 1000ull + number(20, 3);
}

std::string timeTextOf(std::span<const std::uint8_t> frame)
{
    if (frame.size() == kBinaryTimeFrameLength) {
        std::uint64_t milliseconds = 0;
        // Skips the command byte; the remaining eight bytes fill the 64 bits exactly, highest
        // first. Final bytes 03 E8 after zeros give 1000, one second past the epoch.
        for (std::size_t i = 1; i < kBinaryTimeFrameLength; ++i)
            milliseconds = milliseconds << 8 | frame[i];
        return formatUtcMilliseconds(milliseconds);
    }

    const std::string_view text(reinterpret_cast<const char*>(frame.data()), frame.size());
    // "UTC" must stand at position 25 or later (counted from 1) to leave room
    // for the 24-character date and time in front of it.
    constexpr std::size_t kTimeWidth = 24;
    // Only the first "UTC" counts: one too near the start yields the whole text, even if another
    // follows.
    const std::size_t utc = text.find("UTC");
    if (utc == std::string_view::npos || utc < kTimeWidth)
        return std::string(text);
    return std::string(text.substr(utc - kTimeWidth));
}

} // namespace veltra
