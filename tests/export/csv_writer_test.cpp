/*
 * Checks the CSV text made from field values that are set by caption, by splitting the stream at
 * CRLF and comparing the starts and ends of the lines.
 */
#include "export/csv_writer.h"

#include "support/crlf_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace veltra {
namespace {

using testing_support::crlfLines;

TEST(WriteCsv, WritesHeaderAndOneLinePerRecord)
{
    // The braces set all fields to zero, so a field not named below is written as "0,00".
    FieldValues first{};
    first[fieldIndex("RTC Unix Time")] = 1773482400;
    first[fieldIndex("NumResets")] = 3;
    first[fieldIndex("IOE1 IOE STATE")] = 255;
    first[fieldIndex("Cove Num Failures")] = 12.345678;
    FieldValues second{};
    second[fieldIndex("avgNumActiveTasks1")] = -12.3;

    std::ostringstream out;
    {
        // No flush is called, so the text has to be in the stream once this scope has destroyed
        // the writer.
        CsvWriter writer(out, ",");
        writer.writeHeader();
        writer.writeRecord(first);
        writer.writeRecord(second);
    }
    const auto lines = crlfLines(out.str());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("RTC Unix Time;NumResets;avgNumActiveTasks1;"));
    EXPECT_TRUE(lines[0].ends_with(";Cove Num Successes;Cove Num Failures;"));
    EXPECT_TRUE(lines[1].starts_with("1773482400,00;3,00;0,00;"));
    EXPECT_NE(lines[1].find(";255,00;"), std::string::npos) << "hex fields are written as decimals";
    EXPECT_TRUE(lines[1].ends_with(";12,35;"));
    EXPECT_TRUE(lines[2].starts_with("0,00;0,00;-12,30;"));
    // The last field is followed by a semicolon too, so the count equals the 111 fields.
    for (const std::string& line : lines)
        EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 111);
}

TEST(WriteCsv, EmptyStoreGivesTheHeaderAlone)
{
    std::ostringstream out;
    writeCsv(out, RecordSnapshot(), ".");
    EXPECT_EQ(out.str(), csvHeaderLine() + "\r\n");
}

} // namespace
} // namespace veltra
