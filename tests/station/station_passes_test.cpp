// A station's passes: a recording per pass, split by silences on the steady
// clock, each ended pass with its TLM report and alarms, a log line when a
// field turns red, and the old recordings deleted.

#include "station/station_passes.h"

#include "export/tlm_report.h"
#include "support/limit_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace veltra::station {
namespace {

using namespace std::chrono_literals;
using testing_support::contentOf;
using testing_support::TempFolder;

// A locale whose record texts show the battery's volts, so that a report tells which record it holds.
TextLocale batteryLocale()
{
    TextLocale locale;
    locale.recordTexts = [](const FieldValues& values) {
        RecordTexts texts;
        texts.satelliteTime = "2026-03-14 10:21:00";
        texts.values[testing_support::kBattery] = std::to_string(values[testing_support::kBattery]).substr(0, 3);
        return texts;
    };
    return locale;
}

struct PassHarness {
    explicit PassHarness(const TempFolder& folder, std::optional<unsigned> keepDays = std::nullopt)
        : passes({folder.path().string() + "/passes/", 10s, keepDays, &limits, &locale}, log,
                 {[this] { return utc; }, [this] { return steady; }})
    {
        decoder.setBeforeFrame([this] { decoder.setRecorder(passes.beforeFrame()); });
    }
    void push(const tools::KissLogBuilder& frames) { decoder.push(frames.data()); }

    LimitTable limits = parseLimitsText("Bus VBatt Voltage = 6.8 7.2 8.4 8.6\n", "limits.ini").table;
    TextLocale locale = batteryLocale();
    std::ostringstream said;
    StationLog log{said};
    std::uint64_t utc = 1'773'483'660'000; // 2026-03-14 10:21:00 UTC
    std::chrono::steady_clock::time_point steady{};
    StationPasses passes;
    LiveDecoder decoder{passes};
};

// The files in place, without the temporary ones of what is still being written.
std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") == std::string::npos)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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

    station.steady += 1s;
    station.passes.tick();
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
    EXPECT_NE(contentOf(first + ".tlm").find("9.0"), std::string::npos) << "the report is of the pass's last record";
    const std::string alarms = contentOf(first + ".alarms.csv");
    EXPECT_NE(alarms.find("2;2026-03-14 10:21:01.000 UTC;Bus VBatt Voltage;8.50;yellow;high"), std::string::npos) << alarms;
    EXPECT_NE(alarms.find("3;2026-03-14 10:21:02.000 UTC;Bus VBatt Voltage;9.00;red;high"), std::string::npos) << alarms;
    EXPECT_EQ(std::count(alarms.begin(), alarms.end(), '\n'), 3) << alarms;
    EXPECT_NE(contentOf(folder.path().string() + "/passes/veltra_20260314_112100.alarms.csv").find("7.00;yellow;low"),
              std::string::npos)
        << "each pass its own alarms, counted from its own first record";
    EXPECT_EQ(station.passes.redValues(), 1u);
    EXPECT_EQ(station.passes.yellowValues(), 2u);

    const std::string log = station.said.str();
    EXPECT_NE(log.find("<6>pass 1 today begun: recording " + first + ".kss\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<4>red: Bus VBatt Voltage 9.00 V at 2026-03-14 10:21:02.000 UTC\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<6>pass ended: " + first + ".kss, 3 records, 6 frames, 1 red and 1 yellow values\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("<6>pass 2 today begun"), std::string::npos) << log;
}

TEST(StationPasses, AFieldThatStaysRedIsLoggedOnceUntilItComesBack)
{
    const TempFolder folder;
    PassHarness station(folder);
    station.push(testing_support::batteryAndPanelPass({{9.0, 20}, {9.1, 20}, {8.0, 20}, {9.2, 20}}));
    const std::string log = station.said.str();
    std::size_t lines = 0;
    for (std::size_t at = log.find("<4>red: "); at != std::string::npos; at = log.find("<4>red: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << log;
    EXPECT_EQ(station.passes.redNow(), 1u);
}

TEST(StationPasses, OnlyRecordingsOlderThanKeepDaysAreDeletedWithTheirReportsAndEachDeletionIsLogged)
{
    const TempFolder folder;
    std::filesystem::create_directories(folder.path() / "passes");
    const auto now = std::filesystem::file_time_type::clock::now();
    const struct {
        const char* name;
        std::chrono::hours age;
        bool kept;
    } files[] = {
        {"veltra_20260101_100000.kss", 24h * 40, false},
        {"veltra_20260101_100000.tlm", 24h * 40, false},
        {"veltra_20260101_100000.alarms.csv", 24h * 40, false},
        {"veltra_20260101_100000_2.kss", 24h * 31, false},
        {"veltra_20260201_100000.kss", 24h * 29, true},
        {"notes.kss", 24h * 400, true}, // not one of ours
        {"veltra_20250101_100000.txt", 24h * 400, true},
    };
    for (const auto& file : files) {
        const std::string path = folder.file("passes/" + std::string(file.name));
        std::ofstream(path) << "x";
        std::filesystem::last_write_time(path, now - file.age);
    }
    PassHarness station(folder, 30);
    station.passes.tick();
    for (const auto& file : files)
        EXPECT_EQ(std::filesystem::exists(folder.path() / "passes" / file.name), file.kept) << file.name;
    const std::string log = station.said.str();
    EXPECT_NE(log.find("<6>deleted " + folder.file("passes/veltra_20260101_100000.tlm") + ": older than 30 days\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
}

} // namespace
} // namespace veltra::station
