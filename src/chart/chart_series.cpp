#include "chart_series.h"

#include "decoder/field_table.h"
#include "decoder/record_times.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <sys/mman.h>
#include <thread>

namespace veltra {

namespace {

constexpr std::size_t kChunk = 4096; // values read from the store at a time
// Below this many values a second thread costs more than it saves.
constexpr std::size_t kParallelFrom = std::size_t{1} << 18;

// Fresh memory for ten million values costs more in page faults on 4 KiB pages
// than the values cost to compute, and THP is often enabled on request only.
void adviseHugePages(void* memory, std::size_t bytes)
{
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Resizes @p items to @p count, in memory advised to huge pages when it has to
// grow; what it held before position min(old size, count) is kept.
template <typename T>
void resizeLarge(ChartVector<T>& items, std::size_t count)
{
    if (count > items.capacity()) {
        ChartVector<T> grown;
        grown.reserve(count + count / 8); // a live chart grows
        adviseHugePages(grown.data(), grown.capacity() * sizeof(T));
        grown.assign(items.begin(), items.end());
        items.swap(grown);
    }
    items.resize(count);
}

// Runs @p work on [begin, end) in two halves on both cores when the range is
// large; the halves part at a multiple of @p align.
template <typename Work>
void inHalves(std::size_t begin, std::size_t end, std::size_t align, const Work& work)
{
    if (end - begin < kParallelFrom) {
        work(begin, end);
        return;
    }
    const std::size_t middle = std::max(begin, (begin + (end - begin) / 2) / align * align);
    std::jthread other([&] { work(middle, end); });
    work(begin, middle);
}

// The reception times of records @p first on, each estimated within its group,
// into @p out. Runs end between groups, so that a group is read once; one too
// long to estimate may end a run anywhere.
void estimatedReception(const RecordSnapshot& store, std::size_t first, std::span<double> out)
{
    std::vector<RecordTime> times;
    for (std::size_t i = 0; i < out.size();) {
        std::size_t end = std::min(i + kChunk, out.size());
        const std::size_t most = std::min(end + kMostGroupRecords, out.size());
        const double shared = store.receptionSeconds(first + end - 1);
        while (end < most && store.receptionSeconds(first + end) == shared)
            ++end;
        times.resize(end - i);
        recordTimes(store, first + i, times);
        for (std::size_t j = 0; j < times.size(); ++j)
            out[i + j] = times[j].seconds;
        i = end;
    }
}

// The keys of records @p first to @p last (included) at positions from
// keys.size() on, leaving out records without a time.
void appendKeys(const RecordSnapshot& store, std::size_t first, std::size_t last, ChartKeys& keys)
{
    const std::size_t held = keys.size();
    const std::size_t count = last + 1 - first;
    resizeLarge(keys.keys, held + count);
    resizeLarge(keys.records, held + count);
    double* const key = keys.keys.data() + held;
    std::uint32_t* const record = keys.records.data() + held;
    inHalves(0, count, 1, [&](std::size_t begin, std::size_t end) {
        if (keys.axis == ChartAxis::ReceptionTime)
            estimatedReception(store, first + begin, std::span(key + begin, end - begin));
        for (std::size_t i = begin; i < end; i += kChunk) {
            const std::size_t run = std::min(kChunk, end - i);
            const std::span<double> out(key + i, run);
            switch (keys.axis) {
            case ChartAxis::RecordNumber:
                std::iota(out.begin(), out.end(), static_cast<double>(first + i));
                break;
            case ChartAxis::ReceptionTime: break;
            case ChartAxis::SatelliteTime: store.column(fieldIndex("RTC Unix Time"), first + i, out); break;
            }
            std::iota(record + i, record + i + run, static_cast<std::uint32_t>(first + i));
        }
    });
    // Records without a time are left out, the others keep their order.
    std::size_t kept = held;
    for (std::size_t i = held; i < held + count; ++i) {
        if (std::isnan(keys.keys[i]))
            continue;
        keys.keys[kept] = keys.keys[i];
        keys.records[kept] = keys.records[i];
        ++kept;
    }
    keys.leftOut += held + count - kept;
    keys.keys.resize(kept);
    keys.records.resize(kept);
    keys.recordsSeen = last;
}

} // namespace

ChartKeys chartKeys(const RecordSnapshot& store, ChartAxis axis)
{
    ChartKeys keys;
    makeChartKeys(store, axis, keys);
    return keys;
}

void makeChartKeys(const RecordSnapshot& store, ChartAxis axis, ChartKeys& keys)
{
    keys.axis = axis;
    keys.keys.clear();
    keys.records.clear();
    keys.leftOut = 0;
    keys.recordsSeen = 0;
    const std::size_t count = store.recordCount();
    if (count > 0)
        appendKeys(store, 1, count, keys);
    if (std::is_sorted(keys.keys.begin(), keys.keys.end()))
        return;
    // Logs opened out of order, or a clock set back: the axis is in time order,
    // records of one instant in the order they came.
    ChartVector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys.keys[a] < keys.keys[b]; });
    ChartKeys sorted;
    sorted.axis = axis;
    sorted.leftOut = keys.leftOut;
    sorted.recordsSeen = keys.recordsSeen;
    sorted.keys.reserve(order.size());
    sorted.records.reserve(order.size());
    for (const std::uint32_t i : order) {
        sorted.keys.push_back(keys.keys[i]);
        sorted.records.push_back(keys.records[i]);
    }
    keys = std::move(sorted);
}

bool extendChartKeys(ChartKeys& keys, const RecordSnapshot& store)
{
    const std::size_t count = store.recordCount();
    if (count <= keys.recordsSeen)
        return count == keys.recordsSeen;
    const std::size_t held = keys.size();
    const std::size_t leftOut = keys.leftOut;
    const std::size_t seen = keys.recordsSeen;
    // A record that joins the last group, or a time frame that ends it, may
    // change the estimates of its records: that group is made again with the
    // new ones, the same records at the same positions. One too long to be
    // estimated keeps its shared time.
    // Records left out after it, without a time, leave that estimate open
    // until the next time received.
    std::size_t kept = held;
    std::size_t untimed = 0;
    if (keys.axis == ChartAxis::ReceptionTime && held > 0 && keys.records[held - 1] <= seen &&
        seen - keys.records[held - 1] < kMostGroupRecords) {
        const std::size_t lastTimed = keys.records[held - 1];
        untimed = seen - lastTimed;
        bool onlyUntimed = true;
        for (std::size_t number = lastTimed + 1; number <= seen && onlyUntimed; ++number)
            onlyUntimed = std::isnan(store.receptionSeconds(number));
        if (onlyUntimed) {
            const double shared = store.receptionSeconds(lastTimed);
            while (kept > 1 && held - kept < kMostGroupRecords &&
                   keys.records[kept - 2] + 1 == keys.records[kept - 1] &&
                   store.receptionSeconds(keys.records[kept - 2]) == shared)
                --kept;
            kept = held - kept < kMostGroupRecords ? kept - 1 : held;
        }
    }
    const std::vector<double> before(keys.keys.begin() + static_cast<std::ptrdiff_t>(kept), keys.keys.end());
    const std::size_t from = kept < held ? keys.records[kept] : seen + 1;
    keys.keys.resize(kept);
    keys.records.resize(kept);
    if (kept < held)
        keys.leftOut -= untimed; // counted again as they are made again
    appendKeys(store, from, count, keys);
    const bool inOrder = std::is_sorted(
        keys.keys.begin() + static_cast<std::ptrdiff_t>(kept == 0 ? 0 : kept - 1), keys.keys.end());
    if (!inOrder) {
        keys.keys.resize(kept);
        keys.keys.insert(keys.keys.end(), before.begin(), before.end());
        keys.records.resize(held);
        keys.leftOut = leftOut;
        keys.recordsSeen = seen;
    }
    return inOrder;
}

void ChartSeries::load(const RecordSnapshot& store, const ChartKeys& keys, std::size_t field, std::size_t from)
{
    const std::size_t count = keys.size();
    from = std::min(from, count);
    resizeLarge(m_values, count);
    // Only a field whose conversion can fail keeps where it did.
    if (canLackValue(field))
        resizeLarge(m_noValue, count);
    else
        m_noValue.clear();
    m_blocks.resize(count / kBlock);
    // Charted records come in runs of consecutive numbers: one run by record
    // number, one per stretch between left-out records by time.
    inHalves(from, count, kBlock, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end;) {
            std::size_t runEnd = i + 1;
            while (runEnd < end && keys.records[runEnd] == keys.records[runEnd - 1] + 1)
                ++runEnd;
            store.column(field, keys.records[i], std::span(m_values.data() + i, runEnd - i),
                         m_noValue.empty() ? std::span<std::uint8_t>() : std::span(m_noValue.data() + i, runEnd - i));
            i = runEnd;
        }
        summarise(begin / kBlock, end / kBlock);
    });
}

bool ChartSeries::follow(const ChartKeys& before, const ChartKeys& after)
{
    if (m_values.size() != before.size())
        return false;
    if (before.records == after.records)
        return true;
    const bool allByNumber = before.axis == ChartAxis::RecordNumber && before.size() == after.recordsSeen;
    if (!allByNumber || !std::is_sorted(after.records.begin(), after.records.end()))
        return false;
    // Position i takes record records[i], which stood at records[i] - 1 >= i:
    // the values move only towards the front, in place.
    for (std::size_t i = 0; i < after.size(); ++i)
        m_values[i] = m_values[after.records[i] - 1];
    m_values.resize(after.size());
    if (!m_noValue.empty()) {
        for (std::size_t i = 0; i < after.size(); ++i)
            m_noValue[i] = m_noValue[after.records[i] - 1];
        m_noValue.resize(after.size());
    }
    m_blocks.resize(after.size() / kBlock);
    inHalves(0, after.size(), kBlock, [&](std::size_t begin, std::size_t end) { summarise(begin / kBlock, end / kBlock); });
    return true;
}

void ChartSeries::judge(const LimitTable* limits, std::size_t field, std::size_t from)
{
    const auto keep = [from](std::vector<std::uint32_t>& positions) {
        positions.erase(std::lower_bound(positions.begin(), positions.end(), from), positions.end());
    };
    keep(m_red);
    keep(m_yellow);
    if (!limits || !limits->limits(field))
        return;
    for (std::size_t i = from; i < m_values.size(); ++i) {
        switch (limits->judge(field, m_values[i], !m_noValue.empty() && m_noValue[i]).level) {
        case LimitLevel::Red: m_red.push_back(static_cast<std::uint32_t>(i)); break;
        case LimitLevel::Yellow: m_yellow.push_back(static_cast<std::uint32_t>(i)); break;
        case LimitLevel::InLimits: break;
        }
    }
}

void ChartSeries::summarise(std::size_t firstBlock, std::size_t endBlock)
{
    for (std::size_t b = firstBlock; b < std::min(endBlock, m_blocks.size()); ++b) {
        const double* value = m_values.data() + b * kBlock;
        Block block{value[0], value[0], 0};
        for (std::size_t i = 0; i < kBlock; ++i) {
            block.min = std::min(block.min, value[i]);
            block.max = std::max(block.max, value[i]);
            block.sum += value[i];
        }
        m_blocks[b] = block;
    }
}

void ChartSeries::addRange(std::size_t begin, std::size_t end, SeriesStats& stats, double& sum) const
{
    for (std::size_t i = begin; i < end; ++i) {
        stats.min = std::min(stats.min, m_values[i]);
        stats.max = std::max(stats.max, m_values[i]);
        sum += m_values[i];
    }
}

SeriesStats ChartSeries::stats(std::size_t begin, std::size_t end) const
{
    end = std::min(end, m_values.size());
    SeriesStats stats;
    if (begin >= end)
        return stats;
    stats.min = std::numeric_limits<double>::infinity();
    stats.max = -stats.min;
    double sum = 0;
    const std::size_t firstBlock = (begin + kBlock - 1) / kBlock;
    const std::size_t lastBlock = end / kBlock; // excluded
    if (firstBlock >= lastBlock) {
        addRange(begin, end, stats, sum);
    } else {
        addRange(begin, firstBlock * kBlock, stats, sum);
        for (std::size_t b = firstBlock; b < lastBlock; ++b) {
            stats.min = std::min(stats.min, m_blocks[b].min);
            stats.max = std::max(stats.max, m_blocks[b].max);
            sum += m_blocks[b].sum;
        }
        addRange(lastBlock * kBlock, end, stats, sum);
    }
    stats.count = end - begin;
    stats.mean = sum / static_cast<double>(stats.count);
    return stats;
}

std::optional<std::size_t> ChartSeries::closestTo(std::size_t begin, std::size_t end, double value) const
{
    end = std::min(end, m_values.size());
    std::optional<std::size_t> found;
    double nearest = std::numeric_limits<double>::infinity();
    const auto scan = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (const double distance = std::fabs(m_values[i] - value); distance < nearest) {
                nearest = distance;
                found = i;
            }
        }
    };
    const std::size_t firstBlock = (begin + kBlock - 1) / kBlock;
    const std::size_t lastBlock = std::min(end / kBlock, m_blocks.size()); // excluded
    if (begin >= end || firstBlock >= lastBlock) {
        scan(begin, end);
        return found;
    }
    scan(begin, firstBlock * kBlock);
    for (std::size_t b = firstBlock; b < lastBlock; ++b) {
        // No value of a block comes nearer than its extent does.
        if (std::max({0.0, m_blocks[b].min - value, value - m_blocks[b].max}) < nearest)
            scan(b * kBlock, (b + 1) * kBlock);
    }
    scan(lastBlock * kBlock, end);
    return found;
}

std::pair<std::size_t, std::size_t> visiblePositions(std::span<const double> keys, double lower, double upper)
{
    auto begin = std::lower_bound(keys.begin(), keys.end(), lower);
    auto end = std::upper_bound(begin, keys.end(), upper);
    if (begin != keys.begin())
        --begin;
    if (end != keys.end())
        ++end;
    return {static_cast<std::size_t>(begin - keys.begin()), static_cast<std::size_t>(end - keys.begin())};
}

double gapThreshold(const ChartKeys& keys, std::size_t begin, std::size_t end)
{
    if (!keys.isTime())
        return std::numeric_limits<double>::infinity();
    if (end > keys.size())
        end = keys.size();
    if (end < begin + 2)
        return kShortestGapSeconds;
    // A few thousand evenly spread spacings give the median of millions.
    constexpr std::size_t kSamples = 4095;
    const std::size_t spacings = end - begin - 1;
    const std::size_t step = std::max<std::size_t>(1, spacings / kSamples);
    std::vector<double> sample;
    sample.reserve(std::min(spacings, kSamples + 1));
    for (std::size_t i = begin; i + 1 < end; i += step)
        sample.push_back(keys.keys[i + 1] - keys.keys[i]);
    auto middle = sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 2);
    std::nth_element(sample.begin(), middle, sample.end());
    return std::max(kShortestGapSeconds, 5 * *middle);
}

void decimate(const ChartKeys& keys, const ChartSeries& series, std::size_t begin, std::size_t end, double lower,
              double keysPerColumn, double gap, std::vector<ChartPoint>& out)
{
    out.clear();
    const std::span<const double> key = keys.keys;
    const std::span<const double> value = series.values();
    end = std::min({end, key.size(), value.size()});
    constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();
    std::size_t previous = end; // the last position drawn, none yet
    for (std::size_t i = begin; i < end;) {
        const double column = std::floor((key[i] - lower) / keysPerColumn);
        const double columnEnd = lower + (column + 1) * keysPerColumn;
        std::size_t next = static_cast<std::size_t>(
            std::lower_bound(key.begin() + static_cast<std::ptrdiff_t>(i) + 1, key.begin() + static_cast<std::ptrdiff_t>(end), columnEnd) -
            key.begin());
        if (previous != end && key[i] - key[previous] > gap)
            out.push_back({key[i], kBreak});
        if (next - i <= 4) {
            for (std::size_t j = i; j < next; ++j) {
                if (j > i && key[j] - key[j - 1] > gap)
                    out.push_back({key[j], kBreak});
                out.push_back({key[j], value[j]});
            }
        } else {
            // The column's vertical extent between where the line enters and leaves it.
            const SeriesStats extent = series.stats(i, next);
            const double middle = (key[i] + key[next - 1]) / 2;
            out.push_back({key[i], value[i]});
            out.push_back({middle, extent.min});
            out.push_back({middle, extent.max});
            out.push_back({key[next - 1], value[next - 1]});
        }
        previous = next - 1;
        i = next;
    }
}

} // namespace veltra
