#pragma once

// When each record was received, as closely as the log tells it. A log dates
// its telemetry frames by the time frame before them, so the few frames after
// one time frame share its time; the on-board clock then tells them apart.

#include "record_store.h"

#include <cstddef>
#include <limits>
#include <span>

namespace veltra {

/// A record's reception time for a person to read.
struct RecordTime {
    /// Seconds since 1970 UTC, to the millisecond; NaN for a record without a reception time.
    double seconds = std::numeric_limits<double>::quiet_NaN();
    /// True when @c seconds is the shared reception time moved on by the on-board clock.
    bool estimated = false;
};

/**
 * The span that a group of records with no later time frame may cover and still
 * be estimated: about a pass. Beyond it the on-board clock has more likely
 * jumped than run.
 */
inline constexpr double kOpenGroupSeconds = 600.0;

/**
 * The most records a group may hold and still be estimated: at 9600 bit/s a
 * frame takes about 0.2 s, so these would fill some 55 minutes of downlink,
 * more than any pass. A longer group is a log that dated its start alone, and
 * bounding it keeps the time of one record a bounded look.
 */
inline constexpr std::size_t kMostGroupRecords = 16384;

/**
 * Estimates the times of a run of records that begins and ends with whole groups.
 *
 * A group is a run of records with one reception time. Its records after the
 * first take that time plus their "RTC Unix Time" minus the first record's,
 * provided the clock never runs back within the group and its span stays under
 * the gap to the next time received, looking past up to kMostGroupRecords
 * records without one (@p following: the time received after the run, past
 * such records; NaN when none follows that near, then kOpenGroupSeconds bounds
 * it), and the group holds at
 * most kMostGroupRecords records. Otherwise, and for records without a
 * reception time (NaN), the shared time stands.
 *
 * @p reception, @p clock and @p out are of one size.
 */
void estimateTimes(std::span<const double> reception, std::span<const double> clock, double following,
                   std::span<RecordTime> out);

/// The times of records @p first to first + out.size() - 1 (numbered from 1, all of
/// which must exist), each estimated within its whole group.
void recordTimes(const RecordSnapshot& records, std::size_t first, std::span<RecordTime> out);

} // namespace veltra
