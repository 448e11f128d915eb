/*
 * Checks the text report of one record, from banner to last row, and the path it is written to.
 */
#include "export/tlm_report.h"

#include "support/crlf_lines.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

using testing_support::crlfLines;

// Fills each value with "0", so a test sets only the fields it looks at.
RecordTexts zeroTexts(std::string satelliteTime)
{
    RecordTexts texts{std::move(satelliteTime), {}};
    texts.values.fill("0");
    return texts;
}

TEST(TlmReport, LaysOutBannerTimeAndFieldPairs)
{
    RecordTexts texts = zeroTexts("14.03.2026 10:00:00");
    texts.values[fieldIndex("RTC Unix Time")] = "1773482400";
    texts.values[fieldIndex("NumResets")] = "3";
    const auto lines = crlfLines(tlmReport(texts));

    // Four lines of head, then 111 fields two to a row: 55 full rows and one for the odd field
    // make 56.
    ASSERT_EQ(lines.size(), 4u + 56u);
    EXPECT_EQ(lines[0], "Veltra-2 Telemetry Decoder   decoded by veltra-decoder");
    EXPECT_EQ(lines[1], std::string(54, '='));
    EXPECT_EQ(lines[2], "Satellite Time: 14.03.2026 10:00:00");
    EXPECT_EQ(lines[3], "");
    // The left half is 32 for the caption, 10 for the value and 10 for the unit; after the 4
    // characters of the divider, the right half has 32, 10 and 8. That makes 52 + 4 + 50 = 106.
    EXPECT_EQ(lines[4], "RTC Unix Time" + std::string(19, ' ') + "1773482400" + "sec" + std::string(7, ' ') +
                            " |  " + "NumResets" + std::string(23, ' ') + "3" + std::string(9, ' ') +
                            std::string(8, ' '));
    EXPECT_EQ(lines[4].size(), 106u);
    EXPECT_EQ(lines.back(), "Cove Num Failures" + std::string(15, ' ') + "0" + std::string(9, ' ') +
                                std::string(10, ' ') + " |  " + std::string(50, ' '))
        << "the odd last field has a row of its own";
}

TEST(TlmReport, LongValueMovesTheRestOfItsRow)
{
    RecordTexts texts = zeroTexts("");
    texts.values[fieldIndex("Ch. 1A Curr")] = "-1234567.00x"; // 12 characters
    const auto lines = crlfLines(tlmReport(texts));
    // The value is 2 characters wider than its column, so the row grows from 106 to 108 and the
    // unit starts at 44 instead of 42.
    EXPECT_EQ(lines[4 + 8].size(), 108u);
    EXPECT_EQ(lines[4 + 8].substr(32, 12), "-1234567.00x");
    EXPECT_EQ(lines[4 + 8].substr(44, 2), "mA");
}

TEST(TlmReportPath, ReplacesOnlyTheFileNamesExtension)
{
    // Only a dot after the last slash starts an extension, so the one in "radio.logs" stays, and
    // "pass.2026.kss" loses its last part alone.
    const struct {
        const char* log;
        const char* report;
    } cases[] = {
        {"pass1.kss", "pass1.tlm"},
        {"./logs/pass1.kss", "./logs/pass1.tlm"},
        {"/data/radio.logs/pass1.kss", "/data/radio.logs/pass1.tlm"},
        {"/data/radio.logs/pass1", "/data/radio.logs/pass1.tlm"},
        {"/data/PASS1.KSS", "/data/PASS1.tlm"},
        {"/data/pass.2026.kss", "/data/pass.2026.tlm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tlmReportPath(c.log), c.report) << c.log;
}

} // namespace
} // namespace veltra
