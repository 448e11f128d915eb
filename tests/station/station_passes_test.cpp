// A station's passes: a recording per pass, split by silences on the steady
// clock, each ended pass with its TLM report and alarms, a log line when a
// field turns red; its own old recordings deleted and nothing else, a pass a
// crash cut short finished at the next start, and one a restart cut in two
// resumed.

#include "station/station_passes.h"

#include "export/tlm_report.h"
#include "support/ended_process.h"
#include "support/limit_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace veltra::station {
namespace {

using namespace std::chrono_literals;
using testing_support::contentOf;
using testing_support::TempFolder;

// A locale whose record texts show the battery's volts, so that a report tells which record it holds.
TextLocale batteryLocale()
{
    // Only the battery gets a text, cut to three characters: 9.0 becomes "9.000000" and then
    // "9.0". The satellite's time is the same for each record, so two reports differ by the
    // battery alone.
    TextLocale locale;
    locale.recordTexts = [](const FieldValues& values) {
        RecordTexts texts;
        texts.satelliteTime = "2026-03-14 10:21:00";
        texts.values[testing_support::kBattery] = std::to_string(values[testing_support::kBattery]).substr(0, 3);
        return texts;
    };
    return locale;
}

// In milliseconds since 1970, like every UTC time here. It also fixes the names of the recordings:
// a pass begun at this time is veltra_20260314_102100.
constexpr std::uint64_t kStart = 1'773'483'660'000; // 2026-03-14 10:21:00 UTC
// A day in milliseconds, 86,400,000, the unit of the harness's UTC clock.
constexpr std::uint64_t kDay = 24 * 3'600'000;

// A station's passes and the decoder that feeds them, on two clocks the test moves by hand. The
// UTC clock names the recordings and dates them; the steady one measures silences and waits. They
// move separately, so a test can let an hour go by in the names without a silence, or the reverse.
struct PassHarness {
    // Recordings go to the folder "passes", and the station's list of them to the folder above it.
    // A silence of 10 s ends a pass, and without keepDays nothing is deleted for its age.
    // Unfinished passes are dealt with in this constructor, so files and list must be in place
    // before it runs.
    explicit PassHarness(const TempFolder& folder, std::optional<unsigned> keepDays = std::nullopt)
        : passes({folder.path().string() + "/passes/", 10s, keepDays, &limits, &locale, folder.path().string()}, log,
                 {[this] { return utc; }, [this] { return steady; }})
    {
        // The passes are asked before each frame which recorder to use, so the frame that begins a
        // pass is already written to that pass's recording. The callback holds this harness's
        // address, so the harness must stay where it was made.
        decoder.setBeforeFrame([this] { decoder.setRecorder(passes.beforeFrame()); });
    }
    void push(const tools::KissLogBuilder& frames) { decoder.push(frames.data()); }

    // The four numbers are the bounds from low to high: below 6.8 red, below 7.2 yellow, above 8.4
    // yellow, above 8.6 red. So 8.0 is in limits, 7.0 yellow and low, 8.5 yellow and high, 9.0 red
    // and high. The passes get the address of this table, which must be made before them.
    LimitTable limits = parseLimitsText("Bus VBatt Voltage = 6.8 7.2 8.4 8.6\n", "limits.ini").table;
    TextLocale locale = batteryLocale();
    std::ostringstream said;
    StationLog log{said};
    std::uint64_t utc = kStart;
    std::chrono::steady_clock::time_point steady{};
    // Made after the limits, the locale, the log and the clocks it refers to, and before the
    // decoder that reports to it. Members are made in the order of their declaration, so this
    // order matters.
    StationPasses passes;
    LiveDecoder decoder{passes};
};

// The files in place, without the temporary ones of what is still being written.
std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    // A folder is read in no particular order, so the names are sorted before they can be compared
    // with a list.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") == std::string::npos)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The station's list of its recordings, as a run before left it.
void writeList(const TempFolder& folder, const std::string& lines)
{
    // A line is a path, alone or after a word: "open " for a pass that has not ended, "resumed "
    // for a recording that goes on with the pass before it. The list has to be written before the
    // harness is made.
    folder.write("recordings.list", lines);
}

// Sets when @p path, a link itself rather than its target, was last written.
void setWritten(const std::string& path, std::uint64_t utcMilliseconds)
{
    // Milliseconds are split into whole seconds and nanoseconds: 1500 gives 1 s and 500 *
    // 1,000,000 ns.
    const timespec time{static_cast<time_t>(utcMilliseconds / 1000),
                        static_cast<long>(utcMilliseconds % 1000) * 1'000'000};
    const timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Three records make the first pass, and their own times run a second apart, 10:21:00 to 10:21:02,
// though the test's clocks stand still while they are pushed. The pass is ended by a silence
// noticed in tick(), the second one by endPass(), and both must leave the same three files.
TEST(StationPasses, ASilenceEndsThePassWhichGetsItsReportAndAlarmsAndTheNextFrameBeginsAnother)
{
    const TempFolder folder;
    PassHarness station(folder);
    station.push(testing_support::batteryAndPanelPass({{8.0, 20}, {8.5, 20}, {9.0, 20}}));
    station.steady += 9s;
    station.passes.tick();
    EXPECT_EQ(station.passes.passes(), 1u);
    EXPECT_EQ(filesIn(folder.path() / "passes"), std::vector<std::string>{"veltra_20260314_102100.kss"})
        << "a silence shorter than the gap keeps the pass open, and its report and alarms unwritten";

    // 9 s and 1 s make exactly the gap of 10 s, which is already enough to end the pass. No frame
    // is needed for it, only a tick.
    station.steady += 1s;
    station.passes.tick();
    // An hour later by UTC, so the next recording is named 112100.
    station.utc += 3'600'000;
    station.push(testing_support::batteryAndPanelPass({{7.0, 20}}));
    station.passes.endPass();

    EXPECT_EQ(filesIn(folder.path() / "passes"),
              (std::vector<std::string>{"veltra_20260314_102100.alarms.csv", "veltra_20260314_102100.kss",
                                        "veltra_20260314_102100.tlm", "veltra_20260314_112100.alarms.csv",
                                        "veltra_20260314_112100.kss", "veltra_20260314_112100.tlm"}));
    EXPECT_EQ(station.passes.passes(), 2u);
    EXPECT_EQ(station.passes.passOfDay(), 2u);
    const std::string first = folder.path().string() + "/passes/veltra_20260314_102100";
    // The report holds one record, and "9.0" is the battery of the third. The first would show
    // "8.0".
    EXPECT_NE(contentOf(first + ".tlm").find("9.0"), std::string::npos) << "the report is of the pass's last record";
    const std::string alarms = contentOf(first + ".alarms.csv");
    EXPECT_NE(alarms.find("2;2026-03-14 10:21:01.000 UTC;Bus VBatt Voltage;8.50;yellow;high"), std::string::npos) << alarms;
    EXPECT_NE(alarms.find("3;2026-03-14 10:21:02.000 UTC;Bus VBatt Voltage;9.00;red;high"), std::string::npos) << alarms;
    // One line of header and two of alarms, for 8.5 and 9.0. The record with 8.0 volts is in
    // limits and has none.
    EXPECT_EQ(std::count(alarms.begin(), alarms.end(), '\n'), 3) << alarms;
    EXPECT_NE(contentOf(folder.path().string() + "/passes/veltra_20260314_112100.alarms.csv").find("7.00;yellow;low"),
              std::string::npos)
        << "each pass its own alarms, counted from its own first record";
    // These totals run over both passes: one red, from 9.0, and two yellow, from 8.5 and 7.0. The
    // line that ends the first pass counts only its own, one of each.
    EXPECT_EQ(station.passes.redValues(), 1u);
    EXPECT_EQ(station.passes.yellowValues(), 2u);

    const std::string log = station.said.str();
    EXPECT_NE(log.find("<6>pass 1 today begun: recording " + first + ".kss\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<4>red: Bus VBatt Voltage 9.00 V at 2026-03-14 10:21:02.000 UTC\n"), std::string::npos) << log;
    // Six frames for three records, because each record is sent with a time frame of its own.
    EXPECT_NE(log.find("<6>pass ended: " + first + ".kss, 3 records, 6 frames, 1 red and 1 yellow values\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("<6>pass 2 today begun"), std::string::npos) << log;
}

// The lines of @p log that begin with @p start.
std::size_t linesFrom(const std::string& log, const std::string& start)
{
    // The newline put before the log lets its first line be found like the others. Both searches
    // build the same text, so a position found in one holds in the next.
    std::size_t lines = 0;
    for (std::size_t at = ("\n" + log).find("\n" + start); at != std::string::npos;
         at = ("\n" + log).find("\n" + start, at + 1))
        ++lines;
    return lines;
}

// A line is due when the field goes from not red to red and a minute has passed since the last
// such line. A field that stays red changes once. At 30 s apart the second change comes 60 s after
// the first and is logged; at 1 s apart it comes after 2 s and is only counted.
TEST(StationPasses, AFieldTurningRedIsLoggedAtMostOnceAMinuteAndTheChangesLeftOutAreCounted)
{
    const struct {
        const char* name;
        std::vector<double> batteries; ///< a record each
        std::chrono::milliseconds apart;
        std::size_t redLines;
        const char* leftOut; ///< the line that counts those left out, a minute on; nullptr for none
    } cases[] = {
        {"a field that stays red", {9.0, 9.1, 9.2}, 1s, 1, nullptr},
        {"red again a minute later", {9.0, 8.0, 9.2}, 30s, 2, nullptr},
        {"red again within the minute", {9.0, 8.0, 9.2}, 1s, 1, "<4>1 more red changes not logged\n"},
        {"a noisy link that flips it every record", std::vector<double>(std::size_t{400}, 9.0), 10ms, 1,
         "<4>199 more red changes not logged\n"},
    };
    // Each row is copied, because the noisy one is changed below. It is known by its 400 records.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        if (c.batteries.size() == 400)
            for (std::size_t at = 1; at < c.batteries.size(); at += 2)
                c.batteries[at] = 8.0;
        const TempFolder folder;
        PassHarness station(folder);
        for (const double battery : c.batteries) {
            station.push(testing_support::batteryAndPanelPass({{battery, 20}}));
            station.steady += c.apart;
        }
        EXPECT_EQ(linesFrom(station.said.str(), "<4>red: "), c.redLines) << station.said.str();
        // At this point the only warnings are the red lines themselves.
        EXPECT_EQ(linesFrom(station.said.str(), "<4>"), c.redLines) << "no count before its minute is over";
        station.steady += 60s;
        // The first tick after the minute writes the count and the second must not repeat it.
        // Where nothing was left out, neither tick writes anything.
        station.passes.tick();
        station.passes.tick();
        const std::string log = station.said.str();
        EXPECT_EQ(linesFrom(log, "<4>"), c.redLines + (c.leftOut ? 1 : 0)) << log;
        if (c.leftOut)
            EXPECT_NE(log.find(c.leftOut), std::string::npos) << log;
    }
}

// A time that cannot be read comes from the radio link as it is, so it is made printable and kept
// short before it reaches the log.
TEST(StationPasses, ALogLineShowsAFewPrintableCharactersOfARecordsTimeNeverCutWithinOne)
{
    // Repeats a text that may be several bytes long, which the string constructor that repeats one
    // character cannot do.
    const auto times = [](int count, const std::string& text) {
        std::string repeated;
        for (int i = 0; i < count; ++i)
            repeated += text;
        return repeated;
    };
    // A time frame that holds no date is shown whole, its command byte (9) first.
    const struct {
        std::string time;
        std::string shown;
    } cases[] = {
        {"2026-03-14 10:21:00.000 UTC", "2026-03-14 10:21:00.000 UTC"},
        {times(250, "\x01"), "\\x09" + times(9, "\\x01") + "…"},
        {"A" + times(100, "\x01"), "\\x09A" + times(8, "\\x01") + "…"},
        {"A" + times(30, "\xC3\xBC"), "\\x09A" + times(17, "\xC3\xBC") + "…"},
        {times(300, "x"), "\\x09" + times(36, "x") + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const TempFolder folder;
        PassHarness station(folder);
        // The other fields stay zero. The harness has limits for the battery alone, so only the
        // battery can turn red.
        tools::RawFields raw{};
        raw[testing_support::kBattery] = tools::rawValueFor(testing_support::kBattery, 9.0);
        // The time frame goes first, because a record is dated by the time frame before it.
        station.push(tools::KissLogBuilder().timeText(c.time).telemetry(raw));
        const std::string log = station.said.str();
        EXPECT_NE(log.find("<4>red: Bus VBatt Voltage 9.00 V at " + c.shown + "\n"), std::string::npos)
            << log;
    }
}

// To be deleted, a recording must be on the list, lie in the station's own folder, carry a name of
// the station's date form, be a regular file and be older than 30 days. The table breaks one of
// these at a time. Reports and alarms are not listed: they go with their recording, and stay where
// it stays.
TEST(StationPasses, KeepDaysDeletesOnlyTheStationsOwnOldRecordingsWithTheirReportsEachAtNoticeLevel)
{
    const TempFolder folder;
    std::filesystem::create_directories(folder.path() / "passes");
    std::filesystem::create_directories(folder.path() / "window");
    enum class Kind { File, Folder, LinkToAnOldFile, Missing };
    // The ages lie on both sides of the limit: 31 days goes, 29 days stays. The name with "_2"
    // after the time is still of the station's form. Of the missing file nothing is left to
    // delete, so what is tested there is the list, checked at the end.
    const struct {
        const char* name;
        std::uint64_t age;
        bool listed;
        Kind kind;
        bool kept;
    } files[] = {
        {"passes/veltra_20260101_100000.kss", 40 * kDay, true, Kind::File, false},
        {"passes/veltra_20260101_100000.tlm", 40 * kDay, false, Kind::File, false},
        {"passes/veltra_20260101_100000.alarms.csv", 40 * kDay, false, Kind::File, false},
        {"passes/veltra_20260101_100000_2.kss", 31 * kDay, true, Kind::File, false},
        {"passes/veltra_20260201_100000.kss", 29 * kDay, true, Kind::File, true},
        {"passes/veltra_20260102_100000.kss", 40 * kDay, true, Kind::File, false},
        {"passes/veltra_20260102_100000.tlm", 40 * kDay, false, Kind::Folder, true}, // a person's, named like a report
        {"passes/veltra_20260103_100000.kss", 400 * kDay, true, Kind::LinkToAnOldFile, true},
        {"passes/veltra_20260104_100000.kss", 40 * kDay, true, Kind::Missing, false}, // deleted by hand
        // A person's files with names like ours, listed by a hand edit or not.
        {"passes/veltra_mission_archive_2024.kss", 400 * kDay, true, Kind::File, true},
        {"passes/veltra_mission_archive_2024.tlm", 400 * kDay, false, Kind::File, true},
        {"passes/veltra_thesis_data_chapter3.kss", 400 * kDay, false, Kind::File, true},
        {"passes/veltra_20251201_100000.kss", 100 * kDay, false, Kind::File, true},
        {"passes/veltra_20251201_100000.tlm", 100 * kDay, false, Kind::File, true},
        {"passes/notes.kss", 400 * kDay, false, Kind::File, true},
        // The window's recording in another folder, listed though it is not in the station's.
        {"window/veltra_20260101_100000.kss", 40 * kDay, true, Kind::File, true},
    };
    // The target of the link below, outside the folder of passes. It is as old as the link, so
    // only the fact that the path is a link keeps both from being deleted.
    const std::string person = folder.write("thesis.kss", "mine");
    setWritten(person, kStart - 400 * kDay);
    std::string list;
    // The files are made first and dated after, since writing a file sets its time anew. The list
    // gets its paths in the order of the table, which the check of the remaining list relies on.
    for (const auto& file : files) {
        const std::string path = folder.file(file.name);
        if (file.kind == Kind::File)
            folder.write(file.name, "x");
        else if (file.kind == Kind::Folder)
            std::filesystem::create_directory(path);
        else if (file.kind == Kind::LinkToAnOldFile)
            std::filesystem::create_symlink(person, path);
        if (file.kind != Kind::Missing)
            setWritten(path, kStart - file.age);
        if (file.listed)
            list += path + "\n";
    }
    writeList(folder, list);

    // Made only now that the files, their times and the list are in place; one tick is enough for
    // the deletion.
    PassHarness station(folder, 30);
    station.passes.tick();
    for (const auto& file : files)
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder.file(file.name))), file.kept)
            << file.name;
    EXPECT_EQ(testing_support::contentOf(person), "mine");
    const std::string log = station.said.str();
    EXPECT_NE(log.find("<5>deleted " + folder.file("passes/veltra_20260101_100000.tlm") + ": older than 30 days\n"),
              std::string::npos)
        << log;
    // Five lines: the recording of 1 January at 10:00 with its report and its alarms, the one with
    // "_2", and the one of 2 January. The folder named like a report and the file deleted by hand
    // get none.
    std::size_t deleted = 0;
    for (std::size_t at = log.find("<5>deleted "); at != std::string::npos; at = log.find("<5>deleted ", at + 1))
        ++deleted;
    EXPECT_EQ(deleted, 5u) << log;

    // A listed recording that was kept stays on the list, even where it will not be deleted, such
    // as the link or the one in the window's folder. The order is unchanged.
    const std::string kept = testing_support::contentOf(folder.file("recordings.list"));
    EXPECT_EQ(kept, folder.file("passes/veltra_20260201_100000.kss") + "\n" +
                        folder.file("passes/veltra_20260103_100000.kss") + "\n" +
                        folder.file("passes/veltra_mission_archive_2024.kss") + "\n" +
                        folder.file("window/veltra_20260101_100000.kss") + "\n")
        << "the deleted recordings and the missing one are off the list";
}

// There is no list at first, so the old file, though its name and its age would fit, cannot be
// known as the station's own and is not deleted.
TEST(StationPasses, RecordingsFromBeforeTheListAreLeftAloneAndTheLogSaysSoOnce)
{
    const TempFolder folder;
    std::filesystem::create_directories(folder.path() / "passes");
    const std::string old = folder.write("passes/veltra_20250101_100000.kss", "x");
    setWritten(old, kStart - 400 * kDay);
    {
        // The first run ends with this block, so that the second starts on the folder as a
        // finished run leaves it.
        PassHarness station(folder, 30);
        station.passes.tick();
        EXPECT_NE(station.said.str().find("<5>1 recording in " + folder.file("passes") +
                                          " is older than the station's list of its own, " +
                                          folder.file("recordings.list")),
                  std::string::npos)
            << station.said.str();
    }
    PassHarness again(folder, 30);
    again.passes.tick();
    EXPECT_EQ(again.said.str(), "");
    EXPECT_TRUE(std::filesystem::exists(old));
}

// A pass that ended well gives the files to compare with, byte for byte. A missing expectation
// means that the file must not be there at all.
TEST(StationPasses, APassCutShortIsFinishedFromItsRecordingAtTheNextStart)
{
    // What a pass leaves when it ends as it should: the cut one must get the same from its recording alone.
    const TempFolder live;
    std::string recorded;
    std::string report;
    std::string alarms;
    {
        // This run is closed before the others begin. It pushes one record of each kind, so the
        // alarms have a yellow and a red line to get right.
        PassHarness station(live);
        station.push(testing_support::batteryAndPanelPass({{8.0, 20}, {8.5, 20}, {9.0, 20}}));
        station.passes.endPass();
        const std::string stem = live.file("passes/veltra_20260314_102100");
        recorded = testing_support::contentOf(stem + ".kss");
        report = testing_support::contentOf(stem + ".tlm");
        alarms = testing_support::contentOf(stem + ".alarms.csv");
    }
    tools::KissLogBuilder timeOnly;
    // A recording with a time but no record: it has no last record to report, while its alarms are
    // a file with the header alone.
    timeOnly.timeText("2026-03-14 10:21:00.000 UTC");
    const std::string header = "record;time;field;value;level;bound\r\n";
    // A temporary file's name holds the number of the process that wrote it. The number of one
    // that has ended marks the file as left behind, not as being written.
    const std::string gone = std::to_string(testing_support::endedProcess());

    // The empty recording gives a warning and no files at all, unlike the one that holds a time
    // frame. The one held by another run is left untouched, so neither a file nor a log line comes
    // of it.
    const struct {
        const char* name;
        std::string recording;
        bool heldByAnotherRun;
        std::optional<std::string> report;
        std::optional<std::string> alarms;
        const char* said;
    } cases[] = {
        {"records", recorded, false, report, alarms, "<5>finished the pass cut short: "},
        {"no record", {timeOnly.data().begin(), timeOnly.data().end()}, false, {}, header,
         "<5>finished the pass cut short: "},
        {"empty", "", false, {}, {}, "<4>the pass cut short left an empty recording, nothing to finish: "},
        {"still recorded by another run", recorded, true, {}, {}, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const TempFolder folder;
        std::filesystem::create_directories(folder.path() / "passes");
        const std::string recording = folder.write("passes/veltra_20260314_102100.kss", row.recording);
        const std::string stem = folder.file("passes/veltra_20260314_102100");
        // Cut off in the middle of a line, as a crash would leave it. It belongs to the listed
        // recording by its name, so it is removed when that pass is finished, but kept while
        // another run holds the recording.
        const std::string stale = folder.write("passes/veltra_20260314_102100.alarms.csv.tmp-" + gone + "-1",
                                               header + "1;2026-03-14 10:21:00.000 UTC;Bus");
        // A temporary file like ours beside a recording the station did not make.
        const std::string foreign = folder.write("passes/veltra_20260314_080000.alarms.csv.tmp-" + gone + "-1", "x");
        // Marked open, which tells the next start that this pass never came to its end.
        writeList(folder, "open " + recording + "\n");
        // Held until the end of the row, so that both starts below find the recording in use. The
        // lock tells this, not the list, which reads the same in each row.
        std::optional<RecordingLock> otherRun;
        if (row.heldByAnotherRun)
            otherRun.emplace(recording, RecordingLock::Kind::Recording);

        // Making the station is enough to finish the pass; there is no tick and no frame here.
        PassHarness station(folder);
        EXPECT_EQ(std::filesystem::exists(stem + ".tlm"), row.report.has_value());
        if (row.report)
            EXPECT_EQ(testing_support::contentOf(stem + ".tlm"), *row.report);
        EXPECT_EQ(std::filesystem::exists(stem + ".alarms.csv"), row.alarms.has_value());
        if (row.alarms)
            EXPECT_EQ(testing_support::contentOf(stem + ".alarms.csv"), *row.alarms);
        EXPECT_EQ(std::filesystem::exists(stale), row.heldByAnotherRun);
        EXPECT_TRUE(std::filesystem::exists(foreign));
        const std::string log = station.said.str();
        if (row.heldByAnotherRun) {
            EXPECT_EQ(log, "");
        } else {
            // Only the beginning of the line and the path right after it are checked.
            EXPECT_NE(log.find(row.said + recording), std::string::npos) << log;
            EXPECT_NE(log.find("<5>removed " + stale + ", left unfinished by the run cut short\n"), std::string::npos)
                << log;
        }
        // A second start on the same folder finds nothing more to do, also after the empty
        // recording, or it would warn of that one at each start.
        PassHarness again(folder);
        EXPECT_EQ(again.said.str(), "") << "finished once, or still left to the run that records it";
    }
}

// The time since the recording was last written decides: 9 s is within the gap of 10 s and the
// tenth pass goes on, 10 s is not and the eleventh begins. Either way the frames go to a new
// recording named by the present time. In the first row only the later pass counts as begun by
// this run, hence 1 and not 2.
TEST(StationPasses, ARestartWithinAPassResumesItAndTheDaysPassesAreCountedFromTheStationsOwn)
{
    const struct {
        const char* name;
        std::chrono::seconds sinceLastWrite;
        const char* first;
        unsigned firstOfDay;
        unsigned nextOfDay;
        std::uint64_t passes;
    } cases[] = {
        {"within the gap", 9s, "<6>pass 10 today resumed: recording ", 10, 11, 1},
        {"after the gap", 10s, "<6>pass 11 today begun: recording ", 11, 12, 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const TempFolder folder;
        std::filesystem::create_directories(folder.path() / "passes");
        // Yesterday's last pass, then ten today, the fifth cut in two by a restart.
        std::string list = folder.file("passes/veltra_20260313_230000.kss") + "\n";
        // Ten paths for the hours 0 to 9, and after the fifth a resumed one that adds no pass. The
        // tenth is listed again as open further down and still counts once. Only that last one has
        // a file, so the number of today's passes comes from the list.
        for (int hour = 0; hour < 10; ++hour) {
            list += folder.file("passes/veltra_20260314_0" + std::to_string(hour) + "0000.kss") + "\n";
            if (hour == 4)
                list += "resumed " + folder.file("passes/veltra_20260314_041000.kss") + "\n";
        }
        // The tenth, the last, cut short by a crash.
        const std::string last = folder.write("passes/veltra_20260314_090000.kss",
                                              testing_support::batteryAndPanelPass({{8.0, 20}}));
        // Set after the file is written, as this time is what the station compares with the gap.
        setWritten(last, kStart - std::chrono::milliseconds(row.sinceLastWrite).count());
        writeList(folder, list + "open " + last + "\n");
        // A person's files of the same day, which are no passes of the station's.
        folder.write("passes/veltra_20260314_050500.kss", "x");
        // Its name is of the same day but not on the list, and neither it nor the file above may
        // raise the count.
        folder.write("passes/veltra_20260314_thesis.kss", "x");

        PassHarness station(folder);
        station.push(testing_support::batteryAndPanelPass({{8.0, 20}}));
        EXPECT_EQ(station.passes.passOfDay(), row.firstOfDay);
        const std::string recording = folder.file("passes/veltra_20260314_102100.kss");
        EXPECT_NE(station.said.str().find(row.first + recording + "\n"), std::string::npos) << station.said.str();

        // The full gap ends the first pass, and an hour by UTC gives the next one its own name. It
        // is numbered on from the first, 11 after 10 or 12 after 11.
        station.steady += 10s;
        station.passes.tick();
        station.utc += 3'600'000;
        station.push(testing_support::batteryAndPanelPass({{8.0, 20}}));
        EXPECT_EQ(station.passes.passOfDay(), row.nextOfDay);
        EXPECT_EQ(station.passes.passes(), row.passes) << "a pass resumed is no pass begun";
    }
}

// Standard error and every other file of the test stay below @p bytes, as
// long as it lives: a write past it fails as on a full disk.
class FileSizeLimit {
  public:
    // The limit holds for the whole process, so it also hits the list and the alarms, not just the
    // recording a test has in mind.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        // Done before the limit is set: a write past it raises this signal, which ends the process
        // unless ignored. When it is ignored, the write returns an error instead, as the code
        // under test must handle.
        m_signal = ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard one stays, since a process without privileges
        // could not raise it again in the destructor.
        const rlimit limit{bytes, m_before.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        ::signal(SIGXFSZ, m_signal);
    }
    // A copy would put back the old limit when it ends, while the first is still meant to hold.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit m_before{};
    sighandler_t m_signal = SIG_DFL;
};

// Time from the start: the failure at 0 s, a new try at 10 s that fails too, the next at 20 s that
// works. No two frames are 10 s apart, so the silence never ends the pass, and all of it is one
// pass in two recordings.
TEST(StationPasses, ARecordingThatFailedIsTriedAnewEveryTenSecondsAndGoesOnInARecordingResumed)
{
    const TempFolder folder;
    PassHarness station(folder);
    // Two records are written before the disk fills. They must still be there unchanged at the
    // end.
    station.push(testing_support::batteryAndPanelPass({{8.0, 20}, {8.0, 20}}));
    const std::string first = folder.file("passes/veltra_20260314_102100.kss");
    const std::string recorded = contentOf(first);
    // Moves both clocks by the same time, pushes one record and gives the path of the recording
    // then in use. A changed path therefore means that a new try was made, and its name tells at
    // which second.
    auto next = [&](std::chrono::seconds later, double battery) {
        station.steady += later;
        station.utc += std::chrono::milliseconds(later).count();
        station.push(testing_support::batteryAndPanelPass({{battery, 20}}));
        return station.passes.recorder()->path();
    };
    {
        // No regular file can grow while this lives, not even by one byte. The limit ends with the
        // block, which is the moment the disk has room again.
        const FileSizeLimit full(0); // the disk full: for the recordings, their list and their alarms
        EXPECT_EQ(next(0s, 8.1), first);
        EXPECT_NE(station.passes.recorder()->error(), "");
        EXPECT_EQ(next(9s, 8.1), first) << "not tried anew before ten seconds are over";
        // 9 s and 1 s after the failure make the ten seconds. The new recording is named 102110,
        // after the UTC time of this try.
        EXPECT_EQ(next(1s, 8.1), folder.file("passes/veltra_20260314_102110.kss"));
        EXPECT_NE(station.passes.recorder()->error(), "") << "the disk is full still";
    }
    // The disk has room again, but only 9 s have passed since the second failure, so the failed
    // recording is still in use and the record with 8.3 volts is in no recording.
    EXPECT_EQ(next(9s, 8.3), folder.file("passes/veltra_20260314_102110.kss"));
    // Ten seconds after the second failure a third recording opens, and the frames that led to
    // this try are its first ones.
    const std::string again = next(1s, 8.4);
    EXPECT_EQ(again, folder.file("passes/veltra_20260314_102120.kss"));
    EXPECT_EQ(station.passes.recorder()->error(), "");
    next(1s, 8.5);
    EXPECT_EQ(station.passes.passFrames(), 4u);
    station.passes.endPass();

    // The recording is read back the way a pass cut short is, to show that it stands alone and has
    // no damaged frame at its start.
    PassReport read(again, nullptr, station.locale, station.log);
    EXPECT_EQ(readRecording(again, read).problem, "");
    // The records with 8.4 and 8.5 volts. The four pushed from the failure until then are lost.
    EXPECT_EQ(read.records(), 2u) << "the frames after the failure, each whole";
    // The report has the recording's path with its last three letters exchanged. It holds the
    // pass's last record, 8.5.
    EXPECT_NE(contentOf(again.substr(0, again.size() - 3) + "tlm").find("8.5"), std::string::npos);
    EXPECT_EQ(contentOf(first), recorded) << "what it held before the failure is kept";
    EXPECT_FALSE(std::filesystem::exists(folder.file("passes/veltra_20260314_102110.kss")))
        << "a try that failed before its first frame leaves no empty file";
    std::string problem;
    // The list is read as the next start would find it. The try that failed at 10 s is not on it,
    // just as its file is gone, so two entries are left.
    const std::vector<LedgerEntry> listed = RecordingLedger(folder.file("recordings.list")).entries(problem);
    ASSERT_EQ(listed.size(), 2u) << problem;
    EXPECT_EQ(listed.front().path, first);
    EXPECT_FALSE(listed.front().resumed);
    EXPECT_EQ(listed.back().path, again);
    EXPECT_TRUE(listed.back().resumed) << "it goes on with the pass, no pass of its own";
    EXPECT_FALSE(listed.back().open) << "its pass ended";
    // The new recording counts neither as a pass of this run nor as one of the day, or a full disk
    // would raise the number of passes with each try.
    EXPECT_EQ(station.passes.passes(), 1u);
    EXPECT_EQ(station.passes.passOfDay(), 1u);
    EXPECT_EQ(station.said.str().find("pass 2"), std::string::npos) << station.said.str();
}

} // namespace
} // namespace veltra::station
