#include "record_times.h"

#include "field_table.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltra {

namespace {

constexpr std::size_t kRtcField = fieldIndex("RTC Unix Time");

// 10000-01-01 00:00 UTC: a time text names no later instant, and a CSV's ISO 8601
// time, four digits of year, none at all.
constexpr double kEndOfTimeTexts = 253'402'300'800.0;

// NaN never equals itself, so records without a time form no group.
bool sameTime(double a, double b)
{
    return a == b;
}

} // namespace

void estimateTimes(std::span<const double> reception, std::span<const double> clock, double following,
                   std::span<RecordTime> out)
{
    const std::size_t count = std::min({reception.size(), clock.size(), out.size()});
    std::size_t begin = 0;
    while (begin < count) {
        const double shared = reception[begin];
        std::size_t end = begin + 1;
        while (end < count && sameTime(reception[end], shared))
            ++end;
        const bool candidate = !std::isnan(shared) && end - begin > 1 && end - begin <= kMostGroupRecords;
        // The next time received bounds the group, past records without one:
        // a time frame the log could not read still came after the group.
        double next = following;
        if (candidate) {
            std::size_t after = end;
            while (after < count && after - end < kMostGroupRecords && std::isnan(reception[after]))
                ++after;
            if (after < count)
                next = after - end < kMostGroupRecords ? reception[after]
                                                       : std::numeric_limits<double>::quiet_NaN();
        }
        const double room = std::isnan(next) ? kOpenGroupSeconds : next - shared;
        bool runsForward = candidate && std::isfinite(clock[begin]);
        for (std::size_t i = begin + 1; i < end && runsForward; ++i)
            runsForward = std::isfinite(clock[i]) && clock[i] >= clock[i - 1];
        const bool estimate = runsForward && clock[end - 1] - clock[begin] < room &&
                              shared + (clock[end - 1] - clock[begin]) < kEndOfTimeTexts;
        for (std::size_t i = begin; i < end; ++i)
            out[i] = estimate ? RecordTime{shared + (clock[i] - clock[begin]), i != begin}
                              : RecordTime{shared, false};
        begin = end;
    }
}

void recordTimes(const RecordSnapshot& records, std::size_t first, std::span<RecordTime> out)
{
    if (out.empty())
        return;
    const std::size_t last = first + out.size() - 1;
    // Widen the run to whole groups, and learn the time that follows it. A
    // look that stops at kMostGroupRecords more records of the group sees a
    // group too long to estimate, whatever lies beyond.
    std::size_t begin = first;
    const double firstTime = records.receptionSeconds(first);
    while (begin > 1 && first - begin < kMostGroupRecords &&
           sameTime(records.receptionSeconds(begin - 1), firstTime))
        --begin;
    const std::size_t count = records.recordCount();
    std::size_t end = last;
    const double lastTime = records.receptionSeconds(last);
    while (end < count && end - last < kMostGroupRecords &&
           sameTime(records.receptionSeconds(end + 1), lastTime))
        ++end;
    // Records without a time at the run's end, and after it up to the next time
    // received, as far as estimateTimes() looks past them.
    std::size_t untimed = 0;
    while (untimed < kMostGroupRecords && end - untimed >= begin &&
           std::isnan(records.receptionSeconds(end - untimed)))
        ++untimed;
    while (end < count && untimed < kMostGroupRecords && std::isnan(records.receptionSeconds(end + 1))) {
        ++end;
        ++untimed;
    }
    const double following = end < count && untimed < kMostGroupRecords
                                 ? records.receptionSeconds(end + 1)
                                 : std::numeric_limits<double>::quiet_NaN();

    const std::size_t size = end - begin + 1;
    std::vector<double> reception(size);
    std::vector<double> clock(size);
    records.receptionSeconds(begin, reception);
    records.column(kRtcField, begin, clock);
    std::vector<RecordTime> times(size);
    estimateTimes(reception, clock, following, times);
    std::copy_n(times.begin() + static_cast<std::ptrdiff_t>(first - begin), out.size(), out.begin());
}

} // namespace veltra
