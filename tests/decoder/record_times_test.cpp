/*
 * Checks the times given to records that were received under one shared time, first with
 * estimateTimes on plain vectors, then with recordTimes on snapshots of a RecordStore. A group's
 * first record keeps the received time, and a later one adds the seconds its on-board clock has
 * moved since that first record. Where the clock or the next known time contradicts such a sum,
 * the whole group falls back to the shared time. The store tests then ask for parts of a log and
 * expect the answers that a request for the whole log gives. Record numbers start at 1, while the
 * result vectors start at 0.
 */
#include "decoder/record_times.h"

#include "decoder/log_fixtures.h"
#include "decoder/telemetry_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace veltra {
namespace {

// NaN marks a missing time, and because it equals nothing, not even itself, the tests look for it
// with std::isnan.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kT = 1'777'600'000.0; // a reception time shared by a group

// The three vectors run in parallel, one entry per record. The field following is the time known
// after the run, or NaN if there is none.
struct GroupCase {
    const char* name;
    std::vector<double> reception;
    std::vector<double> clock;
    double following;
    std::vector<RecordTime> expected;
};

TEST(RecordTimes, EstimatesWithinGroupsWhereTheClockAllows)
{
    // The bound is strict: clocks 500 and 504 under a gap of 30 give kT + 4, but 500 and 510 under
    // a gap of 10 already reach the next time and stay at kT. With no later time, a span of 599
    // seconds is still estimated and one of 86400 is not.
    const GroupCase cases[] = {
        {"a clock running forward spreads the group",
         {kT, kT, kT, kT + 30},
         {500, 504, 509, 520},
         kNone,
         {{kT, false}, {kT + 4, true}, {kT + 9, true}, {kT + 30, false}}},
        {"two frames in one clock second share it",
         {kT, kT, kT + 10},
         {500, 500, 505},
         kNone,
         {{kT, false}, {kT, true}, {kT + 10, false}}},
        {"a clock running back keeps the shared time for the whole group",
         {kT, kT, kT, kT + 30},
         {500, 504, 502, 520},
         kNone,
         {{kT, false}, {kT, false}, {kT, false}, {kT + 30, false}}},
        {"a span reaching the next time frame keeps the shared time",
         {kT, kT, kT + 10},
         {500, 510, 515},
         kNone,
         {{kT, false}, {kT, false}, {kT + 10, false}}},
        {"the time after the run bounds its last group",
         {kT, kT},
         {500, 506},
         kT + 5,
         {{kT, false}, {kT, false}}},
        {"a last group with no time after it may span about a pass",
         {kT, kT, kT},
         {500, 800, 1099},
         kNone,
         {{kT, false}, {kT + 300, true}, {kT + 599, true}}},
        {"a clock jump in a last group keeps the shared time",
         {kT, kT},
         {500, 500 + 86400},
         kNone,
         {{kT, false}, {kT, false}}},
        {"a station clock set back bounds nothing forward",
         {kT, kT, kT - 100},
         {500, 501, 502},
         kNone,
         {{kT, false}, {kT, false}, {kT - 100, false}}},
        {"an estimate past the year 9999, which no time text can name, keeps the shared time",
         {253'402'300'799.0, 253'402'300'799.0},
         {500, 600},
         kNone,
         {{253'402'300'799.0, false}, {253'402'300'799.0, false}}},
        {"records without a time stay without one",
         {kNone, kNone, kT},
         {500, 501, 502},
         kNone,
         {{kNone, false}, {kNone, false}, {kT, false}}},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // estimateTimes fills the results in place, so the vector needs one slot per record before
        // the call.
        std::vector<RecordTime> out(c.reception.size());
        estimateTimes(c.reception, c.clock, c.following, out);
        for (std::size_t i = 0; i < out.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i + 1));
            if (std::isnan(c.expected[i].seconds))
                EXPECT_TRUE(std::isnan(out[i].seconds));
            else
                EXPECT_DOUBLE_EQ(out[i].seconds, c.expected[i].seconds);
            // The flag is checked apart from the seconds because they can agree while it differs:
            // clocks 500 and 500 give kT as an estimate, whereas a clock that runs back gives kT
            // as the plain shared time.
            EXPECT_EQ(out[i].estimated, c.expected[i].estimated);
        }
    }
}

// A log of two groups: ten frames after one time frame, then two after the next.
RecordStore twoGroups()
{
    RecordStore store;
    auto append = [&store](std::uint32_t rtc) { testing_support::appendWithClock(store, rtc); };
    // A time text applies to the records appended after it, so each setTimeText has to come before
    // its own group.
    store.setTimeText("2026-05-01 10:02:00.250 UTC");
    // The clocks advance by 0, 3, up to 27 seconds, well under the 59.75 seconds to the next time
    // text, so this group can be estimated.
    for (std::uint32_t i = 0; i < 10; ++i)
        append(1'000'000 + 3 * i);
    store.setTimeText("2026-05-01 10:03:00.000 UTC");
    append(1'000'060);
    append(1'000'063);
    return store;
}

TEST(RecordTimes, AnyRangeOfTheStoreSeesItsWholeGroups)
{
    const RecordStore store = twoGroups();
    const RecordSnapshot records = store.snapshot();
    std::vector<RecordTime> all(records.recordCount());
    // The second argument is the number of the first record wanted, and the length of the result
    // vector says how many follow.
    recordTimes(records, 1, all);
    const double start = all[0].seconds;
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_DOUBLE_EQ(all[i].seconds, start + 3.0 * static_cast<double>(i));
        EXPECT_EQ(all[i].estimated, i != 0);
    }
    // From 10:02:00.250 to 10:03:00.000 is 59.75 seconds. The clock moved 60 between the two
    // groups, but each group counts from its own first record, so that difference has no effect.
    EXPECT_DOUBLE_EQ(all[10].seconds, start + 59.75);
    EXPECT_FALSE(all[10].estimated);
    EXPECT_DOUBLE_EQ(all[11].seconds, start + 62.75);

    // Records 5 and 6 alone: the group still begins at record 1 and ends before record 11.
    std::vector<RecordTime> middle(2);
    // Record 5 is 12 seconds after the start only if the search goes back to record 1; taking
    // record 5 as the group's first would give it the shared time.
    recordTimes(records, 5, middle);
    EXPECT_DOUBLE_EQ(middle[0].seconds, all[4].seconds);
    EXPECT_DOUBLE_EQ(middle[1].seconds, all[5].seconds);
    EXPECT_TRUE(middle[1].estimated);
}

TEST(RecordTimes, AGroupLongerThanAnyPassKeepsItsSharedTimeWhereverItIsAskedFor)
{
    struct Case {
        std::size_t records;
        bool estimated;
    };
    // The two cases sit on either side of the limit: a group of exactly kMostGroupRecords is
    // estimated, and one more record turns the whole group back to the shared time.
    const Case cases[] = {{kMostGroupRecords, true}, {kMostGroupRecords + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        // One time frame, then frames whose clock moves a second every hundred.
        RecordStore store;
        store.setTimeText("2026-05-01 10:02:00.000 UTC");
        for (std::size_t i = 0; i < c.records; ++i) {
            tools::RawFields raw{};
            // Integer division keeps the clock still for a hundred records and never lets it run
            // back, so the number of records alone decides between the two cases.
            raw[fieldIndex("RTC Unix Time")] = static_cast<std::uint32_t>(1'000'000 + i / 100);
            store.appendPayload(payloadOf(tools::telemetryFrameContent(raw)));
        }
        const RecordSnapshot records = store.snapshot();
        std::vector<RecordTime> all(c.records);
        recordTimes(records, 1, all);
        // Record 1 is left out because it carries the received time itself and is not marked as
        // estimated in either case.
        for (const std::size_t number : {std::size_t{2}, c.records / 2, c.records}) {
            SCOPED_TRACE(number);
            RecordTime one;
            recordTimes(records, number, std::span(&one, 1));
            EXPECT_EQ(one.estimated, c.estimated);
            EXPECT_DOUBLE_EQ(one.seconds, all[number - 1].seconds) << "the same alone as among all";
            // Record n has had (n - 1) / 100 whole clock seconds since the first. Record 2
            // therefore adds 0, yet still counts as estimated in the shorter group.
            EXPECT_DOUBLE_EQ(one.seconds,
                             all[0].seconds + (c.estimated ? static_cast<double>((number - 1) / 100) : 0.0));
        }
    }
}

} // namespace
} // namespace veltra

namespace veltra {
namespace {

struct StorePart {
    const char* timeText; ///< the time frame before these records; "" for none, a bad one for a time unread
    std::vector<std::uint32_t> clocks;
};

// Each part sets its time text before its records, even when the text cannot be read, because such
// a text still ends the group before it.
RecordStore storeOf(const std::vector<StorePart>& parts)
{
    RecordStore store;
    for (const StorePart& part : parts) {
        store.setTimeText(part.timeText);
        for (const std::uint32_t clock : part.clocks)
            testing_support::appendWithClock(store, clock);
    }
    return store;
}

// The comparison is exact rather than within a tolerance: a record must not shift at all when a
// different range around it is asked for.
TEST(RecordTimes, EverySubRangeAnswersAsTheWholeStore)
{
    // The first log has 11 records and so 66 ranges, the second 9 records and 45. The second also
    // repeats a time after an unreadable one, which must not join the two groups, and ends with a
    // time from a month before.
    const std::vector<std::vector<StorePart>> logs = {
        {{"", {1, 2}},
         {"2026-05-01 10:02:00.250 UTC", {100, 103, 109}},
         {"2026-05-01 10:03:00.000 UTC", {160}},
         {"2026-05-01 10:04:00.000 UTC", {220, 218, 225}},
         {"2026-05-01 10:05:00.000 UTC", {280, 281}}},
        {{"2026-05-01 10:02:00.000 UTC", {100, 110}},
         {"not a time", {120, 121}},
         {"2026-05-01 10:02:00.000 UTC", {130, 131}},
         {"2026-04-01 09:00:00.000 UTC", {5, 6, 7}}},
    };
    for (const auto& log : logs) {
        const RecordStore store = storeOf(log);
        const RecordSnapshot records = store.snapshot();
        const std::size_t count = records.recordCount();
        std::vector<RecordTime> all(count);
        recordTimes(records, 1, all);
        for (std::size_t first = 1; first <= count; ++first)
            for (std::size_t last = first; last <= count; ++last) {
                SCOPED_TRACE(std::to_string(first) + " to " + std::to_string(last));
                std::vector<RecordTime> part(last - first + 1);
                recordTimes(records, first, part);
                for (std::size_t i = 0; i < part.size(); ++i) {
                    // Entry i of the part answers for record first + i, which stands at first - 1
                    // + i in the whole.
                    const RecordTime& whole = all[first - 1 + i];
                    EXPECT_EQ(std::isnan(part[i].seconds), std::isnan(whole.seconds));
                    if (!std::isnan(whole.seconds))
                        EXPECT_EQ(part[i].seconds, whole.seconds);
                    EXPECT_EQ(part[i].estimated, whole.estimated);
                }
            }
    }
}

TEST(RecordTimes, AnEstimateNeverPassesTheNextTimeReceived)
{
    // A time frame the log could not read lies between two groups: the records
    // after it were still received after the group before it.
    const RecordStore store = storeOf({{"2026-05-01 10:02:00.000 UTC", {100, 400}},
                                       {"not a time", {401}},
                                       {"2026-05-01 10:03:00.000 UTC", {402, 403}}});
    const RecordSnapshot records = store.snapshot();
    std::vector<RecordTime> all(records.recordCount());
    recordTimes(records, 1, all);
    EXPECT_LT(all[1].seconds, all[3].seconds) << "a group spans less than the gap to the next time known";
}

} // namespace
} // namespace veltra
