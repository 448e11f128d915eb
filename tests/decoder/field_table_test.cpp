/*
 * Checks the table of field descriptions: captions must be unique, short and free of semicolons,
 * units must be short, and each display class must follow from the field's index.
 */
#include "decoder/field_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veltra {
namespace {

TEST(FieldTable, CaptionsAreUniqueAndFitTheirControls)
{
    std::set<std::string_view> captions;
    for (const FieldDescriptor& field : kFieldTable) {
        EXPECT_TRUE(captions.insert(field.caption).second) << field.caption;
        EXPECT_LE(field.caption.size(), 19u) << field.caption;
        EXPECT_LE(field.unit.size(), 6u) << field.caption;
        EXPECT_EQ(field.caption.find(';'), std::string_view::npos) << "would break the CSV header";
    }
}

TEST(FieldTable, DisplayClassesFollowTheFieldRanges)
{
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        // The ranges for hex and integer do not overlap, so the order of the two tests below is
        // free: field 15 is Integer, 16 Decimal, 54 Hex and 64 Decimal again.
        const bool hex = (i >= 54 && i <= 63) || (i >= 104 && i <= 107);
        const bool integer = i <= 15 || (i >= 108 && i <= 110);
        const DisplayClass expected = hex ? DisplayClass::Hex : integer ? DisplayClass::Integer : DisplayClass::Decimal;
        EXPECT_EQ(fieldDescriptor(i).displayClass, expected) << "field " << i;
    }
}

} // namespace
} // namespace veltra
