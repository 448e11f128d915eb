// veltra-export judging every record against a limits file: the alarms, the
// summary and the exit status, from files and live.

#include "exporter_run.h"
#include "support/kiss_test_server.h"
#include "support/limit_fixtures.h"
#include "support/temp_folder.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace veltra {
namespace {

using testing_support::contentOf;
using testing_support::KissTestServer;
using testing_support::ScriptedClient;
using testing_support::TempFolder;
using tools::KissLogBuilder;

// Runs the exporter on small generated logs and compares its alarm rows, episode rows, summary and
// exit status with text worked out by hand. The fixture writes the limits file, a test builds a
// log whose values fall on chosen sides of those bounds, and runExporter hands back the status,
// out and err that the checks read. Reports sent to "-" are found in out, those sent to a file are
// read with contentOf. The exit status separates the outcomes: 0 for a finished run, 1 for a
// failed input, 2 for refused arguments or limits, and 3 for a level that --fail-on asks about.
QString q(const std::string& text) { return QString::fromStdString(text); }

using testing_support::kBattery;
using testing_support::kPanel;

using testing_support::batteryAndPanelPass;

// Google Test builds a new fixture object for each test, so each one gets its own folder and
// limits file and can write or name files without touching another's.
class ExportLimits : public ::testing::Test {
protected:
    ExportLimits()
    {
        // The four numbers are red low, yellow low, yellow high and red high. For the battery, 6.5
        // is red low, 7.0 is yellow low because it lies between 6.8 and 7.2, 8.0 is in limits and
        // 8.5 is yellow high. The expected rows below follow from these bounds, so changing one
        // means working the rows out again.
        m_limits = m_folder.write("limits.ini", std::string_view("Bus VBatt Voltage = 6.8 7.2 8.4 8.6\n"
                                                                  "+X Temp 0 = -20 -10 45 60\n"));
    }
    QString folder() const { return q(m_folder.path().string()); }

    TempFolder m_folder;
    // The path of the limits file, not its text. Messages are expected to quote it exactly as it
    // stands here.
    std::string m_limits;
};

TEST_F(ExportLimits, AlarmsNameEachRecordAndFieldOutOfLimitsInTimeOrder)
{
    // Each pair is one record's battery and panel value. Records count from 1 and lie one second
    // apart, so record 3 is at 10:21:02.
    const std::string log = m_folder.write("pass.kss", batteryAndPanelPass({{8.0, 20.0}, {7.0, 20.0}, {6.5, 61.0}, {8.6, 45.0}}));
    const ExporterRun run = runExporter(
        {"--csv", "/dev/null", "--limits", q(m_limits), "--alarms", "-", q(log)}, folder());
    EXPECT_EQ(run.status, 0) << run.err;
    // Record 1 is in limits and leaves no row. Record 3 breaks both fields, 6.5 below 6.8 and 61
    // above 60, and gives one row for each.
    EXPECT_EQ(run.out, "record;time;field;value;level;bound\r\n"
                       "2;2026-03-14 10:21:01.000 UTC;Bus VBatt Voltage;7.00;yellow;low\r\n"
                       "3;2026-03-14 10:21:02.000 UTC;Bus VBatt Voltage;6.50;red;low\r\n"
                       "3;2026-03-14 10:21:02.000 UTC;+X Temp 0;61.00;red;high\r\n"
                       "4;2026-03-14 10:21:03.000 UTC;Bus VBatt Voltage;8.60;yellow;high\r\n")
        << "on the red bound is yellow; +X Temp 0 on its yellow bound is in limits";
    // A range runs from the first to the last record at that level and may span records that were
    // not at it: yellow is 2 records over #2 to #4, because #3 was red.
    EXPECT_NE(run.err.find("limits: 2 fields out of limits\n"
                           "  Bus VBatt Voltage: red 1 record (#3 to #3), yellow 2 records (#2 to #4)\n"
                           "  +X Temp 0: red 1 record (#3 to #3), yellow 0 records\n"),
              std::string::npos)
        << run.err;
}

TEST_F(ExportLimits, FailOnGivesItsOwnExitStatus)
{
    const std::string healthy = m_folder.write("healthy.kss", batteryAndPanelPass({{8.0, 20.0}}));
    const std::string yellow = m_folder.write("yellow.kss", batteryAndPanelPass({{7.0, 20.0}}));
    const std::string red = m_folder.write("red.kss", batteryAndPanelPass({{8.0, 70.0}}));
    // The level given to --fail-on is the mildest one that counts, so a red record also satisfies
    // yellow, while a yellow one does not satisfy red. A missing input gives 1 even though the red
    // log in the same run would give 3, so a script can tell an incomplete run from a judged one.
    const struct {
        const char* name;
        QStringList arguments;
        int status;
    } rows[] = {
        {"healthy, fail on yellow", {"--fail-on", "yellow", q(healthy)}, 0},
        {"yellow, fail on red", {"--fail-on", "red", q(yellow)}, 0},
        {"yellow, fail on yellow", {"--fail-on", "yellow", q(yellow)}, 3},
        {"red, fail on yellow", {"--fail-on", "yellow", q(red)}, 3},
        {"red, fail on red", {"--fail-on", "red", q(red)}, 3},
        {"red, no fail-on", {q(red)}, 0},
        {"red and a file missing: the failure wins", {"--fail-on", "red", q(red), q(m_folder.file("gone.kss"))}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ExporterRun run = runExporter(QStringList{"--quiet", "--csv", "/dev/null", "--limits", q(m_limits)} +
                                                row.arguments,
                                            folder());
        EXPECT_EQ(run.status, row.status) << run.err;
        if (row.status == 3)
            EXPECT_NE(run.err.find("limits: a record reached "), std::string::npos) << "--quiet still says why";
    }
}

TEST_F(ExportLimits, AnEpisodeLastsWhileItsFieldStaysAtOneLevelAndSide)
{
    // In, yellow high twice, red high, in, red low twice, and the run ends: three episodes.
    const std::string log = m_folder.write(
        "pass.kss", batteryAndPanelPass({{8.0, 20}, {8.5, 20}, {8.55, 20}, {9.0, 20}, {8.0, 20}, {6.0, 20}, {6.5, 20}}));
    const std::string episodes = m_folder.file("episodes.csv");
    const ExporterRun run = runExporter(
        {"--csv", "/dev/null", "--limits", q(m_limits), "--alarm-episodes", q(episodes), q(log)}, folder());
    EXPECT_EQ(run.status, 0) << run.err;
    // From 8.55 to 9.0 the value stays high but changes level, so the yellow episode closes at
    // record 3 and a red one opens at record 4. Worst is the value farthest out on the episode's
    // side: the highest, 8.55, for the yellow one, and the lowest, 6.00, for the red low one
    // although 6.50 came after it. The last row also shows that an episode still open when the log
    // ends is written.
    EXPECT_EQ(contentOf(episodes),
              "field;level;side;first_record;last_record;first_time;last_time;worst\r\n"
              "Bus VBatt Voltage;yellow;high;2;3;2026-03-14 10:21:01.000 UTC;2026-03-14 10:21:02.000 UTC;8.55\r\n"
              "Bus VBatt Voltage;red;high;4;4;2026-03-14 10:21:03.000 UTC;2026-03-14 10:21:03.000 UTC;9.00\r\n"
              "Bus VBatt Voltage;red;low;6;7;2026-03-14 10:21:05.000 UTC;2026-03-14 10:21:06.000 UTC;6.00\r\n");
    EXPECT_NE(run.err.find("limits: 3 alarm episodes\n"
                           "  Bus VBatt Voltage yellow high: #2 to #3, 2026-03-14 10:21:01.000 UTC to "
                           "2026-03-14 10:21:02.000 UTC, worst 8.55\n"),
              std::string::npos)
        << run.err;

    // A broken sensor: an episode without a value, which the alarms call "none".
    const ExporterRun broken = runExporter({"--csv", "/dev/null", "--limits", q(m_limits), "--alarm-episodes", "-",
                                            q(m_folder.write("broken.kss", testing_support::brokenPanelPass()))},
                                           folder());
    // Without a value there is no side and no worst, so both cells read none. An episode of one
    // record has the same first and last record and time.
    EXPECT_NE(broken.out.find("+X Temp 0;red;none;1;1;2026-03-14 10:21:00.000 UTC;2026-03-14 10:21:00.000 UTC;none\r\n"),
              std::string::npos)
        << broken.out;
}

TEST_F(ExportLimits, TheSummaryNamesTwentyEpisodesAndCountsTheRest)
{
    tools::KissLogBuilder log;
    // Each round adds a red record, 9.0 being above 8.6, and then one in limits. The second record
    // keeps the rounds apart: without it the 25 red records would follow one another and make a
    // single episode.
    for (int i = 0; i < 25; ++i)
        log.bytes(batteryAndPanelPass({{9.0, 20}, {8.0, 20}}).data());
    const ExporterRun run =
        runExporter({"--csv", "/dev/null", "--limits", q(m_limits), q(m_folder.write("spikes.kss", log))}, folder());
    EXPECT_NE(run.err.find("limits: 25 alarm episodes\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("  and 5 more\n"), std::string::npos) << run.err;
    std::size_t lines = 0;
    // With the level and side before the colon, this text matches episode lines only; the line
    // that sums up the field has its colon right after the caption. Searching on from at + 1 steps
    // past the match just counted, so the loop comes to an end.
    for (std::size_t at = run.err.find("  Bus VBatt Voltage red high: #"); at != std::string::npos;
         at = run.err.find("  Bus VBatt Voltage red high: #", at + 1))
        ++lines;
    EXPECT_EQ(lines, 20u) << run.err;
}

TEST_F(ExportLimits, BrokenSensorIsRedThoughItsNumberStays)
{
    const std::string log = m_folder.write("broken.kss", testing_support::brokenPanelPass());
    const std::string csv = m_folder.file("out.csv");
    // The verdict cannot come from the number here: a plain 0.00 lies between -10 and 45 and would
    // pass.
    const ExporterRun run = runExporter(
        {"--csv", q(csv), "--limits", q(m_limits), "--alarms", "-", "--fail-on", "yellow", q(log)}, folder());
    // A broken sensor counts for --fail-on like any other red, and red is enough when yellow is
    // asked for.
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out, "record;time;field;value;level;bound\r\n"
                       "1;2026-03-14 10:21:00.000 UTC;+X Temp 0;none;red;none\r\n");
    EXPECT_NE(run.err.find("  +X Temp 0: red 1 record (#1 to #1)"), std::string::npos) << run.err;
    EXPECT_NE(contentOf(csv).find(";0.00;"), std::string::npos) << "the CSV keeps the number it has always shown";
}

TEST_F(ExportLimits, TimeTextFromTheLogForgesNoCellNorLine)
{
    // The other raw fields stay zero, so the battery reads 0.00, which is below 6.8 and accounts
    // for a red row of its own in the expected alarms.
    tools::RawFields raw{};
    raw[kPanel] = tools::rawValueFor(kPanel, 61.0);
    KissLogBuilder log;
    // The time text holds separators, quotes and a line ending with the start of another row
    // behind it. Copied as it stands, it would put a false battery reading into record 1 and add a
    // record 9.
    log.timeText("2026-03-14 10:21:00.000 UTC;Bus VBatt Voltage;\"1.00\";red\r\n9;x;y").telemetry(raw);
    const std::string path = m_folder.write("forged.kss", log);
    const std::string csv = m_folder.file("out.csv");
    const ExporterRun run = runExporter({"--csv", q(csv), "--limits", q(m_limits), "--alarms", "-", q(path)}, folder());
    EXPECT_EQ(run.status, 0) << run.err;
    // The time cell is left empty rather than filled with a repaired form of the text, and the
    // record is still judged.
    EXPECT_EQ(run.out, "record;time;field;value;level;bound\r\n"
                       "1;;Bus VBatt Voltage;0.00;red;low\r\n"
                       "1;;+X Temp 0;61.00;red;high\r\n")
        << "no time, and no line of the log's making";
    const std::string lines = contentOf(csv);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << "the header and the record";
}

TEST_F(ExportLimits, LimitsThatJudgeNothingAreRefused)
{
    // 70.0 is above the panel's red bound of 60, so with working limits --fail-on red would give
    // 3. Status 2 shows that the run is refused, instead of ending in a 0 that reads as a healthy
    // pass when nothing was judged.
    const std::string log = m_folder.write("red.kss", batteryAndPanelPass({{8.0, 70.0}}));
    const struct {
        const char* name;
        // The second text lacks the 0 that ends the caption "+X Temp 0". Its only line is refused,
        // which leaves as few limits as the empty file does.
        std::string_view text;
    } rows[] = {{"empty", ""}, {"every line refused", "+X Temp = -20 -10 45 60\n"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string limits = m_folder.write("nothing.ini", row.text);
        const ExporterRun run =
            runExporter({"--quiet", "--csv", "/dev/null", "--limits", q(limits), "--fail-on", "red", q(log)}, folder());
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(limits + " ignored: it sets no limits"), std::string::npos) << run.err;
    }
}

TEST_F(ExportLimits, BadLimitsAreNamedAndBadUsageRefused)
{
    const std::string log = m_folder.write("pass.kss", batteryAndPanelPass({{7.0, 20.0}}));
    const std::string mixed = m_folder.write("mixed.ini", std::string_view("No Such Field = 1 2 3 4\n"
                                                                          "Bus VBatt Voltage = 6.8 7.2 8.4 8.6\n"));
    const ExporterRun partly = runExporter({"--csv", "/dev/null", "--limits", q(mixed), "--fail-on", "yellow", q(log)},
                                           folder());
    EXPECT_EQ(partly.status, 3) << "the good lines still apply";
    EXPECT_NE(partly.err.find(mixed + ":1: no field is captioned \"No Such Field\""), std::string::npos) << partly.err;

    // These runs must stop with 2 before doing any work. The rows that pair two paths guard
    // against one file being used twice, as an input and an output or as two outputs. In the last
    // row a.csv and ./a.csv differ as text but name the same file, so comparing the strings would
    // not be enough.
    const struct {
        const char* name;
        QStringList arguments;
        std::string message;
    } rows[] = {
        {"a folder as limits", {"--limits", folder(), q(log)}, m_folder.path().string() + " ignored: cannot read file"},
        {"alarms without limits", {"--alarms", "a.csv", q(log)}, "--alarms, --alarm-episodes and --fail-on need --limits"},
        {"fail-on without limits", {"--fail-on", "red", q(log)}, "--alarms, --alarm-episodes and --fail-on need --limits"},
        {"an unknown level", {"--limits", q(m_limits), "--fail-on", "blue", q(log)}, "--fail-on blue: not red or yellow"},
        {"both on standard output", {"--csv", "-", "--limits", q(m_limits), "--alarms", "-", q(log)},
         "only one of the CSV, the alarms and the alarm episodes can go to standard output"},
        {"alarms onto the log", {"--limits", q(m_limits), "--alarms", q(log), q(log)},
         "the alarms " + log + " is the input file " + log},
        {"CSV onto the limits", {"--csv", q(m_limits), "--limits", q(m_limits), q(log)},
         "the CSV " + m_limits + " is the limits file " + m_limits},
        {"episodes without limits", {"--alarm-episodes", "e.csv", q(log)},
         "--alarms, --alarm-episodes and --fail-on need --limits"},
        {"alarms and episodes on standard output", {"--limits", q(m_limits), "--alarms", "-", "--alarm-episodes", "-", q(log)},
         "only one of the CSV, the alarms and the alarm episodes can go to standard output"},
        {"episodes onto the alarms", {"--limits", q(m_limits), "--alarms", "a.csv", "--alarm-episodes", "./a.csv", q(log)},
         "the alarms a.csv is the alarm episodes ./a.csv"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ExporterRun run = runExporter(row.arguments, folder());
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    }
    // One row above aims the CSV at the limits file. The unchanged text shows that the refusal
    // came before that output could overwrite it.
    EXPECT_EQ(contentOf(m_limits), "Bus VBatt Voltage = 6.8 7.2 8.4 8.6\n+X Temp 0 = -20 -10 45 60\n");
}

TEST_F(ExportLimits, LivePassIsJudgedAsItArrives)
{
    KissTestServer server;
    // The script sends both records once the exporter connects and then returns. No --reconnect is
    // given, so the run ends by itself and runExporter can return.
    server.serveOnce([](const ScriptedClient& client) { client.send(batteryAndPanelPass({{8.0, 20.0}, {6.0, 20.0}}).data()); });
    const ExporterRun run = runExporter({"--connect", q("127.0.0.1:" + std::to_string(server.port())), "--csv",
                                         "/dev/null", "--limits", q(m_limits), "--alarms", "-", "--fail-on", "red"},
                                        folder());
    // The second record's 6.0 is below 6.8 and gives the 3. The first, at 8.0, leaves no row but
    // still counts, so the alarm is numbered 2.
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out, "record;time;field;value;level;bound\r\n"
                       "2;2026-03-14 10:21:01.000 UTC;Bus VBatt Voltage;6.00;red;low\r\n");
}

} // namespace
} // namespace veltra
