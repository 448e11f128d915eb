// The time columns of the CSV: the times the window's chart gives its records,
// in a form other programs read, and the values' lines unchanged behind them.

#include "export/csv_time_columns.h"
#include "export/csv_writer.h"
#include "export/parallel_csv_writer.h"

#include "decoder/record_times.h"
#include "decoder/telemetry_frame.h"
#include "kiss_log_builder.h"
#include "support/crlf_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace veltra {
namespace {

using testing_support::crlfLines;

constexpr std::size_t kRtc = fieldIndex("RTC Unix Time");

// Builds a payload in which only the clock and a marker are set; the marker lets records with the
// same clock differ.
std::vector<std::uint8_t> payloadWithClock(std::uint32_t clock, std::uint32_t marker)
{
    tools::RawFields raw{};
    raw[kRtc] = clock;
    raw[fieldIndex("NumResets")] = marker;
    // The payload is a view into this frame, so the frame needs a name that lives until the bytes
    // have been copied into the result.
    const std::vector<std::uint8_t> frame = tools::telemetryFrameContent(raw);
    const PayloadView payload = payloadOf(frame);
    return {payload.begin(), payload.end()};
}

// A time frame's text (empty: none) and the on-board clock of the records after it.
struct Group {
    const char* time;
    std::vector<std::uint32_t> clocks;
};

RecordStore storeOf(const std::vector<Group>& groups)
{
    RecordStore store;
    // The marker counts on across all groups instead of starting again in each.
    std::uint32_t marker = 0;
    for (const Group& group : groups) {
        store.setTimeText(group.time);
        for (const std::uint32_t clock : group.clocks)
            store.appendPayload(PayloadView(payloadWithClock(clock, ++marker).data(), kPayloadSize));
    }
    return store;
}

// Feeds the records to the timer one by one in number order, as a writer of a log would, and
// collects what it hands back. A record may come back only during a later add, since its estimate
// depends on how its group ends.
std::vector<CsvRowTime> timed(const RecordSnapshot& records)
{
    std::vector<CsvRowTime> times;
    CsvRowTimer timer([&](PayloadView, const CsvRowTime& time) { times.push_back(time); });
    for (std::size_t number = 1; number <= records.recordCount(); ++number) {
        double reception = 0;
        records.receptionSeconds(number, std::span(&reception, 1));
        timer.add(records.payload(number), reception);
    }
    // No later time closes the last group, so finish has to release the records still held;
    // without it they would be missing from the result.
    timer.finish();
    return times;
}

// Two missing times count as equal here, which a plain comparison of NaN would deny.
bool sameSeconds(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// The timer sees one record at a time and recordTimes sees the whole store, so this pins the two
// ways of estimating to the same answers.
TEST(CsvRowTimer, GivesEachRecordTheTimeTheWindowEstimates)
{
    // In the second case the clock moves 60 seconds from 200 to 260 while the next time is 18.75
    // seconds away, so that group keeps its shared time. The last group over ten minutes spans 700
    // seconds with nothing after it to bound it.
    const struct {
        const char* name;
        std::vector<Group> groups;
    } cases[] = {
        {"groups estimated, each under the gap to the next",
         {{"2026-05-01 10:02:31.250 UTC", {100, 110, 120}}, {"2026-05-01 10:03:31.000 UTC", {200, 205}}}},
        {"a clock that runs back, and one that outruns the next time",
         {{"2026-05-01 10:02:31.250 UTC", {100, 90}},
          {"2026-05-01 10:02:41.250 UTC", {200, 260}},
          {"2026-05-01 10:03:00.000 UTC", {300}}}},
        {"records before any time, and a time in another form",
         {{"", {1, 2}}, {"2026-05-01 10:02:31.250 UTC", {100, 101}}, {"yesterday", {5, 6}}}},
        {"an unread time frame between two groups: the next time read bounds the first",
         {{"2026-05-01 10:02:31.250 UTC", {100, 400}}, {"not a time", {401, 402}}, {"2026-05-01 10:03:31.000 UTC", {403}}}},
        {"an unread time frame, then the first group's time again",
         {{"2026-05-01 10:02:31.250 UTC", {100, 101}}, {"not a time", {102}}, {"2026-05-01 10:02:31.250 UTC", {103, 104}}}},
        {"a last group over ten minutes", {{"2026-05-01 10:02:31.250 UTC", {100, 800}}}},
        {"one time frame twice",
         {{"2026-05-01 10:02:31.250 UTC", {100}}, {"2026-05-01 10:02:31.250 UTC", {101}}}},
        {"no record", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is a temporary that is gone after this statement, so the snapshot must keep
        // the records alive by itself.
        const RecordSnapshot records = storeOf(c.groups).snapshot();
        const std::vector<CsvRowTime> times = timed(records);
        // The sizes have to agree before the loop indexes both vectors.
        ASSERT_EQ(times.size(), records.recordCount());
        std::vector<RecordTime> expected(records.recordCount());
        recordTimes(records, 1, expected);
        for (std::size_t i = 0; i < times.size(); ++i) {
            double reception = 0;
            records.receptionSeconds(i + 1, std::span(&reception, 1));
            EXPECT_EQ(times[i].number, i + 1);
            EXPECT_TRUE(sameSeconds(times[i].reception, reception)) << i;
            EXPECT_TRUE(sameSeconds(times[i].estimate, expected[i].seconds))
                << "record " << i + 1 << ": " << times[i].estimate << " for " << expected[i].seconds;
        }
    }
}

TEST(CsvRowTimer, AGroupTooLongToHoldKeepsItsSharedTimeInOrder)
{
    // Three records more than the timer may hold make sure that it has to let go before finish is
    // called.
    std::vector<std::uint32_t> clocks(CsvRowTimer::kMaxHeldGroup + 3);
    for (std::size_t i = 0; i < clocks.size(); ++i)
        clocks[i] = static_cast<std::uint32_t>(1000 + i / 1000); // forward, well within ten minutes
    const RecordSnapshot records = storeOf({{"2026-05-01 10:02:31.250 UTC", clocks}}).snapshot();
    std::size_t held = 0;
    std::size_t most = 0;
    std::vector<CsvRowTime> times;
    CsvRowTimer timer([&](PayloadView payload, const CsvRowTime& time) {
        times.push_back(time);
        // The payload is handed back later than it was given, so its first byte is compared with
        // that of the record whose number it carries.
        EXPECT_EQ(payload[0], records.payload(time.number)[0]);
    });
    for (std::size_t number = 1; number <= records.recordCount(); ++number) {
        // The same reception time for each record keeps them in one group from start to end.
        timer.add(records.payload(number), 1777630951.25);
        // Records given so far less records handed back are the ones still held.
        held = number - times.size();
        most = std::max(most, held);
    }
    timer.finish();
    EXPECT_LE(most, CsvRowTimer::kMaxHeldGroup);
    // One record more than any group that can be estimated tells the group's
    // fate: a live "--csv -" does not wait hours for lines whose times are known.
    EXPECT_LE(most, kMostGroupRecords + 1);
    ASSERT_EQ(times.size(), clocks.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        ASSERT_EQ(times[i].number, i + 1);
        // The clock does move forward, so an estimate made for any part of the group would differ
        // from the shared time and fail this exact comparison.
        ASSERT_EQ(times[i].estimate, 1777630951.25) << "record " << i + 1;
    }
}

TEST(WriteTimeCells, WritesNumberAndTimesAsIso8601InMilliseconds)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    // A missing time leaves its cell empty but keeps its semicolon, so the columns stay aligned.
    // The .9996 seconds round up to a full second and carry, giving 00:00:01.000, and the largest
    // 64-bit number tries the longest first cell.
    const struct {
        CsvRowTime time;
        const char* cells;
    } cases[] = {
        {{1, none, none}, "1;;;"},
        {{12, 1777629751.25, 1777629761.25}, "12;2026-05-01T10:02:31.250Z;2026-05-01T10:02:41.250Z;"},
        {{3, 0, 951782400.9996}, "3;1970-01-01T00:00:00.000Z;2000-02-29T00:00:01.000Z;"},
        {{18446744073709551615ULL, 1777629751.25, none}, "18446744073709551615;2026-05-01T10:02:31.250Z;;"},
    };
    for (const auto& c : cases) {
        char cells[kLongestTimeCells];
        // writeTimeCells returns the end of what it wrote, and that pointer, not a terminating
        // zero, ends the string.
        EXPECT_EQ(std::string(cells, writeTimeCells(cells, c.time)), c.cells);
    }
}

TEST(WriteCsv, TimeColumnsStandBeforeTheUnchangedLines)
{
    const RecordSnapshot records =
        storeOf({{"", {7}}, {"2026-05-01 10:02:31.250 UTC", {100, 110}}}).snapshot();
    std::ostringstream plain;
    std::ostringstream withTimes;
    ASSERT_TRUE(writeCsv(plain, records, "."));
    // The last argument turns the time columns on; the empty braces only fill the place of the
    // argument before it.
    ASSERT_TRUE(writeCsv(withTimes, records, ".", {}, true));
    const std::vector<std::string> plainLines = crlfLines(plain.str());
    const std::vector<std::string> timedLines = crlfLines(withTimes.str());
    ASSERT_EQ(timedLines.size(), 4u);
    ASSERT_EQ(plainLines.size(), 4u);
    EXPECT_EQ(timedLines[0], std::string(kTimeColumnsHeader) + plainLines[0]);
    EXPECT_EQ(timedLines[1], "1;;;" + plainLines[1]);
    EXPECT_EQ(timedLines[2], "2;2026-05-01T10:02:31.250Z;2026-05-01T10:02:31.250Z;" + plainLines[2]);
    // The clock moves from 100 to 110, so the estimate is ten seconds after the reception time,
    // which stays as received.
    EXPECT_EQ(timedLines[3], "3;2026-05-01T10:02:31.250Z;2026-05-01T10:02:41.250Z;" + plainLines[3]);
}

TEST(ParallelCsvWriter, TimeColumnsGiveTheSameBytesAsTheSingleThreadedWriter)
{
    std::vector<std::vector<std::uint8_t>> payloads;
    for (std::uint32_t i = 0; i < 5000; ++i)
        payloads.push_back(payloadWithClock(1777630951 + i, i % 200));
    // These times are made up and need not follow the estimating rules. Each seventh record has no
    // reception time, and the others share one in steps of ten records, so both empty and filled
    // cells occur.
    auto timeOf = [](std::size_t i) {
        return CsvRowTime{
            i + 1, i % 7 == 0 ? std::numeric_limits<double>::quiet_NaN() : 1777630951.0 + double(i / 10),
            1777630951.0 + double(i)};
    };
    std::ostringstream single;
    {
        CsvWriter writer(single, ",");
        writer.writeHeader(true);
        for (std::size_t i = 0; i < payloads.size(); ++i)
            writer.writeRecord(PayloadView(payloads[i].data(), kPayloadSize), timeOf(i));
    }
    std::ostringstream parallel;
    {
        // Three threads format parts of the file at once, so the comparison of the whole text also
        // catches lines written out of order.
        ParallelCsvWriter writer(parallel, ",", 3);
        writer.writeHeader(true);
        for (std::size_t i = 0; i < payloads.size(); ++i)
            writer.writeRecord(PayloadView(payloads[i].data(), kPayloadSize), timeOf(i));
        // Lines still being formatted have to reach the stream before its text is compared.
        writer.flush();
    }
    EXPECT_EQ(parallel.str(), single.str());
    EXPECT_TRUE(single.str().starts_with(std::string(kTimeColumnsHeader) + "RTC Unix Time;"));
}

} // namespace
} // namespace veltra
