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
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    return {static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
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

std::string timeTextOf(std::span<const std::uint8_t> frame)
{
    if (frame.size() == kBinaryTimeFrameLength) {
        std::uint64_t milliseconds = 0;
        for (std::size_t i = 1; i < kBinaryTimeFrameLength; ++i)
            milliseconds = milliseconds << 8 | frame[i];
        return formatUtcMilliseconds(milliseconds);
    }

    const std::string_view text(reinterpret_cast<const char*>(frame.data()), frame.size());
    // "UTC" must stand at position 25 or later (counted from 1) to leave room
    // for the 24-character date and time in front of it.
    constexpr std::size_t kTimeWidth = 24;
    const std::size_t utc = text.find("UTC");
    if (utc == std::string_view::npos || utc < kTimeWidth)
        return std::string(text);
    return std::string(text.substr(utc - kTimeWidth));
}

} // namespace veltra
