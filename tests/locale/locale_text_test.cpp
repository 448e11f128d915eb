#include "locale/locale_text.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

TEST(RtcText, ShowsTheClockInTheLocalesForm)
{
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
    EXPECT_TRUE(rtcText(1e300, QLocale::c()).isEmpty());
    EXPECT_FALSE(unixSecondsToDate(std::numeric_limits<double>::quiet_NaN()).has_value());
}

TEST(DecimalSeparator, ComesFromTheLocale)
{
    EXPECT_EQ(decimalSeparator(QLocale(QStringLiteral("de_DE"))), ",");
    EXPECT_EQ(decimalSeparator(QLocale(QStringLiteral("en_US"))), ".");
}

TEST(RecordTexts, WriteEachFieldInItsFormAndTheLocale)
{
    FieldValues values{};
    values[fieldIndex("RTC Unix Time")] = 1000000000;
    values[fieldIndex("Exp md5sum p1")] = 0x9E107D9D;
    values[fieldIndex("+X Temp 0")] = 20.125;
    values[fieldIndex("avgNumActiveTasks1")] = 2.5;
    const struct {
        const char* locale;
        const char* satelliteTime;
        const char* temperature;
    } cases[] = {
        {"de_DE", "09.09.2001 01:46:40", "20,13"},
        {"en_GB", "09/09/2001 01:46:40", "20.13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const RecordTexts texts = recordTexts(values, QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(texts.satelliteTime, c.satelliteTime);
        EXPECT_EQ(texts.values[fieldIndex("RTC Unix Time")], "1000000000");
        EXPECT_EQ(texts.values[fieldIndex("Exp md5sum p1")], "&H9E107D9D");
        EXPECT_EQ(texts.values[fieldIndex("+X Temp 0")], c.temperature);
        EXPECT_EQ(texts.values[fieldIndex("avgNumActiveTasks1")], "2") << "a half goes to the even neighbour";
        EXPECT_EQ(texts.values[fieldIndex("NumResets")], "0");
    }
}

} // namespace
} // namespace veltra
