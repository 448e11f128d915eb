// The one gate of texts into CSV cells.

#include "export/csv_cell.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

// A ReceptionTime is taken whole or not at all: anything but the exact form gives an empty cell. A
// Text keeps its length, since each semicolon, quote, CR and LF becomes one underscore, so "e"
// with CR and LF after it ends as "e__".
TEST(CsvCell, HoldsNothingThatEndsACellOrALine)
{
    const struct {
        const char* name;
        std::string_view text;
        CsvCell kind;
        std::string cell;
    } cases[] = {
        {"a time in its form", "2026-03-14 10:21:00.000 UTC", CsvCell::ReceptionTime, "2026-03-14 10:21:00.000 UTC"},
        {"no time", "", CsvCell::ReceptionTime, ""},
        {"a time with more after it", "2026-03-14 10:21:00.000 UTC;x", CsvCell::ReceptionTime, ""},
        {"a time in another form", "14.03.2026 10:21", CsvCell::ReceptionTime, ""},
        {"a plain text", "+X Temp 0", CsvCell::Text, "+X Temp 0"},
        {"each character a cell cannot hold", "a;b\"c\rd\ne\r\n", CsvCell::Text, "a_b_c_d_e__"},
        {"blanks, tabs and UTF-8 stay", "\tdeg C \xC2\xB0", CsvCell::Text, "\tdeg C \xC2\xB0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(csvCell(c.text, c.kind), c.cell);
    }
}

} // namespace
} // namespace veltra
