#include "chart_series.h"

#include "decoder/field_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace veltra {

namespace {

constexpr std::size_t kChunk = 4096; // values read from the store at a time

// Appends the keys of records @p first to @p last (included) to @p keys.
void appendKeys(const RecordSnapshot& store, std::size_t first, std::size_t last, ChartKeys& keys)
{
    std::array<double, kChunk> read;
    for (std::size_t number = first; number <= last; number += kChunk) {
        const std::size_t run = std::min(kChunk, last - number + 1);
        const std::span<double> out(read.data(), run);
        switch (keys.axis) {
        case ChartAxis::RecordNumber:
            std::iota(out.begin(), out.end(), static_cast<double>(number));
            break;
        case ChartAxis::ReceptionTime: store.receptionSeconds(number, out); break;
        case ChartAxis::SatelliteTime: store.column(fieldIndex("RTC Unix Time"), number, out); break;
        }
        for (std::size_t i = 0; i < run; ++i) {
            if (std::isnan(read[i])) {
                ++keys.leftOut;
                continue;
            }
            keys.keys.push_back(read[i]);
            keys.records.push_back(static_cast<std::uint32_t>(number + i));
        }
    }
    keys.recordsSeen = last;
}

} // namespace

ChartKeys chartKeys(const RecordSnapshot& store, ChartAxis axis)
{
    ChartKeys keys;
    keys.axis = axis;
    const std::size_t count = store.recordCount();
    keys.keys.reserve(count);
    keys.records.reserve(count);
    appendKeys(store, 1, count, keys);
    if (std::is_sorted(keys.keys.begin(), keys.keys.end()))
        return keys;
    // Logs opened out of order, or a clock set back: the axis is in time order,
    // records of one instant in the order they came.
    std::vector<std::uint32_t> order(keys.size());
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
    return sorted;
}

bool extendChartKeys(ChartKeys& keys, const RecordSnapshot& store)
{
    const std::size_t count = store.recordCount();
    if (count <= keys.recordsSeen)
        return count == keys.recordsSeen;
    const std::size_t held = keys.size();
    const std::size_t leftOut = keys.leftOut;
    const std::size_t seen = keys.recordsSeen;
    appendKeys(store, keys.recordsSeen + 1, count, keys);
    const bool inOrder = std::is_sorted(keys.keys.begin() + static_cast<std::ptrdiff_t>(held == 0 ? 0 : held - 1),
                                        keys.keys.end());
    if (!inOrder) {
        keys.keys.resize(held);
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
    m_values.resize(count);
    // Charted records come in runs of consecutive numbers: one run by record
    // number, one per stretch between left-out records by time.
    for (std::size_t i = from; i < count;) {
        std::size_t end = i + 1;
        while (end < count && keys.records[end] == keys.records[end - 1] + 1)
            ++end;
        store.column(field, keys.records[i], std::span(m_values.data() + i, end - i));
        i = end;
    }
    summarise(from / kBlock);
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
        switch (limits->judge(field, m_values[i]).level) {
        case LimitLevel::Red: m_red.push_back(static_cast<std::uint32_t>(i)); break;
        case LimitLevel::Yellow: m_yellow.push_back(static_cast<std::uint32_t>(i)); break;
        case LimitLevel::InLimits: break;
        }
    }
}

void ChartSeries::summarise(std::size_t firstBlock)
{
    const std::size_t blocks = m_values.size() / kBlock;
    m_blocks.resize(blocks);
    for (std::size_t b = firstBlock; b < blocks; ++b) {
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
