// The levels of a value against its limits, and the limits file.

#include "limits/field_limits.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace veltra {
namespace {

using testing_support::TempFolder;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The bounds belong to the range inside them: 7.2 is still in limits, and 6.8 is still yellow,
// reported against 7.2. Below that, 6.52 crosses both low bounds and is reported against the red
// one.
TEST(Limits, JudgeTheValueAgainstEachLevelAndBound)
{
    // The bounds stand in the order red low, yellow low, yellow high, red high, as in a line of
    // the limits file.
    const FieldLimits all{6.8, 7.2, 8.4, 8.6};
    // Only the yellow low bound is set. The three empty ones judge nothing, so even 1e300 is in
    // limits.
    const FieldLimits lowYellowOnly{std::nullopt, -110, std::nullopt, std::nullopt};
    const struct {
        const char* name;
        double value;
        FieldLimits limits;
        LimitLevel level;
        LimitSide side;
        // The bound the value crossed. An infinite value is red even where that side is open, and
        // is then reported with itself as the bound.
        double bound;
    } rows[] = {
        {"inside", 8.0, all, LimitLevel::InLimits, LimitSide::None, 0},
        {"on the yellow low bound", 7.2, all, LimitLevel::InLimits, LimitSide::None, 0},
        {"on the yellow high bound", 8.4, all, LimitLevel::InLimits, LimitSide::None, 0},
        {"below yellow low", 7.0, all, LimitLevel::Yellow, LimitSide::Low, 7.2},
        {"above yellow high", 8.5, all, LimitLevel::Yellow, LimitSide::High, 8.4},
        {"on the red low bound", 6.8, all, LimitLevel::Yellow, LimitSide::Low, 7.2},
        {"on the red high bound", 8.6, all, LimitLevel::Yellow, LimitSide::High, 8.4},
        {"below red low", 6.52, all, LimitLevel::Red, LimitSide::Low, 6.8},
        {"above red high", 9.0, all, LimitLevel::Red, LimitSide::High, 8.6},
        {"an open bound is no bound", -1e300, FieldLimits{}, LimitLevel::InLimits, LimitSide::None, 0},
        {"only a low yellow bound", -111, lowYellowOnly, LimitLevel::Yellow, LimitSide::Low, -110},
        {"far above an open high side", 1e300, lowYellowOnly, LimitLevel::InLimits, LimitSide::None, 0},
        {"NaN is never in limits", kNaN, all, LimitLevel::Red, LimitSide::None, kNaN},
        {"NaN with open bounds", kNaN, lowYellowOnly, LimitLevel::Red, LimitSide::None, kNaN},
        {"+infinity", kInf, lowYellowOnly, LimitLevel::Red, LimitSide::High, kInf},
        {"-infinity", -kInf, all, LimitLevel::Red, LimitSide::Low, -kInf},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Judgement judgement = judge(row.value, row.limits);
        EXPECT_EQ(judgement.level, row.level);
        EXPECT_EQ(judgement.side, row.side);
        // A value in limits crossed no bound, so the 0 in its row is only a filler, and NaN could
        // not be compared for equality.
        if (row.level != LimitLevel::InLimits && !std::isnan(row.bound)) {
            EXPECT_EQ(judgement.bound, row.bound);
        }
    }
}

// A reading that failed arrives as 0.0 together with a flag, since the number alone could pass for
// a real measurement.
TEST(Limits, NoValueIsRedWhereverTheFieldHasLimits)
{
    LimitTable table;
    const std::size_t limited = fieldIndex("+X Temp 0");
    table.set(limited, {-20.0, -10.0, 45.0, 60.0});
    // The third argument says that there is no value. It overrides the number, which would be in
    // limits between -10 and 45.
    const Judgement broken = table.judge(limited, 0.0, true);
    EXPECT_EQ(broken.level, LimitLevel::Red) << "0.00 lies inside the limits, but is no reading";
    EXPECT_TRUE(broken.noValue);
    // The same number without the flag is judged as an ordinary reading.
    EXPECT_EQ(table.judge(limited, 0.0).level, LimitLevel::InLimits);
    EXPECT_EQ(table.judge(fieldIndex("+X Temp 1"), 0.0, true).level, LimitLevel::InLimits) << "no limits, no judgement";
}

// Good and bad lines are mixed in one text to show that a bad line costs only itself: the lines
// around it still set their limits.
TEST(Limits, FileLinesGoodAndBad)
{
    const std::size_t battery = fieldIndex("Bus VBatt Voltage");
    const std::size_t rx = fieldIndex("Lithium #RX");
    const std::size_t reg = fieldIndex("Reg 3.3V input Curr");
    const std::size_t rssi = fieldIndex("Lithium RSSI");
    // Problems are reported by line number, and the comment and the blank line count too, so the
    // first bad line is number 8. The good lines vary in line ending, letter case, blanks and
    // number form, and the # inside a caption must not start a comment.
    const LimitsFile file = parseLimitsText("# caption = red_low yellow_low yellow_high red_high\n"
                                            "\n"
                                            "Bus VBatt Voltage = 6.8 7.2 8.4 8.6\r\n"
                                            "  lithium #rx = - - 1e6 +2e6\n"
                                            "Reg 3.3V input Curr=0 10 400 500\n"
                                            "Lithium RSSI = - -110 - -\n"
                                            "Lithium RSSI = - -120 - -\n"
                                            "Bus Nonsense = 1 2 3 4\n"
                                            "+X Temp 0 = -20 -10 45\n"
                                            "+X Temp 1 = -20 x 45 60\n"
                                            "+X Temp 1 = nan -10 45 60\n"
                                            "-X Temp 0 = -10 -20 45 60\n"
                                            "-X Temp 1 = -20 -10 60 45\n"
                                            "just words\n"
                                            "  battery \t TEMP = 1 2 3 4\n"
                                            "Batery Temp = 1 2 3 4\n"
                                            "\x1b]0;owned\x07Temp = 1 2 3 4\n"
                                            "-Y Temp 0 = -20 \x1b[2J 45 60\n",
                                            "limits.ini");
    // The result is checked before it is dereferenced, because a field without limits has nothing
    // to point to.
    ASSERT_TRUE(file.table.limits(battery));
    EXPECT_EQ(*file.table.limits(battery)->redLow, 6.8);
    EXPECT_EQ(*file.table.limits(battery)->redHigh, 8.6);
    ASSERT_TRUE(file.table.limits(rx)) << "a caption with # in any case";
    // A "-" in the file leaves that bound unset; it does not become 0.
    EXPECT_FALSE(file.table.limits(rx)->redLow);
    EXPECT_EQ(*file.table.limits(rx)->redHigh, 2e6);
    ASSERT_TRUE(file.table.limits(reg)) << "a caption with . and no blank around =";
    EXPECT_EQ(*file.table.limits(reg)->yellowHigh, 400);
    ASSERT_TRUE(file.table.limits(rssi));
    EXPECT_EQ(*file.table.limits(rssi)->yellowLow, -120) << "a later line wins";
    // A faulty line sets nothing at all. This one had three readable numbers out of four, and the
    // next had four in the wrong order.
    EXPECT_FALSE(file.table.limits(fieldIndex("+X Temp 0")));
    EXPECT_FALSE(file.table.limits(fieldIndex("-X Temp 0")));
    ASSERT_TRUE(file.table.limits(fieldIndex("Battery Temp"))) << "a caption in any case, with any blanks";
    EXPECT_EQ(*file.table.limits(fieldIndex("Battery Temp"))->redHigh, 4);
    // The list is compared whole, so it also fixes the order and shows that the good lines raise
    // no problem. Control characters from the file appear as visible escapes such as \x1B, so
    // printing a message cannot drive the terminal.
    EXPECT_EQ(file.problems, (std::vector<std::string>{
                                 "limits.ini:8: no field is captioned \"Bus Nonsense\"",
                                 "limits.ini:9: 4 bounds wanted (red_low yellow_low yellow_high red_high), 3 given",
                                 "limits.ini:10: \"x\" is not a number nor -",
                                 "limits.ini:11: \"nan\" is not a number nor -",
                                 "limits.ini:12: bounds out of order: red_low > yellow_low",
                                 "limits.ini:13: bounds out of order: yellow_high > red_high",
                                 "limits.ini:14: no \"=\" between caption and bounds",
                                 "limits.ini:16: no field is captioned \"Batery Temp\"; did you mean \"Battery Temp\"?",
                                 "limits.ini:17: no field is captioned \"\\x1B]0;owned\\x07Temp\"",
                                 "limits.ini:18: \"\\x1B[2J\" is not a number nor -",
                             }));
}

// A file that sets no limits would otherwise look the same as one whose limits are all kept. The
// refusal comes last, after the problems of the single lines that led to it.
TEST(Limits, FileThatJudgesNothingIsRefused)
{
    const struct {
        const char* name;
        std::string_view text;
        std::vector<std::string> problems;
    } cases[] = {
        {"empty", "", {"limits.ini ignored: it sets no limits"}},
        {"comments alone", "# none yet\n\n", {"limits.ini ignored: it sets no limits"}},
        {"every line bad",
         "Bus Nonsense = 1 2 3 4\n",
         {"limits.ini:1: no field is captioned \"Bus Nonsense\"", "limits.ini ignored: it sets no limits"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LimitsFile file = parseLimitsText(c.text, "limits.ini");
        EXPECT_TRUE(file.refused);
        EXPECT_EQ(file.problems, c.problems);
    }
}

TEST(Limits, ByteOrderMarkOfAnotherSystemsEditorIsSkipped)
{
    // The text begins with the three bytes of a UTF-8 byte order mark. Left in place they would
    // become part of the caption, and no field would match it.
    const LimitsFile file = parseLimitsText("\xEF\xBB\xBF+X Temp 0 = -20 -10 45 60\r\n", "limits.ini");
    // The message after << is evaluated only when the check fails, so front is not called on an
    // empty list.
    EXPECT_TRUE(file.problems.empty()) << file.problems.front();
    EXPECT_TRUE(file.table.limits(fieldIndex("+X Temp 0")));
}

TEST(Limits, FileThatIsNoSmallRegularFileIsRefused)
{
    TempFolder folder;
    const std::string fifo = folder.file("fifo.ini");
    // Nothing ever writes to this FIFO, so a reader that opened it in the ordinary blocking way
    // would wait forever and hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One byte over the limit is enough to be refused. The content is a single long comment, so
    // the size is the only thing reported.
    const std::string large = folder.write("large.ini", std::string(kMaxLimitsFileSize + 1, '#'));
    // The good file shows that the refusals in the other rows come from what those paths are, not
    // from the folder or the way of reading.
    const std::string good = folder.write("limits.ini", std::string_view("+X Temp 0 = -20 -10 45 60\n"));
    const struct {
        std::string path;
        std::string problem; ///< empty: read
    } rows[] = {
        {fifo, fifo + " ignored: not a regular file"},
        {folder.path().string(), folder.path().string() + " ignored: cannot read file: Is a directory"},
        {large, large + " ignored: larger than 1 MiB"},
        {folder.file("missing.ini"), folder.file("missing.ini") + " ignored: cannot open file: No such file or directory"},
        {good, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const LimitsFile file = readLimitsFile(row.path);
        if (row.problem.empty()) {
            EXPECT_TRUE(file.problems.empty());
            EXPECT_FALSE(file.table.empty());
        } else {
            // Exactly one problem is expected: a refused file is not parsed as well, which would
            // add complaints about its lines or its lack of limits.
            EXPECT_EQ(file.problems, std::vector<std::string>{row.problem});
            EXPECT_TRUE(file.table.empty());
        }
    }
}

} // namespace
} // namespace veltra
