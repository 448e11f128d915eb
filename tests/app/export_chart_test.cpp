// veltra-export --chart: the window's chart of an archive, drawn without a display.

#include "exporter_run.h"
#include "support/chart_fixtures.h"
#include "support/ended_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace veltra {
namespace {

using testing_support::contentOf;
using testing_support::TempFolder;
using tools::KissLogBuilder;

// Runs the exporter in a temporary folder with the chart options and checks its exit status, its
// messages and the files it leaves. The fixture puts one archive there, so counting files tells
// whether a refused run wrote something. An SVG is read as text, in which linesIn() counts curves
// by colour; a PNG or PDF is known by its first bytes, and the PNG's size is read from its header.
// Status 2 stands for refused arguments, 1 for a chart with no record to draw.
QString q(const std::string& text) { return QString::fromStdString(text); }

// GoogleTest builds a new fixture for each test, so a test starts with archive.kss alone in its
// folder and sees nothing of earlier runs.
class ExportChart : public ::testing::Test {
protected:
    ExportChart() { m_log = m_folder.write("archive.kss", testing_support::threeDayPasses()); }
    QString folder() const { return q(m_folder.path().string()); }
    std::size_t fileCount() const
    {
        // The {} is a default-made directory_iterator, which is the end of the listing. Temporary
        // files count too, but not what lies inside a subfolder.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_folder.path()), {}));
    }

    TempFolder m_folder;
    std::string m_log;
};

TEST_F(ExportChart, BadArgumentsAreRefusedBeforeAnythingIsReadOrWritten)
{
    const QString log = q(m_log);
    // Messages are searched for within the output, so a row holds just the words that matter. The
    // misspelt row expects a complaint about the second caption only: "battery temp" passes in
    // lower case, while "bus vbat voltage" lacks a letter and gets a suggestion. The row with
    // archive.svg gives one path to both --chart-out and --csv.
    const struct {
        const char* name;
        QStringList arguments;
        const char* message;
    } cases[] = {
        {"unknown caption", {"--chart", "Battery Temp,Bus Volts", "--chart-out", "c.png", log}, "no field is captioned \"Bus Volts\""},
        {"misspelt caption", {"--chart", "battery temp,bus vbat voltage", "--chart-out", "c.png", log},
         "--chart battery temp,bus vbat voltage: no field is captioned \"bus vbat voltage\"; did you mean \"Bus VBatt Voltage\","},
        {"trailing comma", {"--chart", "Battery Temp,", "--chart-out", "c.png", log},
         "--chart Battery Temp,: an empty caption: captions are parted by single commas, with none at either end"},
        {"two commas", {"--chart", "Battery Temp,, +X Temp 0", "--chart-out", "c.png", log}, "an empty caption"},
        {"blanks alone", {"--chart", "  ", "--chart-out", "c.png", log}, "an empty caption"},
        {"no --chart-out", {"--chart", "Battery Temp", log}, "--chart and --chart-out go together"},
        {"no --chart", {"--chart-out", "c.png", log}, "--chart and --chart-out go together"},
        {"unknown format", {"--chart", "Battery Temp", "--chart-out", "c.jpg", log}, "ending in .png, .svg or .pdf"},
        {"unknown axis", {"--chart", "Battery Temp", "--chart-out", "c.png", "--chart-x", "utc", log}, "record, time or rtc"},
        {"size without height", {"--chart", "Battery Temp", "--chart-out", "c.png", "--chart-size", "800", log}, "WIDTHxHEIGHT"},
        {"size too small", {"--chart", "Battery Temp", "--chart-out", "c.png", "--chart-size", "99x500", log}, "WIDTHxHEIGHT"},
        {"seven fields",
         {"--chart", "-Z Temp 0,-Z Temp 1,+Z Temp 0,+Z Temp 1,-X Temp 0,-X Temp 1,+X Temp 0", "--chart-out", "c.png", log},
         "6 fields at most"},
        {"chart onto the input", {"--chart", "Battery Temp", "--chart-out", q(m_folder.file("archive.svg")), "--csv",
                                   q(m_folder.file("archive.svg")), log}, "is the chart"},
        {"live", {"--connect", "127.0.0.1:1", "--chart", "Battery Temp", "--chart-out", "c.png"}, "are for log files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExporterRun run = runExporter(c.arguments, folder());
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The one file is the fixture's archive. Counting after each row shows which arguments
        // left something behind.
        EXPECT_EQ(fileCount(), 1u) << "nothing written";
    }
}

// Each field's colour, as the SVG writes its strokes.
constexpr const char* kFirstColour = "#0046a0";
constexpr const char* kSecondColour = "#008c3c";

/// The polylines drawn in @p colour.
std::size_t linesIn(const std::string& svg, const std::string& colour)
{
    // Goes by the layout of the SVG text: the stroke colour stands on the line that opens a group,
    // and the polylines follow on lines of their own. A polyline counts for the last group opened
    // before it; closing tags are not followed, so one drawn after a nested group would count for
    // that group.
    std::size_t count = 0;
    std::string group;
    std::istringstream lines(svg);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<g ") != std::string::npos)
            group = line;
        else if (line.find("<polyline") != std::string::npos && group.find("stroke=\"" + colour + "\"") != std::string::npos)
            ++count;
    }
    return count;
}

TEST_F(ExportChart, SvgOfTwoFieldsOverThreeDaysShowsThePassesApart)
{
    const ExporterRun run = runExporter({"--chart", "Bus VBatt Voltage,+X Temp 0", "--chart-out", "days.svg",
                                         "--chart-x", "time", q(m_log)},
                                        folder());
    // An ASSERT, since the checks below read the file that a failed run may not have written.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("1 records without a reception time left out of the chart"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("all_veltra.csv"))) << "a chart alone writes no CSV";
    const std::string svg = contentOf(m_folder.file("days.svg"));
    // A line for each pass and one in the legend: no line across the nights.
    EXPECT_EQ(linesIn(svg, kFirstColour), 4u);
    // 3 passes and 1 legend line. A curve joined across the nights would give 1 and 1, so 2.
    EXPECT_EQ(linesIn(svg, kSecondColour), 4u);
    // The angle brackets make the date a whole text element, not a part of a longer one.
    for (const char* date : {">2026-03-15<", ">2026-03-16<"})
        EXPECT_NE(svg.find(date), std::string::npos) << date;
    EXPECT_NE(svg.find("Bus VBatt Voltage (V)"), std::string::npos);
    EXPECT_NE(svg.find("+X Temp 0 (deg C)"), std::string::npos);
}

TEST_F(ExportChart, EachFormatWithTheCsvInOneRun)
{
    // The first bytes tell the format whatever the file is called. In "\x89PNG" the hex escape
    // ends at the P, which is no hex digit.
    const struct {
        const char* name;
        const char* magic;
    } formats[] = {{"c.png", "\x89PNG"}, {"c.pdf", "%PDF"}, {"c.svg", "<?xml"}};
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        const ExporterRun run = runExporter({"--chart", "Battery Temp", "--chart-out", format.name, "--chart-x", "rtc",
                                             "--chart-size", "640x300", "--csv", "out.csv", q(m_log)},
                                            folder());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contentOf(m_folder.file(format.name)).starts_with(format.magic));
        const std::string csv = contentOf(m_folder.file("out.csv"));
        // Counts line ends: the heading, one record beyond those of the passes, and the passes'
        // own. Drawing a chart in the same run must not cost the CSV a record.
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 1 + testing_support::kPasses * testing_support::kRecordsAPass);
    }
    const std::string png = contentOf(m_folder.file("c.png"));
    // The IHDR chunk holds the width and height, big-endian, from byte 16.
    const auto word = [&](std::size_t at) {
        // The casts matter where char is signed. 640 is stored as 00 00 02 80, and 2 * 256 + 128
        // gives it back; without the cast the byte 80 would be widened to -128 and fill the upper
        // bits with ones.
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(word(16), 640);
    EXPECT_EQ(word(20), 300);
}

TEST_F(ExportChart, NoRecordToDrawFailsAndKeepsTheOldChart)
{
    // The old chart need not be an image: the test only asks whether its bytes are still there
    // afterwards.
    const std::string chart = m_folder.write("keep.png", std::string_view("yesterday's chart"));
    // What a run killed while it wrote the chart left: the next run removes it at its start.
    const std::string leftover =
        m_folder.write("keep.png.tmp-" + std::to_string(testing_support::endedProcess()) + "-0", std::string_view("x"));
    const std::string empty = m_folder.write("empty.kss", std::string_view());
    // A record with no time text before it has no reception time. It is in the log, yet --chart-x
    // time finds nowhere to put it.
    const std::string untimed = m_folder.write("untimed.kss", KissLogBuilder().telemetry({}));
    const struct {
        const char* name;
        QStringList arguments;
    } rows[] = {
        {"an empty log", {q(empty)}},
        {"no record with a reception time, by time", {"--chart-x", "time", q(untimed)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ExporterRun run =
            runExporter(QStringList{"--quiet", "--chart", "Battery Temp", "--chart-out", "keep.png"} + row.arguments,
                        folder());
        // 1, not 2: the arguments are in order, and only reading the log shows that there is
        // nothing to draw. The message must come through in spite of --quiet.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("keep.png: no record to draw; the chart is left as it was"), std::string::npos)
            << run.err;
        EXPECT_EQ(contentOf(chart), "yesterday's chart");
        // The first row's run has to remove the leftover. It is not written again, so the second
        // row finds it already gone.
        EXPECT_FALSE(std::filesystem::exists(leftover));
    }
}

TEST_F(ExportChart, LimitLinesAreDrawnWithLimits)
{
    // The archive's +X Temp 0 has to go beyond these limits at both levels, since an outlined
    // point is looked for in each of the two colours. Other temperatures in the fixture may call
    // for other limits here.
    const std::string limits = m_folder.write("limits.ini", std::string_view("+X Temp 0 = 0 12 25 28\n"));
    const ExporterRun run = runExporter({"--chart", "+X Temp 0", "--chart-out", "limits.svg", "--limits", q(limits),
                                         "--quiet", q(m_log)},
                                        folder());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = contentOf(m_folder.file("limits.svg"));
    // The points beyond them: in the field's colour, outlined in the level's.
    for (const char* drawn : {"stroke=\"#d20000\"", "stroke=\"#dc9600\"", "fill=\"#0046a0\" fill-opacity=\"1\" stroke=\"#d20000\"",
                              "fill=\"#0046a0\" fill-opacity=\"1\" stroke=\"#dc9600\""})
        EXPECT_NE(svg.find(drawn), std::string::npos) << drawn << ": the limit lines and the points beyond them";
}

} // namespace
} // namespace veltra
