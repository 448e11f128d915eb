/*
 * Checks the texts that numbers take in the exports: integer, hexadecimal and two-decimal forms,
 * and the padding of columns. fieldText picks the form by display class. The two-decimal form
 * exists as decimalTextExact, which serves as the reference, and as decimalText and
 * writeDecimalText, which have to agree with it byte for byte.
 */
#include "export/text_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <vector>

namespace veltra {
namespace {

// Integer and Hex rows carry a separator as well, though none shows up in their expected text.
struct FormCase {
    double value;
    DisplayClass displayClass;
    const char* separator;
    const char* expected;
};

// A negative value that rounds to zero loses its sign: -0.4 gives "0" and -0.001 gives "0.00".
TEST(FieldText, FormsEachDisplayClass)
{
    // The classes round ties differently. Integer goes to the even neighbour, so 2.5 gives 2 and
    // 3.5 gives 4; Decimal goes away from zero, so 1.125 gives 1.13. Decimal also gives 1.01 for
    // 1005.0 / 1000, although the nearest double lies just below 1.005, so rounding the binary
    // value as it stands would fail that row.
    const FormCase cases[] = {
        {2.5, DisplayClass::Integer, ".", "2"},
        {3.5, DisplayClass::Integer, ".", "4"},
        {-2.5, DisplayClass::Integer, ".", "-2"},
        {1.25, DisplayClass::Integer, ".", "1"},
        {-0.4, DisplayClass::Integer, ".", "0"},
        {4294967295.0, DisplayClass::Integer, ".", "4294967295"},
        {255, DisplayClass::Hex, ".", "&HFF"},
        {0, DisplayClass::Hex, ".", "&H0"},
        {4096, DisplayClass::Hex, ".", "&H1000"},
        {4294967295.0, DisplayClass::Hex, ".", "&HFFFFFFFF"},
        {3.14159, DisplayClass::Decimal, ".", "3.14"},
        {3.14159, DisplayClass::Decimal, ",", "3,14"},
        {1.125, DisplayClass::Decimal, ".", "1.13"},
        {-1.125, DisplayClass::Decimal, ".", "-1.13"},
        {1005.0 / 1000, DisplayClass::Decimal, ".", "1.01"},
        {-0.5, DisplayClass::Decimal, ".", "-0.50"},
        {1234.5, DisplayClass::Decimal, ".", "1234.50"},
        {3, DisplayClass::Decimal, ".", "3.00"},
        {-12.3, DisplayClass::Decimal, ".", "-12.30"},
        {12.345678, DisplayClass::Decimal, ",", "12,35"},
        {112.54999999999998, DisplayClass::Decimal, ".", "112.55"},
        {0.004999, DisplayClass::Decimal, ".", "0.00"},
        {0.005, DisplayClass::Decimal, ".", "0.01"},
        {-0.001, DisplayClass::Decimal, ".", "0.00"},
        {0.0009, DisplayClass::Decimal, ".", "0.00"},
        {1e-300, DisplayClass::Decimal, ".", "0.00"},
        {99.995, DisplayClass::Decimal, ".", "100.00"},
        {1773482400, DisplayClass::Decimal, ".", "1773482400.00"},
        {3300000, DisplayClass::Decimal, ",", "3300000,00"},
        // Decoded values are always finite; the forms still give a defined text.
        {std::numeric_limits<double>::quiet_NaN(), DisplayClass::Integer, ".", "nan"},
        {std::numeric_limits<double>::infinity(), DisplayClass::Integer, ".", "inf"},
        {-std::numeric_limits<double>::infinity(), DisplayClass::Integer, ".", "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), DisplayClass::Hex, ".", "&Hnan"},
        {-std::numeric_limits<double>::infinity(), DisplayClass::Hex, ".", "&H-inf"},
        {std::numeric_limits<double>::quiet_NaN(), DisplayClass::Decimal, ",", "nan"},
        {std::numeric_limits<double>::infinity(), DisplayClass::Decimal, ",", "inf"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " as class " << static_cast<int>(c.displayClass));
        EXPECT_EQ(fieldText(c.value, c.displayClass, c.separator), c.expected);
    }
}

// The fast "0.00" form must give the exact form's text for every double; these
// are the values where a shortcut would go wrong first.
TEST(DecimalText, FastFormMatchesTheExactOneAtTheEdges)
{
    // Many of these lie at a tie in the third decimal; others are so large that doubles are
    // coarser than a hundredth, with steps of 0.125 at 1e15 and of 2 at 1e16. The smallest and the
    // largest positive double end the list.
    const double bases[] = {
        0, 0.001, 0.005, 0.015, 0.045, 0.125, 0.5, 1.005, 1.125, 2.675, 8.345, 112.545, 112.54999999999998,
        1234.565, 99999.995, 4294967.295, 12345678.905, 99999999.995, 999999999.995, 99999999999.995,
        1e11, 1e11 + 0.005, 123456789012.345, 999999999999999.9, 1e15, 1e15 + 2, 1e16, 9.007199254740993e15,
        4294967295.0, 1e-300, 5e-324, 1.7976931348623157e308,
    };
    std::vector<double> values;
    for (const double base : bases) {
        double below = base;
        double above = base;
        values.push_back(base);
        for (int ulp = 0; ulp < 3; ++ulp) {
            // From 0 this step stays at 0, so small bases only add duplicates.
            below = std::nextafter(below, 0.0);
            // The target 2 * above + 1 is greater than above even for 0. For the largest double it
            // overflows to infinity, so the steps end there and infinity is tested too.
            above = std::nextafter(above, 2 * above + 1);
            values.push_back(below);
            values.push_back(above);
        }
    }
    values.push_back(std::numeric_limits<double>::infinity());
    values.push_back(std::numeric_limits<double>::quiet_NaN());
    for (const double value : values) {
        // The minus sign also brings in negative zero, negative infinity and a NaN with its sign
        // flipped.
        for (const double signedValue : {value, -value}) {
            // The last separator takes two bytes in UTF-8, which catches code that reserves one
            // byte for it.
            for (const char* separator : {".", ",", "\xC2\xB7"}) {
                SCOPED_TRACE(testing::Message() << std::setprecision(17) << signedValue << " with " << separator);
                const std::string exact = decimalTextExact(signedValue, separator);
                EXPECT_EQ(decimalText(signedValue, separator), exact);
                // The result of the call bounds the string, so the text needs no terminating zero.
                char text[kMaxDecimalTextLength + 8];
                EXPECT_EQ(std::string(text, writeDecimalText(text, signedValue, separator)), exact);
            }
        }
    }
}

// A text that fills its column exactly gets no blank after it, and a longer one, 12 characters for
// 10 here, comes back whole.
TEST(PadRight, PadsButNeverCuts)
{
    EXPECT_EQ(padRight("sec", 10), "sec       ");
    EXPECT_EQ(padRight("", 8), "        ");
    EXPECT_EQ(padRight("1773482400", 10), "1773482400");
    EXPECT_EQ(padRight("-1475620.00x", 10), "-1475620.00x");
}

} // namespace
} // namespace veltra
