/*
 * Checks how stored telemetry records become chart keys, drawn points, statistics, time texts and
 * exported rows. Most tests feed records into a RecordStore, take a snapshot and build ChartKeys
 * for one axis; a ChartSeries loaded with those keys then holds one value per key, in key order.
 * Live growth is checked by extending keys record by record and comparing them with keys made at
 * once from the same snapshot. Expected results are either traced by hand or found by a plain scan
 * over the same values.
 */
#include "chart/chart_csv.h"
#include "chart/chart_series.h"
#include "chart/record_time_text.h"

#include "decoder/telemetry_frame.h"
#include "kiss_log_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>

namespace veltra {
namespace {

constexpr std::size_t kValueField = fieldIndex("NumResets"); // read as is: the raw value is the value
// The on-board clock in seconds. It is the key itself on the SatelliteTime axis, and on the
// ReceptionTime axis it spreads records that share one reception time.
constexpr std::size_t kClockField = fieldIndex("RTC Unix Time");

struct Record {
    const char* time; ///< "" for none
    std::uint32_t clock;
    std::uint32_t value;
};

// The time text is set before the payload so that it belongs to this record, and it is set for
// each record, "" included. Fields other than the clock and the value stay zero.
void append(RecordStore& store, const Record& record)
{
    store.setTimeText(record.time);
    tools::RawFields raw{};
    raw[kClockField] = record.clock;
    raw[kValueField] = record.value;
    store.appendPayload(payloadOf(tools::telemetryFrameContent(raw)));
}

RecordSnapshot storeOf(const std::vector<Record>& records)
{
    RecordStore store;
    for (const Record& record : records)
        append(store, record);
    // The store ends with this function, so callers rely on the snapshot keeping its records
    // readable on its own.
    return store.snapshot();
}

// Three passes on three days, a record heard before the station's clock was
// set, and an on-board clock set back by a reset in the last pass.
const std::vector<Record> kThreePasses{
    {"", 1773482390, 5},
    {"2026-03-14 10:00:00.000 UTC", 1773482400, 10},
    {"2026-03-14 10:00:10.000 UTC", 1773482410, 11},
    {"2026-03-14 10:00:20.000 UTC", 1773482420, 12},
    {"2026-03-15 13:00:00.000 UTC", 1773579600, 20},
    {"2026-03-15 13:00:10.000 UTC", 1773579610, 21},
    {"2026-03-16 16:00:00.000 UTC", 1773676800, 30},
    {"2026-03-16 16:00:10.000 UTC", 1000, 31},
};

// Record numbers start at 1. The reception axis leaves out record 1, which has no time, and counts
// it in leftOut. The satellite axis keeps it, but puts record 8 first because its clock of 1000 is
// the smallest.
TEST(ChartKeys, EachAxisPlacesTheRecordsInItsOwnOrder)
{
    const RecordSnapshot store = storeOf(kThreePasses);
    struct Case {
        ChartAxis axis;
        ChartVector<std::uint32_t> records;
        std::size_t leftOut;
        double firstKey;
    };
    const Case cases[] = {
        {ChartAxis::RecordNumber, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 1},
        {ChartAxis::ReceptionTime, {2, 3, 4, 5, 6, 7, 8}, 1, 1773482400},
        {ChartAxis::SatelliteTime, {8, 1, 2, 3, 4, 5, 6, 7}, 0, 1000}, // the clock set back comes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.axis));
        const ChartKeys keys = chartKeys(store, c.axis);
        EXPECT_EQ(keys.records, c.records);
        EXPECT_EQ(keys.leftOut, c.leftOut);
        EXPECT_TRUE(std::is_sorted(keys.keys.begin(), keys.keys.end()));
        EXPECT_EQ(keys.keys.front(), c.firstKey);

        ChartSeries series;
        series.load(store, keys, kValueField);
        // A series is indexed by position in the keys, not by record number. On the satellite axis
        // position 0 is record 8, so its value is 31.
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(series.values()[i], store.values(keys.records[i])[kValueField]) << i;
    }
}

TEST(ChartKeys, ReceptionTimesKeepTheirMilliseconds)
{
    // An eighth of a second has an exact double form, so the key can be compared for equality.
    const RecordSnapshot store = storeOf({{"2026-03-14 10:00:00.125 UTC", 0, 1}});
    EXPECT_EQ(chartKeys(store, ChartAxis::ReceptionTime).keys, ChartVector<double>{1773482400.125});
}

// Extending only works while new keys do not fall below the last one. A clock of 1000 after
// 1773482410 would break the sorted order, so the call returns false and the caller has to build
// the keys anew with chartKeys.
TEST(ChartKeys, ExtendsInOrderAndRefusesARecordThatGoesBack)
{
    RecordStore store;
    append(store, kThreePasses[1]);
    ChartKeys keys = chartKeys(store.snapshot(), ChartAxis::SatelliteTime);
    append(store, kThreePasses[2]);
    ASSERT_TRUE(extendChartKeys(keys, store.snapshot()));
    EXPECT_EQ(keys.records, (ChartVector<std::uint32_t>{1, 2}));

    append(store, kThreePasses[7]); // the clock went back
    EXPECT_FALSE(extendChartKeys(keys, store.snapshot()));
    EXPECT_EQ(keys.records, (ChartVector<std::uint32_t>{1, 2})) << "unchanged, to be made again";
    // The refused record is not counted as seen: the store holds three records here, the keys
    // still cover two.
    EXPECT_EQ(keys.recordsSeen, 2u);
}

// Groups of records that share one reception time, as a log that dates every
// few telemetry frames by one time frame holds them.
constexpr const char* kTen = "2026-03-14 10:00:00.000 UTC";
constexpr double kTenAt = 1773482400;
constexpr const char* kNext = "2026-03-14 10:01:40.500 UTC";
// 100.5 seconds after kTenAt. A group at kTen keeps its estimated times only if its clock span
// fits into that distance.
constexpr double kNextAt = 1773482500.5;

// Within a group a key is the shared time plus the clock's advance since the group's first record:
// clock 530 in a group starting at 500 gives kTenAt + 30. The estimate is dropped for the whole
// group, not just for one record, if the clock runs back or the span passes the next time read.
TEST(ChartKeys, GroupsSpreadOverTheTimeAxisAsLiveRecordsComeOrAllAtOnce)
{
    struct Case {
        const char* name;
        std::vector<Record> records;
        ChartVector<double> keys;
    };
    // In the second case the clock runs from 500 to 620, and 120 seconds do not fit into 100.5, so
    // three records share kTenAt. The group at kNext is still spread, from 630 to 640. In the
    // fifth case the unread record gets no key, which leaves four keys for five records.
    const Case cases[] = {
        {"ten records of one time frame, the clock 10 s apart",
         {{kTen, 500, 0},
          {kTen, 510, 0},
          {kTen, 520, 0},
          {kTen, 530, 0},
          {kTen, 540, 0},
          {kTen, 550, 0},
          {kTen, 560, 0},
          {kTen, 570, 0},
          {kTen, 580, 0},
          {kTen, 590, 0}},
         {kTenAt, kTenAt + 10, kTenAt + 20, kTenAt + 30, kTenAt + 40, kTenAt + 50, kTenAt + 60, kTenAt + 70,
          kTenAt + 80, kTenAt + 90}},
        {"the next time frame comes before the clock's span: the group shares its time",
         {{kTen, 500, 0}, {kTen, 560, 0}, {kTen, 620, 0}, {kNext, 630, 0}, {kNext, 640, 0}},
         {kTenAt, kTenAt, kTenAt, kNextAt, kNextAt + 10}},
        {"a clock that runs back in the group's last record: the whole group shares its time",
         {{kTen, 500, 0}, {kTen, 510, 0}, {kTen, 505, 0}},
         {kTenAt, kTenAt, kTenAt}},
        {"a clock set back within the group, then forward again: the whole group shares its time",
         {{kTen, 500, 0}, {kTen, 510, 0}, {kTen, 505, 0}, {kTen, 515, 0}, {kNext, 520, 0}},
         {kTenAt, kTenAt, kTenAt, kTenAt, kNextAt}},
        {"an unread time frame between two groups: the next time read still bounds the group before it",
         {{kTen, 500, 0}, {kTen, 700, 0}, {"not a time", 701, 0}, {kNext, 702, 0}, {kNext, 703, 0}},
         {kTenAt, kTenAt, kNextAt, kNextAt + 1}},
        {"a record without a time between two groups is left out",
         {{kTen, 500, 0}, {kTen, 505, 0}, {"", 506, 0}, {kNext, 507, 0}, {kNext, 509, 0}},
         {kTenAt, kTenAt + 5, kNextAt, kNextAt + 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordSnapshot all = storeOf(c.records);
        EXPECT_EQ(chartKeys(all, ChartAxis::ReceptionTime).keys, c.keys);

        // Record by record, as a live pass brings them: the same keys at every step.
        RecordStore live;
        append(live, c.records.front());
        ChartKeys keys = chartKeys(live.snapshot(), ChartAxis::ReceptionTime);
        for (std::size_t i = 1; i < c.records.size(); ++i) {
            append(live, c.records[i]);
            const RecordSnapshot grown = live.snapshot();
            // Extending may have to change keys already made, not just add new ones. With clocks
            // 500, 510 and then 505, the second key goes from kTenAt + 10 back to kTenAt. Unlike
            // on the satellite axis, a clock running back is no reason to refuse here.
            EXPECT_TRUE(extendChartKeys(keys, grown)) << i;
            const ChartKeys whole = chartKeys(grown, ChartAxis::ReceptionTime);
            EXPECT_EQ(keys.keys, whole.keys) << i;
            EXPECT_EQ(keys.records, whole.records) << i;
            EXPECT_EQ(keys.leftOut, whole.leftOut) << i;
        }
    }
}

// A group is estimated up to kMostGroupRecords records; one more puts its keys back on the shared
// time.
TEST(ChartKeys, AGroupGrownTooLongToEstimateFallsBackToItsSharedTimeLive)
{
    RecordStore live;
    // The clock gains one second per 100 records and never runs back, so the size of the group is
    // the only thing that can end the estimate.
    for (std::size_t i = 0; i < kMostGroupRecords; ++i)
        append(live, {kTen, static_cast<std::uint32_t>(500 + i / 100), 0});
    ChartKeys keys = chartKeys(live.snapshot(), ChartAxis::ReceptionTime);
    ASSERT_EQ(keys.keys.back(), kTenAt + static_cast<double>((kMostGroupRecords - 1) / 100));
    // The first round crosses the limit; the second extends a group already past it, which must
    // stay on the shared time.
    for (int more = 0; more < 2; ++more) {
        SCOPED_TRACE(more);
        append(live, {kTen, static_cast<std::uint32_t>(500 + kMostGroupRecords / 100), 0});
        const RecordSnapshot grown = live.snapshot();
        ASSERT_TRUE(extendChartKeys(keys, grown));
        EXPECT_EQ(keys.keys, chartKeys(grown, ChartAxis::ReceptionTime).keys);
        EXPECT_EQ(keys.keys.back(), kTenAt);
    }
}

TEST(ChartKeys, AGroupAtTheMostRecordsThenATimeFrameIsTheSameLiveAsFromTheFile)
{
    // One below, at and one above the limit, because the limit itself still counts as estimable.
    for (const std::size_t size : {kMostGroupRecords - 1, kMostGroupRecords, kMostGroupRecords + 1}) {
        SCOPED_TRACE(size);
        RecordStore live;
        // One second per 1000 records keeps the clock's span short of the next time frame, so that
        // only the size decides.
        for (std::size_t i = 0; i < size; ++i)
            append(live, {kTen, static_cast<std::uint32_t>(500 + i / 1000), 0});
        ChartKeys keys = chartKeys(live.snapshot(), ChartAxis::ReceptionTime);
        append(live, {kNext, 600, 0});
        const RecordSnapshot grown = live.snapshot();
        ASSERT_TRUE(extendChartKeys(keys, grown));
        const ChartKeys whole = chartKeys(grown, ChartAxis::ReceptionTime);
        EXPECT_EQ(keys.keys, whole.keys);
        // Index size - 1 is the last record of the group, where an estimate lies furthest from the
        // shared time. The key after it belongs to kNext.
        EXPECT_EQ(whole.keys[size - 1], size <= kMostGroupRecords ? kTenAt + static_cast<double>((size - 1) / 1000) : kTenAt);
    }
}

// An estimate gets the sign and loses its fraction without rounding: 41.5 seconds show as 41. A
// time that is NaN falls back to the received text, with bytes above 0x7F turned into UTF-8, so B0
// becomes C2 B0.
TEST(RecordTimeText, AnEstimateIsMarkedAndTheTimeReceivedStandsAsReceived)
{
    struct Case {
        const char* name;
        RecordTime time;
        std::string_view received;
        const char* text;
    };
    const Case cases[] = {
        {"the time received",
         {kTenAt + 0.125, false},
         "2026-03-14 10:00:00.125 UTC",
         "2026-03-14 10:00:00.125 UTC"},
        {"an estimate, to the second the clock counts",
         {kTenAt + 41.5, true},
         kTen,
         "\u2248 2026-03-14 10:00:41 UTC"},
        {"a time text of another form", {std::nan(""), false}, "pass 3", "pass 3"},
        {"its bytes read as Latin-1", {std::nan(""), false}, "10\xB0", "10\xC2\xB0"},
        {"no time", {std::nan(""), false}, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordTimeText(c.time, c.received), c.text) << c.name;

    // The first record of a group carries the time as received, so it has no sign. The second is
    // 31 clock seconds later and is therefore an estimate.
    const RecordSnapshot store = storeOf({{kTen, 500, 0}, {kTen, 531, 0}});
    EXPECT_EQ(recordTimeText(store, 1), kTen);
    EXPECT_EQ(recordTimeText(store, 2), "\u2248 2026-03-14 10:00:31 UTC");
}

TEST(GapThreshold, FiveTimesTheMedianSpacingAndAtLeastTwoMinutes)
{
    struct Case {
        ChartAxis axis;
        double spacing;
        double threshold;
    };
    // Five times 10 is 50, which is raised to the shortest gap; five times 60 and 3600 stand as
    // they are. Record numbers get infinity, so no distance on that axis counts as a gap.
    const Case cases[] = {
        {ChartAxis::ReceptionTime, 10, kShortestGapSeconds},
        {ChartAxis::ReceptionTime, 60, 300},
        {ChartAxis::SatelliteTime, 3600, 18000},
        {ChartAxis::RecordNumber, 1, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        // Only the axis and the keys are filled in, so the threshold must not depend on the record
        // list.
        ChartKeys keys;
        keys.axis = c.axis;
        for (int i = 0; i < 100000; ++i)
            keys.keys.push_back(i * c.spacing);
        keys.keys.push_back(keys.keys.back() + 1e6); // one long gap does not move the median
        EXPECT_EQ(gapThreshold(keys, 0, keys.size()), c.threshold) << c.spacing;
    }
}

// A point whose value is NaN marks a break in the line; the others are drawn records.
std::size_t breaks(const std::vector<ChartPoint>& points)
{
    return static_cast<std::size_t>(
        std::count_if(points.begin(), points.end(), [](const ChartPoint& point) { return std::isnan(point.value); }));
}

// Seven records have a time, in three passes, so nine points are expected: seven values and two
// breaks. At 600 seconds a column a pass of 20 seconds fits into one column, and its records must
// still all appear.
TEST(Decimate, NoLineAcrossTheNightsBetweenPasses)
{
    const RecordSnapshot store = storeOf(kThreePasses);
    const ChartKeys keys = chartKeys(store, ChartAxis::ReceptionTime);
    ChartSeries series;
    series.load(store, keys, kValueField);
    std::vector<ChartPoint> points;
    const double gap = gapThreshold(keys, 0, keys.size());
    // Wide columns, then one pixel a record.
    for (const double keysPerColumn : {600.0, 1.0}) {
        decimate(keys, series, 0, keys.size(), keys.keys.front(), keysPerColumn, gap, points);
        EXPECT_EQ(breaks(points), 2u) << keysPerColumn;
        EXPECT_EQ(points.size() - breaks(points), keys.size()) << "few records: every one is drawn";
    }
}

TEST(Decimate, ASpikeOfOneRecordAmongAMillionIsDrawn)
{
    constexpr std::size_t kRecords = 1000000;
    constexpr std::size_t kSpike = 654321;
    const auto frameOf = [](std::uint32_t value) {
        tools::RawFields raw{};
        raw[kValueField] = value;
        return tools::telemetryFrameContent(raw);
    };
    // The frames are encoded once and reused for the million records.
    const std::vector<std::uint8_t> usual[] = {frameOf(100), frameOf(101), frameOf(102)};
    const std::vector<std::uint8_t> spike = frameOf(900);
    RecordStore store;
    for (std::size_t i = 1; i <= kRecords; ++i)
        store.appendPayload(payloadOf(i == kSpike ? spike : usual[i % 3]));
    const RecordSnapshot snapshot = store.snapshot();
    const ChartKeys keys = chartKeys(snapshot, ChartAxis::RecordNumber);
    ChartSeries series;
    series.load(snapshot, keys, kValueField);

    std::vector<ChartPoint> points;
    constexpr double kColumns = 785;
    const double perColumn = kRecords / kColumns;
    // The axis starts at 0.5 so that record 1 lies half a key inside the first column. A column
    // spans about 1274 records.
    decimate(keys, series, 0, keys.size(), 0.5, perColumn, gapThreshold(keys, 0, keys.size()), points);
    // At most four points a column and four more: 3144 points for a million records.
    EXPECT_LE(points.size(), 4 * static_cast<std::size_t>(kColumns) + 4);
    const auto highest = std::max_element(points.begin(), points.end(),
                                          [](const ChartPoint& a, const ChartPoint& b) { return a.value < b.value; });
    EXPECT_EQ(highest->value, 900);
    // Thinning may not move the peak to a neighbour: record 654321 falls into column 513, counted
    // from 0.
    EXPECT_EQ(std::floor((highest->key - 0.5) / perColumn), std::floor((kSpike - 0.5) / perColumn))
        << "in the spike's own pixel column";
    // The gap threshold is infinite on this axis.
    EXPECT_EQ(breaks(points), 0u);
}

TEST(ChartSeries, StatsOfAnyRangeMatchTheValuesThemselves)
{
    // The fixed seed gives the same values on each run, as the standard defines this generator's
    // output.
    std::mt19937 random(7);
    RecordStore store;
    for (int i = 0; i < 5000; ++i) {
        tools::RawFields raw{};
        raw[kValueField] = random() % 1000;
        store.appendPayload(payloadOf(tools::telemetryFrameContent(raw)));
    }
    const RecordSnapshot snapshot = store.snapshot();
    const ChartKeys keys = chartKeys(snapshot, ChartAxis::RecordNumber);
    ChartSeries series;
    series.load(snapshot, keys, kValueField);
    // Ranges exclude their end. They cover the whole series, single records at both ends, a short
    // range across 256, a long uneven one and an empty one.
    const std::pair<std::size_t, std::size_t> ranges[] = {{0, 5000}, {0, 1}, {255, 257}, {300, 4001}, {4999, 5000}, {10, 10}};
    for (const auto& [begin, end] : ranges) {
        SCOPED_TRACE(testing::Message() << begin << ".." << end);
        const SeriesStats stats = series.stats(begin, end);
        ASSERT_EQ(stats.count, end - begin);
        // An empty range has a count of 0 and no value to compare the rest with.
        if (begin == end)
            continue;
        const auto values = series.values().subspan(begin, end - begin);
        EXPECT_EQ(stats.min, *std::min_element(values.begin(), values.end()));
        EXPECT_EQ(stats.max, *std::max_element(values.begin(), values.end()));
        EXPECT_NEAR(stats.mean, std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size()), 1e-9);
    }
}

TEST(ChartSeries, ClosestValueOfAnyRangeIsTheOneAScanFinds)
{
    std::mt19937 random(11);
    RecordStore store;
    for (int i = 0; i < 5000; ++i) {
        tools::RawFields raw{};
        raw[kValueField] = i == 3210 ? 5000 : random() % 1000; // one spike, far above the rest
        store.appendPayload(payloadOf(tools::telemetryFrameContent(raw)));
    }
    const RecordSnapshot snapshot = store.snapshot();
    const ChartKeys keys = chartKeys(snapshot, ChartAxis::RecordNumber);
    ChartSeries series;
    series.load(snapshot, keys, kValueField);
    // Targets lie between values, below and far above them. The last range ends past the 5000
    // records and must act as if it ended there; {10, 10} is empty and must give no index.
    const struct {
        std::size_t begin, end;
        double value;
    } cases[] = {{0, 5000, 4900}, {0, 5000, 500.3}, {0, 5000, -20}, {255, 257, 400}, {300, 4001, 999.9},
                 {4999, 5000, 0}, {3000, 3500, 1e9}, {10, 10, 1}, {4990, 6000, 1}};
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.begin << ".." << row.end << " near " << row.value);
        std::optional<std::size_t> scanned;
        for (std::size_t i = row.begin; i < std::min<std::size_t>(row.end, 5000); ++i)
            if (!scanned || std::fabs(series.values()[i] - row.value) < std::fabs(series.values()[*scanned] - row.value))
                scanned = i;
        EXPECT_EQ(series.closestTo(row.begin, row.end, row.value), scanned);
    }
    EXPECT_EQ(series.closestTo(0, 5000, 1e9), std::optional<std::size_t>(3210));
}

// Rows follow the order of the given list, without sorting. Cells end with a semicolon, the last
// one included, lines end with CR LF, and the last argument is the decimal mark of the values.
TEST(ChartData, RecordsWithTheirTimesAndValuesInTheAxisOrder)
{
    const RecordSnapshot store = storeOf(kThreePasses);
    const std::vector<std::uint32_t> records{8, 7}; // as a clock set back orders them
    std::ostringstream out;
    ASSERT_TRUE(writeChartData(out, store, records, {kValueField, kClockField}, ","));
    EXPECT_EQ(out.str(), "Record;Reception Time;NumResets;RTC Unix Time;\r\n"
                         "8;2026-03-16 16:00:10.000 UTC;31,00;1000,00;\r\n"
                         "7;2026-03-16 16:00:00.000 UTC;30,00;1773676800,00;\r\n");
}

// The text starts like a time but holds separators, quotes and a line end, which would add cells
// and a second row if copied. Its cell stays empty instead, while the record's number and value
// are still written.
TEST(ChartData, TimeTextThatIsNoTimeForgesNoCellNorLine)
{
    const RecordSnapshot store = storeOf({{"2026-03-14 10:00:00.000 UTC;6;\"7\"\r\n8;9", 1, 2}});
    const std::vector<std::uint32_t> records{1};
    std::ostringstream out;
    ASSERT_TRUE(writeChartData(out, store, records, {kValueField}, "."));
    EXPECT_EQ(out.str(), "Record;Reception Time;NumResets;\r\n"
                         "1;;2.00;\r\n");
}

} // namespace
} // namespace veltra
