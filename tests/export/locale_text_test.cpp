/*
 * Checks how a number of seconds since 1970 becomes a date text in the form of a locale, and which
 * decimal separator a locale gives.
 */
#include "export/locale_text.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

TEST(RtcText, ShowsTheClockInTheLocalesForm)
{
    // The expected times are in UTC, whatever the zone of the machine. The row with 0 expects the
    // date alone, without "00:00:00".
    const struct {
        const char* locale;
        double seconds;
        const char* expected;
    } cases[] = {
        {"de_DE", 1000000000, "09.09.2001 01:46:40"},
        {"de_DE", 0, "01.01.1970"},
        {"en_US", 1000000000, "9/9/2001 1:46:40 AM"},
        {"en_GB", 4294967295.0, "07/02/2106 06:28:15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(rtcText(c.seconds, QLocale(QString::fromLatin1(c.locale))).toStdString(), c.expected);
    }
}

TEST(RtcText, IsEmptyWhenTheValueIsNoDate)
{
    // 1e300 is finite, but far beyond any date.
    EXPECT_TRUE(rtcText(1e300, QLocale::c()).isEmpty());
    EXPECT_FALSE(unixSecondsToDate(std::numeric_limits<double>::quiet_NaN()).has_value());
}

TEST(DecimalSeparator, ComesFromTheLocale)
{
    EXPECT_EQ(decimalSeparator(QLocale(QStringLiteral("de_DE"))), ",");
    EXPECT_EQ(decimalSeparator(QLocale(QStringLiteral("en_US"))), ".");
}

} // namespace
} // namespace veltra
