// The station's list of its recordings: the exact names it writes, and a list
// that a hand edit or a full disk left as it is read and added to.

#include "station/recording_ledger.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace veltra::station {
namespace {

using testing_support::contentOf;
using testing_support::TempFolder;

TEST(RecordingLedger, OnlyTheExactNamesOfTheStationsRecordingsAreTheirs)
{
    const struct {
        const char* name;
        bool ours;
    } names[] = {
        {"veltra_20260314_102100.kss", true},
        {"veltra_20260314_102100_2.kss", true},
        {"veltra_20260314_102100_999.kss", true},
        {"veltra_20260314_102100_1.kss", false},
        {"veltra_20260314_102100_02.kss", false},
        {"veltra_20260314_102100_1000.kss", false},
        {"veltra_20260314_102100_.kss", false},
        {"veltra_20260314_102100.kss.tlm", false},
        {"veltra_mission_archive_2024.kss", false},
        {"veltra_thesis_data_chapter3.kss", false},
        {"veltra_2026031a_102100.kss", false},
        {"veltra_20260314-102100.kss", false},
        {"veltra_20260314_102100 copy.kss", false},
        {"Veltra_20260314_102100.kss", false},
    };
    for (const auto& row : names)
        EXPECT_EQ(isStationRecordingName(row.name), row.ours) << row.name;
}

TEST(RecordingLedger, ReadsWhatAHandEditOrACutLineLeftAndAddsAfterIt)
{
    const TempFolder folder;
    const std::string path = folder.write("recordings.list", "/p/veltra_20260314_080000.kss\r\n"
                                                             "open /p/veltra_20260314_090000.kss\n"
                                                             "ended /p/veltra_20260314_090000.kss\n"
                                                             "# a note, no path\n"
                                                             "passes/veltra_20260314_093000.kss\n"
                                                             "gone /p/veltra_20260314_094000.kss\n"
                                                             "open resumed /p/veltra_20260314_091000.kss\n"
                                                             "open /p/veltra_2026"); // a disk that filled up
    RecordingLedger ledger(path);
    EXPECT_EQ(ledger.add({"/p/veltra_20260314_100000.kss", true, false}), "");
    std::string problem;
    const std::vector<LedgerEntry> entries = ledger.entries(problem);
    EXPECT_EQ(problem, "");
    const struct {
        const char* path;
        bool open;
        bool resumed;
    } expected[] = {
        {"/p/veltra_20260314_080000.kss", false, false},
        {"/p/veltra_20260314_090000.kss", false, false},
        {"/p/veltra_20260314_091000.kss", true, true},
        {"/p/veltra_2026", true, false},
        {"/p/veltra_20260314_100000.kss", true, false},
    };
    ASSERT_EQ(entries.size(), std::size(expected)) << contentOf(path);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].path, expected[i].path);
        EXPECT_EQ(entries[i].open, expected[i].open) << expected[i].path;
        EXPECT_EQ(entries[i].resumed, expected[i].resumed) << expected[i].path;
    }

    EXPECT_EQ(ledger.update([](std::vector<LedgerEntry>& all) {
        std::erase_if(all, [](const LedgerEntry& entry) { return entry.path == "/p/veltra_2026"; });
        return true;
    }),
              "");
    EXPECT_EQ(contentOf(path), "/p/veltra_20260314_080000.kss\n"
                               "/p/veltra_20260314_090000.kss\n"
                               "open resumed /p/veltra_20260314_091000.kss\n"
                               "open /p/veltra_20260314_100000.kss\n")
        << "written whole, a line per recording";
}

} // namespace
} // namespace veltra::station
