/*
 * Checks the way from a time frame to its text and between that text and milliseconds since 1970.
 * timeTextOf takes a frame's bytes and gives a text, cut from the frame or made from a binary
 * stamp. formatUtcMilliseconds and parseUtcMilliseconds are inverse to each other, and parsing
 * refuses a text that is not exactly in the form that formatting gives.
 */
#include "decoder/time_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltra {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(TimeTextOf, TakesTheTimeBeforeUtcOrTheWholeText)
{
    struct Case {
        const char* name;
        std::string frame;
        std::string expected;
    } const cases[] = {
        {"usual stamp", "\t2026-03-14 10:21:05.123 UTC", "2026-03-14 10:21:05.123 UTC"},
        {"UTC at position 30 starts at the sixth character", "\tabcd2026-03-14 10:21:05.123 UTC\r\n",
         "2026-03-14 10:21:05.123 UTC\r\n"},
        {"UTC at position 25", "\t23456789012345678901234UTC", "\t23456789012345678901234UTC"},
        {"UTC too early", "\t2026-03-14 UTC 10:21", "\t2026-03-14 UTC 10:21"},
        {"no UTC", "\t2026-03-14 10:21:05.123 GMT", "\t2026-03-14 10:21:05.123 GMT"},
        {"first UTC counts", "\tUTC 2026-03-14 10:21:05.123 UTC", "\tUTC 2026-03-14 10:21:05.123 UTC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timeTextOf(bytesOf(c.frame)), c.expected);
    }
}

TEST(TimeTextOf, ReadsTheBinaryMillisecondStamp)
{
    // 1000000000123 ms: 2001-09-09 01:46:40.123 UTC, big-endian after the command byte.
    const std::vector<std::uint8_t> frame{9, 0x00, 0x00, 0x00, 0xE8, 0xD4, 0xA5, 0x10, 0x7B};
    // The first byte is 9, the same as the tab of the text frames, so the two forms must be told
    // apart by what follows it.
    EXPECT_EQ(timeTextOf(frame), "2001-09-09 01:46:40.123 UTC");
}

TEST(FormatUtcMilliseconds, HandlesCalendarCorners)
{
    EXPECT_EQ(formatUtcMilliseconds(0), "1970-01-01 00:00:00.000 UTC");
    // 2000 is a leap year although it ends a century, because 400 divides it.
    EXPECT_EQ(formatUtcMilliseconds(951782400000), "2000-02-29 00:00:00.000 UTC");
    EXPECT_EQ(formatUtcMilliseconds(4102444799999), "2099-12-31 23:59:59.999 UTC");
}

TEST(ParseUtcMilliseconds, TakesOnlyExactStampsOfTheUsualForm)
{
    // The form is strict to the character: two digits of milliseconds, a T between date and time
    // or a line end after UTC each give an empty result, as do days and hours that do not exist.
    const struct {
        const char* text;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"1970-01-01 00:00:00.000 UTC", 0},
        {"2001-09-09 01:46:40.123 UTC", 1000000000123},
        {"2000-02-29 00:00:00.000 UTC", 951782400000},
        {"2099-12-31 23:59:59.999 UTC", 4102444799999},
        {"2026-02-29 00:00:00.000 UTC", std::nullopt}, // no leap year
        {"2026-13-01 00:00:00.000 UTC", std::nullopt},
        {"2026-03-14 24:00:00.000 UTC", std::nullopt},
        {"1969-12-31 23:59:59.999 UTC", std::nullopt},
        {"2026-03-14 10:21:05.123 GMT", std::nullopt},
        {"2026-03-14 10:21:05.12 UTC", std::nullopt},
        {"2026-03-14T10:21:05.123 UTC", std::nullopt},
        {"2026-03-14 10:21:05.123 UTC\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseUtcMilliseconds(c.text), c.expected);
    }
    // Every day from 1970 into the 25th century, each at another time of day.
    for (std::uint64_t milliseconds = 0; milliseconds < 14'000'000'000'000; milliseconds += 86'400'000 + 3'601'007) {
        // The step is a day plus 1 hour and 1.007 seconds, so hours, seconds and milliseconds all
        // change from round to round. ASSERT ends the test at the first mismatch instead of
        // repeating it over 150000 rounds.
        const std::string text = formatUtcMilliseconds(milliseconds);
        ASSERT_EQ(parseUtcMilliseconds(text), milliseconds) << text;
    }
}

} // namespace
} // namespace veltra
