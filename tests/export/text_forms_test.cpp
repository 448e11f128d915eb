#include "export/text_forms.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

struct FormCase {
    double value;
    DisplayClass displayClass;
    const char* separator;
    const char* expected;
};

TEST(FieldText, FormsEachDisplayClass)
{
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
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " as class " << static_cast<int>(c.displayClass));
        EXPECT_EQ(fieldText(c.value, c.displayClass, c.separator), c.expected);
    }
}

TEST(PadRight, PadsButNeverCuts)
{
    EXPECT_EQ(padRight("sec", 10), "sec       ");
    EXPECT_EQ(padRight("", 8), "        ");
    EXPECT_EQ(padRight("1773482400", 10), "1773482400");
    EXPECT_EQ(padRight("-1475620.00x", 10), "-1475620.00x");
}

} // namespace
} // namespace veltra
