/*
 * Follows what a person types into a "go to" prompt, first through parsing into a record number, a
 * point in time or a time of day, then through the search for the matching record. Searches run on
 * a snapshot of a store filled in the test, and give either a record number or 0 with a refusal.
 * Records may lack a time or be out of time order, so the expected answers depend on both the
 * times and the order of appending.
 */
#include "decoder/go_to_target.h"

#include "decoder/log_fixtures.h"
#include "decoder/telemetry_frame.h"
#include "decoder/time_frame.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace veltra {
namespace {

using Kind = GoToTarget::Kind;

// Gives the expected value of a case from a full time text. value() makes a text that does not
// parse fail the test instead of yielding a wrong number.
std::uint64_t utc(const char* text)
{
    return parseUtcMilliseconds(text).value();
}

struct ParseCase {
    const char* typed;
    Kind kind;
    std::uint64_t value; ///< the record, or the milliseconds
    // The length in milliseconds of the smallest unit typed: 60'000 for "10:02", 100 for a
    // fraction of ".5", 10 for ".25" and a whole day for a bare date. It is not compared for
    // record numbers.
    std::uint64_t span;
};

TEST(GoToTarget, ReadsTheFormsAPersonTypes)
{
    // Milliseconds since midnight: 36'000'000 + 120'000 = 36'120'000.
    const std::uint64_t tenTwo = 10 * 3'600'000 + 2 * 60'000;
    // A number too large for 64 bits is not refused here but held at UINT64_MAX, leaving it to the
    // search to say that there is no such record. Leading zeros do not make a number octal.
    const ParseCase cases[] = {
        {"120", Kind::Record, 120, 0},
        {" #120 ", Kind::Record, 120, 0},
        {"007", Kind::Record, 7, 0},
        {"99999999999999999999999", Kind::Record, UINT64_MAX, 0},
        {"2026-05-01 10:02:31", Kind::Time, utc("2026-05-01 10:02:31.000 UTC"), 1000},
        {"2026-05-01 10:02", Kind::Time, utc("2026-05-01 10:02:00.000 UTC"), 60'000},
        {"2026-5-1  9:02", Kind::Time, utc("2026-05-01 09:02:00.000 UTC"), 60'000},
        {"2026-05-01T10:02:31.5Z", Kind::Time, utc("2026-05-01 10:02:31.500 UTC"), 100},
        {"2026-05-01 10:02 Z", Kind::Time, utc("2026-05-01 10:02:00.000 UTC"), 60'000},
        {"2026-05-01 10:02:31.123 UTC", Kind::Time, utc("2026-05-01 10:02:31.123 UTC"), 1},
        {"2026-05-01", Kind::Time, utc("2026-05-01 00:00:00.000 UTC"), 86'400'000},
        {"10:02:31", Kind::TimeOfDay, tenTwo + 31'000, 1000},
        {"10:02", Kind::TimeOfDay, tenTwo, 60'000},
        {" 10:02 utc", Kind::TimeOfDay, tenTwo, 60'000},
        {"0:00:00.25", Kind::TimeOfDay, 250, 10},
    };
    for (const ParseCase& row : cases) {
        std::string error;
        const std::optional<GoToTarget> target = parseGoToTarget(row.typed, &error);
        // Must end the test on failure, since the lines below dereference the target.
        ASSERT_TRUE(target) << row.typed << ": " << error;
        EXPECT_EQ(target->kind, row.kind) << row.typed;
        EXPECT_EQ(row.kind == Kind::Record ? target->record : target->milliseconds, row.value) << row.typed;
        if (row.kind != Kind::Record)
            EXPECT_EQ(target->span, row.span) << row.typed;
    }
}

TEST(GoToTarget, RefusesAnythingElseWithTheReason)
{
    // Begins with the closing quote, so each case puts the opening quote and the echoed input in
    // front of it.
    const std::string badForm =
        "\" is neither a record number nor a UTC time such as 2026-05-01 10:02:31 or 10:02";
    // There are three kinds of refusal: nothing typed, a form that is not understood, and a proper
    // form with impossible numbers. "10:2" belongs to the second, as minutes need two digits, and
    // "10:60" to the third. Dates before 1970 are refused as well. The echo is cut after 40
    // characters, and each control character appears as a question mark.
    const std::pair<std::string, std::string> cases[] = {
        {"", "type a record number or a UTC time"},
        {"   ", "type a record number or a UTC time"},
        {"abc", "\"abc" + badForm},
        {"-5", "\"-5" + badForm},
        {"12.5", "\"12.5" + badForm},
        {"#", "\"#" + badForm},
        {"12 UTC", "\"12 UTC" + badForm},
        {"10:2", "\"10:2" + badForm},
        {"10:02:3", "\"10:02:3" + badForm},
        {"10:02:31.1234", "\"10:02:31.1234" + badForm},
        {"2026-05-01 10", "\"2026-05-01 10" + badForm},
        {"2026-05-01x10:02", "\"2026-05-01x10:02" + badForm},
        {"2026/05/01", "\"2026/05/01" + badForm},
        {"2026-05-01 10:02 CET", "\"2026-05-01 10:02 CET" + badForm},
        {"2026-02-30 10:00", "no such date and time: 2026-02-30 10:00"},
        {"2026-13-01", "no such date and time: 2026-13-01"},
        {"1969-12-31 23:59", "no such date and time: 1969-12-31 23:59"},
        {"25:00", "no such time of day: 25:00"},
        {"10:60", "no such time of day: 10:60"},
        {std::string(100, 'x'), "\"" + std::string(40, 'x') + "..." + badForm},
        {"\x01\x02", "\"??" + badForm},
    };
    for (const auto& [typed, expected] : cases) {
        std::string error;
        EXPECT_FALSE(parseGoToTarget(typed, &error)) << typed;
        EXPECT_EQ(error, expected) << typed;
    }
}

// Record 1 without a time; single records a few minutes apart around midnight,
// one of them out of order as a second file brings it; and a pair that shares a
// time, told apart by the on-board clock.
RecordStore aroundMidnight()
{
    RecordStore store;
    auto append = [&store](std::uint32_t rtc) { testing_support::appendWithClock(store, rtc); };
    // Appended before the store has any time text, which is what leaves record 1 without a time.
    append(0);
    for (const char* time : {"2026-05-01 23:50:00.000 UTC", "2026-05-01 23:55:00.500 UTC",
                             "2026-05-02 00:05:00.000 UTC", "2026-05-01 23:52:00.000 UTC"}) {
        // Has to come before append(), because a time text applies to the records that follow it.
        store.setTimeText(time);
        append(0);
    }
    store.setTimeText("2026-05-02 00:10:00.000 UTC");
    append(1'000'000);
    // The clock is 4 seconds ahead of record 6 under the same time text, so record 7 counts as
    // received at 00:10:04.
    append(1'000'004);
    return store;
}

using AnswerCase = std::pair<const char*, GoToAnswer>;

void expectAnswers(const RecordSnapshot& records, std::span<const AnswerCase> cases)
{
    for (const auto& [typed, expected] : cases) {
        const GoToAnswer answer = findGoToRecord(records, typed);
        EXPECT_EQ(answer.record, expected.record) << typed;
        EXPECT_EQ(answer.refusal, expected.refusal) << typed;
    }
}

TEST(GoToTarget, LeadsToTheRecordOfThatNumberOrTheNearestAtOrAfterThatTime)
{
    const RecordStore store = aroundMidnight();
    const RecordSnapshot records = store.snapshot();
    const std::string later = "no record at or after ";
    const std::string latest = ": the latest was received at 2026-05-02 00:10:04.000 UTC";
    // The nearest record is sought by time, not by number: 23:51 leads to record 5 at 23:52,
    // although record 3 at 23:55 comes earlier in the store. A time of day means its next
    // occurrence from the earliest reception on. With that at 23:50 on May 1, "00:05" falls on May
    // 2, and so does "23:49", which is then later than every record.
    const AnswerCase cases[] = {
        {"1", {1, {}}},
        {"#7", {7, {}}},
        {"0", {0, "no record 0: records run from 1 to 7"}},
        {"#0008", {0, "no record 8: records run from 1 to 7"}},
        {"99999999999999999999999", {0, "no record 99999999999999999999999: records run from 1 to 7"}},
        {"2026-05-01 23:50", {2, {}}},
        {"2026-04-30", {2, {}}},
        {"2026-05-01 23:52", {5, {}}},
        {"2026-05-01 23:51", {5, {}}},
        {"2026-05-01 23:55:00.5", {3, {}}},
        {"2026-05-01 23:55:00.501", {4, {}}},
        {"2026-05-03", {0, later + "2026-05-03 00:00:00.000 UTC" + latest}},
        {"23:50", {2, {}}},
        {"00:05", {4, {}}},
        {"23:49", {0, later + "2026-05-02 23:49:00.000 UTC" + latest}},
        {"00:10:03", {7, {}}},
        {"abc",
         {0, "\"abc\" is neither a record number nor a UTC time such as 2026-05-01 10:02:31 or 10:02"}},
    };
    expectAnswers(records, cases);
    // The time given is that of record 2, as record 1 has none.
    EXPECT_EQ(goToRange(records), "records 1 to 7, the first received 2026-05-01 23:50:00.000 UTC");
}

// A later pass opened first, then the earlier one: the times go back at record 3.
TEST(GoToTarget, FindsTimesInAnEarlierPassOpenedSecond)
{
    RecordStore store;
    for (const char* time : {"2026-05-01 12:00:00.000 UTC", "2026-05-01 12:30:00.000 UTC",
                             "2026-05-01 08:00:00.000 UTC", "2026-05-01 08:30:00.000 UTC"}) {
        store.setTimeText(time);
        testing_support::appendWithClock(store, 0);
    }
    const RecordSnapshot records = store.snapshot();
    // The day for a bare time must be counted from the earliest reception, 08:00 in record 3.
    // Counted from record 1 at 12:00, "08:30" would fall on the next day and find nothing.
    // Likewise the latest time in the refusal is that of record 2, not of the last record.
    const AnswerCase cases[] = {
        {"08:30", {4, {}}},
        {"08:10", {4, {}}},
        {"08:00", {3, {}}},
        {"2026-05-01 08:10", {4, {}}},
        {"12:10", {2, {}}},
        {"2026-04-30 23:00", {3, {}}},
        {"12:31",
         {0, "no record at or after 2026-05-01 12:31:00.000 UTC: the latest was received at 2026-05-01 "
             "12:30:00.000 UTC"}},
    };
    expectAnswers(records, cases);
}

TEST(GoToTarget, SaysWhyWhereThereIsNothingToGoTo)
{
    const RecordStore none;
    // An empty store gives the same answer to a number and to a time.
    EXPECT_EQ(findGoToRecord(none.snapshot(), "1").refusal, "no records to go to");
    EXPECT_EQ(findGoToRecord(none.snapshot(), "10:00").refusal, "no records to go to");
    EXPECT_EQ(goToRange(none.snapshot()), "no records to go to");

    RecordStore untimed;
    // No time text is set and the frame's on-board clock reads 0, so there is nothing to date the
    // record by. Going by number still works.
    untimed.appendPayload(payloadOf(testing_support::markedFrame(1)));
    EXPECT_EQ(findGoToRecord(untimed.snapshot(), "10:00").refusal, "no record has a reception time to go by");
    EXPECT_EQ(findGoToRecord(untimed.snapshot(), "2").refusal, "no record 2: the only record is 1");
    EXPECT_EQ(findGoToRecord(untimed.snapshot(), "1").record, 1u);
    EXPECT_EQ(goToRange(untimed.snapshot()), "record 1, without reception times");
}

} // namespace
} // namespace veltra
