#pragma once

// "Go to": what a person types to reach a record, a record number or a UTC
// time, and the record it leads to.

#include "record_store.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltra {

/// A record number or a UTC time, as read from what a person typed.
struct GoToTarget {
    enum class Kind { Record, Time, TimeOfDay };
    Kind kind = Kind::Record;
    /// Record: the number typed; UINT64_MAX for one too long to hold.
    std::uint64_t record = 0;
    /// Time: milliseconds since 1970 UTC; TimeOfDay: milliseconds since midnight UTC.
    std::uint64_t milliseconds = 0;
    /// Time and TimeOfDay: how long the time typed lasts, the unit of its last
    /// digit: 60000 for "10:02", 1000 for "10:02:31", a day for a date alone.
    std::uint64_t span = 0;
};

/**
 * Reads @p typed, blanks around it ignored, as a record number ("120" or
 * "#120") or a UTC time: a date and time "2026-05-01 10:02:31" (seconds and up
 * to three decimals of them optional, a "T" for the space, "UTC" or "Z" after
 * it allowed), a date alone (its midnight) or a time of day alone "10:02:31",
 * "10:02". Nothing, with the reason in @p error, for anything else or a date
 * or time that does not exist.
 */
std::optional<GoToTarget> parseGoToTarget(std::string_view typed, std::string* error);

/// The record that "Go to" leads to, or why there is none.
struct GoToAnswer {
    std::size_t record = 0; ///< 0: none, and @c refusal says why
    std::string refusal;
};

/**
 * The record @p typed leads to in @p records: the record of that number, or the
 * record received nearest at or after the time (recordTimes()), the first of
 * them in the run where several share that time; the records need not be in
 * time order. A time of day is the first time the clock shows it from the
 * earliest reception on: on that day, or on the next day when the whole of
 * it, to its last digit, came before the earliest reception.
 */
GoToAnswer findGoToRecord(const RecordSnapshot& records, std::string_view typed);

/// What "Go to" can reach in @p records, for a person to read:
/// "records 1 to 120, the first received 2026-05-01 10:00:00.000 UTC".
std::string goToRange(const RecordSnapshot& records);

} // namespace veltra
