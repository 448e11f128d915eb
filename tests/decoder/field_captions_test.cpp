/*
 * Checks the lookup from a typed caption to its index in the field table, and the message for a
 * caption that finds nothing. Both sides are folded first, so case and the amount of blank space
 * do not matter, while the words themselves must match in full.
 */
#include "decoder/field_captions.h"
#include "decoder/field_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veltra {
namespace {

TEST(FieldCaptions, EveryCaptionFoldsToItsOwnField)
{
    std::set<std::string> folded;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        // insert() reports false if an earlier caption already folded to the same text. Two such
        // fields could not be told apart by typing, so a new table entry has to differ in more
        // than case or blanks.
        EXPECT_TRUE(folded.insert(foldedCaption(kFieldTable[i].caption)).second) << kFieldTable[i].caption;
        EXPECT_EQ(fieldByCaption(kFieldTable[i].caption), i) << kFieldTable[i].caption;
    }
}

TEST(FieldCaptions, MatchesInAnyCaseAndWithAnyBlanks)
{
    const struct {
        const char* typed;
        std::optional<std::size_t> field;
    } cases[] = {
        {"Battery Temp", fieldIndex("Battery Temp")},
        {"battery temp", fieldIndex("Battery Temp")},
        {"  BATTERY \t  temp  ", fieldIndex("Battery Temp")},
        {"lithium #rx", fieldIndex("Lithium #RX")},
        {"+x temp 0", fieldIndex("+X Temp 0")},
        {"-x temp 0", fieldIndex("-X Temp 0")},
        {"BatteryTemp", std::nullopt}, // a blank between words is kept
        {"Battery Temp 0", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fieldByCaption(c.typed), c.field) << '"' << c.typed << '"';
}

TEST(FieldCaptions, AnUnknownCaptionNamesTheNearestOnes)
{
    // At most three captions are offered, the closest first: "Ch 1A Curr" lacks only a full stop
    // for "Ch. 1A Curr", while the 2A and 3A captions also differ in a digit. Where nothing is
    // close, the question is dropped altogether.
    const struct {
        const char* typed;
        const char* message;
    } cases[] = {
        {"Batery Temp", R"(no field is captioned "Batery Temp"; did you mean "Battery Temp"?)"},
        {"bus vbat voltage",
         R"(no field is captioned "bus vbat voltage"; did you mean "Bus VBatt Voltage", "Bus 3.3V Voltage" or "Bus 5V Voltage"?)"},
        {"+X Temp",
         R"(no field is captioned "+X Temp"; did you mean "+X Temp 0", "+X Temp 1" or "+Z Temp 0"?)"},
        {"Ch 1A Curr",
         R"(no field is captioned "Ch 1A Curr"; did you mean "Ch. 1A Curr", "Ch. 2A Curr" or "Ch. 3A Curr"?)"},
        {"temperature", R"(no field is captioned "temperature")"},
        {"xyzzy", R"(no field is captioned "xyzzy")"},
        {"", R"(no field is captioned "")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unknownCaptionText(c.typed), c.message);
}

} // namespace
} // namespace veltra
