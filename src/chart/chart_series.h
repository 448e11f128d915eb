#pragma once

// What a chart draws, without Qt: the records' places on the horizontal axis,
// each charted field's values there, and the few points that draw a range of
// millions exactly as all of them would.

#include "decoder/record_store.h"
#include "limits/field_limits.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace veltra {

/// Leaves new elements uninitialised: a chart writes every one, and ten million
/// zeros written first on one core would fault in the pages there alone.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* place) noexcept
    {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* place, Arguments&&... arguments)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};
template <typename T>
using ChartVector = std::vector<T, UninitialisedAllocator<T>>;

/// What the horizontal axis of a chart counts.
enum class ChartAxis {
    RecordNumber,
    ReceptionTime, ///< UTC, as the station dated each frame
    SatelliteTime, ///< the on-board clock, "RTC Unix Time"
};

/// Fields one chart holds at most: more would not be told apart.
inline constexpr std::size_t kMaxChartFields = 6;

/// Records closer than this never count as a gap, whatever their usual spacing.
inline constexpr double kShortestGapSeconds = 120;

/// The places of the charted records on the horizontal axis, in ascending order.
struct ChartKeys {
    ChartAxis axis = ChartAxis::RecordNumber;
    ChartVector<double> keys;              ///< record number, or seconds since 1970 UTC
    ChartVector<std::uint32_t> records;    ///< the record number at each key
    std::size_t leftOut = 0;               ///< records without a reception time, not charted
    std::size_t recordsSeen = 0;           ///< records of the store looked at, charted or not

    std::size_t size() const { return keys.size(); }
    bool isTime() const { return axis != ChartAxis::RecordNumber; }
};

/// The keys of every record of @p store.
ChartKeys chartKeys(const RecordSnapshot& store, ChartAxis axis);
/// The same into @p keys, whose memory is reused: fresh memory for ten million
/// keys costs more in page faults than the keys do.
void makeChartKeys(const RecordSnapshot& store, ChartAxis axis, ChartKeys& keys);
/// Adds the records of @p store beyond those @p keys have seen. False, with
/// @p keys unchanged, when one of them would come before a charted record:
/// then the keys must be made again.
bool extendChartKeys(ChartKeys& keys, const RecordSnapshot& store);

/// Minimum, maximum and mean of a range of values.
struct SeriesStats {
    double min = 0;
    double max = 0;
    double mean = 0;
    std::size_t count = 0;
};

/// One field's values at the keys, with the minimum, maximum and sum of each
/// block of them, so that a range of millions is summed up in microseconds.
class ChartSeries {
public:
    /// Loads field @p field of the records of @p keys from position @p from on;
    /// earlier positions keep their values.
    void load(const RecordSnapshot& store, const ChartKeys& keys, std::size_t field, std::size_t from = 0);

    std::span<const double> values() const { return m_values; }
    /// Whether position @p position has a value; a conversion that failed left none there (and a 0).
    bool hasValue(std::size_t position) const { return m_noValue.empty() || m_noValue[position] == 0; }
    /// The position among @p begin to @p end (excluded) whose value lies nearest
    /// to @p value, the first of equals; none for an empty range. The blocks'
    /// extents skip most values of a long range.
    std::optional<std::size_t> closestTo(std::size_t begin, std::size_t end, double value) const;
    /// Takes the values loaded at the keys @p before to the keys @p after of
    /// the same records, without reading the store, where that is possible: the
    /// same records in the same order, or a part of them in record order taken
    /// from all of them by number. False when the values must be loaded anew.
    bool follow(const ChartKeys& before, const ChartKeys& after);
    /// Judges the values from position @p from on against @p limits for
    /// @p field; earlier positions keep their judgement. Null: no limits.
    void judge(const LimitTable* limits, std::size_t field, std::size_t from = 0);
    /// The positions whose value reached @p level (Red or Yellow), ascending.
    const std::vector<std::uint32_t>& outOfLimits(LimitLevel level) const
    {
        return level == LimitLevel::Red ? m_red : m_yellow;
    }
    /// Over positions @p begin to @p end (excluded); count 0 when empty.
    SeriesStats stats(std::size_t begin, std::size_t end) const;

private:
    static constexpr std::size_t kBlock = 256;
    struct Block {
        double min;
        double max;
        double sum;
    };
    void summarise(std::size_t firstBlock, std::size_t endBlock);
    void addRange(std::size_t begin, std::size_t end, SeriesStats& stats, double& sum) const;

    ChartVector<double> m_values;
    ChartVector<std::uint8_t> m_noValue; ///< per value, 1 where it is none; empty for a field that always has one
    std::vector<Block> m_blocks; ///< one per complete block of values
    std::vector<std::uint32_t> m_red;
    std::vector<std::uint32_t> m_yellow;
};

/// A point to draw; a NaN value ends the line before the next point.
struct ChartPoint {
    double key;
    double value;
};

/// The positions of the keys from @p lower to @p upper, with one more on each
/// side when there is one, so that the line runs to the edges of the view.
std::pair<std::size_t, std::size_t> visiblePositions(std::span<const double> keys, double lower, double upper);

/// In time modes, the spacing beyond which two records are not joined: five
/// times the median spacing of positions @p begin to @p end, and at least
/// kShortestGapSeconds. Infinite by record number.
double gapThreshold(const ChartKeys& keys, std::size_t begin, std::size_t end);

/// The points that draw positions @p begin to @p end of @p series as all of them
/// would, when @p keysPerColumn keys make one pixel column starting at @p lower:
/// per column the first, lowest, highest and last value. Lines break where two
/// neighbours lie further apart than @p gap.
void decimate(const ChartKeys& keys, const ChartSeries& series, std::size_t begin, std::size_t end, double lower,
              double keysPerColumn, double gap, std::vector<ChartPoint>& out);

} // namespace veltra
