/*
 * Builds frames from raw field values with telemetryFrameContent and checks what decoding makes of
 * them. The helper decode turns a RawFields into FieldValues through a whole frame, so a
 * conversion case needs just a field index, a raw number and the result. Other tests look at
 * readings that have no value, at the flags that decodePayload and decodeColumn set for them, and
 * at frames shorter or longer than needed.
 */
#include "decoder/telemetry_frame.h"

#include "kiss_log_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace veltra {
namespace {

using tools::RawFields;
using tools::telemetryFrameContent;

FieldValues decode(const RawFields& raw)
{
    FieldValues values{};
    EXPECT_TRUE(decodeTelemetryFrame(telemetryFrameContent(raw), values));
    return values;
}

struct ConversionCase {
    std::size_t field;
    std::uint32_t raw;
    double expected;
    double tolerance; // 0: bit for bit
};

TEST(DecodeTelemetryFrame, ConvertsEachKindOfField)
{
    // With tolerance 0 the order of the floating-point steps matters: 3300 is divided by 1000
    // before it is multiplied by 1.47, and another order could change the last bit. The three
    // points of field 51 lie on 2 * raw - 3000.
    const ConversionCase cases[] = {
        {1, 0x1234, 4660, 0},
        {11, 65535, 65535, 0},          // taken as read, never signed
        {12, 200, 200, 0},
        {2, 250, 2.5, 0},
        {4, 250, 2.5, 0},
        {70, 3300, 3300000, 0},         // x 1000, unlike the other 3V3 voltages
        {74, 3300, 3.3, 0},
        {48, 12, 1200, 0},
        {50, 12, 1200, 0},
        {18, 3300, 3300.0 / 1000 * 1.47, 0},
        {31, 1000, 1000 * 0.73242, 0},
        {15, 1000, 1000, 0},
        {80, 219, 1, 0},
        {51, 1500, 0, 0},
        {51, 0, -3000, 0},
        {51, 3000, 3000, 0},
        {53, 0, 322.34, 0},
        {53, 1000, 112.54999999999998, 0},
        {53, 3000, -67.81, 0.005},
        {89, 0, 154.068, 0.001},
        {89, 1864, -0.0105, 0.0001},
        {89, 10385, -1475.62, 0.005},
        {89, 10386, 0, 0},              // no square root: the value stays 0
        {0, 4294967295u, 4294967295.0, 0},
        {104, 0x9E107D9D, 0x9E107D9D, 0},
        {54, 0xAB, 0xAB, 0},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " raw " << c.raw);
        RawFields raw{};
        raw[c.field] = c.raw;
        const double value = decode(raw)[c.field];
        if (c.tolerance == 0)
            EXPECT_EQ(value, c.expected);
        else
            EXPECT_NEAR(value, c.expected, c.tolerance);
    }
}

TEST(DecodeTelemetryFrame, UnusableTemperatureStaysZeroWithoutDisturbingNeighbours)
{
    RawFields raw{};
    constexpr std::size_t before = fieldIndex("-X Temp 1");
    constexpr std::size_t unusable = fieldIndex("+X Temp 0");
    constexpr std::size_t after = fieldIndex("+X Temp 1");
    // Two readings without a result stand before a good one, so an error carried over from one
    // field to the next would show in the last.
    raw[before] = 20000;
    raw[unusable] = 20000;
    raw[after] = 1864;
    const FieldValues values = decode(raw);
    EXPECT_EQ(values[before], 0.0);
    EXPECT_EQ(values[unusable], 0.0);
    EXPECT_NEAR(values[after], -0.0105, 0.0001);
    // The square root of a negative number is NaN, so the whole record is searched for one.
    for (const double value : values)
        EXPECT_FALSE(std::isnan(value));
}

TEST(DecodeTelemetryFrame, FlagsEachValueThatHasNone)
{
    RawFields raw{};
    constexpr std::size_t lastGood = fieldIndex("-X Temp 1");
    constexpr std::size_t broken = fieldIndex("+X Temp 0");
    constexpr std::size_t zero = fieldIndex("Lithium RSSI");
    // 10385 is the last raw value that has a result and 10386 the first that has none, so the two
    // fields sit on either side of the limit.
    raw[lastGood] = 10385;
    raw[broken] = 10386;
    const std::vector<std::uint8_t> frame = telemetryFrameContent(raw);
    FieldValues values{};
    NoValueFlags noValue;
    noValue.set(); // a flag left from an earlier record must not stay
    decodePayload(payloadOf(frame), values, noValue);
    EXPECT_EQ(noValue.count(), 1u);
    EXPECT_TRUE(noValue[broken]);
    EXPECT_FALSE(noValue[lastGood]);
    EXPECT_FALSE(noValue[zero]) << "a true 0 is a value";
    EXPECT_EQ(values[broken], 0.0) << "the number shown stays";

    for (const std::size_t field : {broken, lastGood}) {
        // Start values that no right result here has: the flag ends as 0 or 1, so a 2 left over
        // means that it was not written.
        double value = -1;
        std::uint8_t flag = 2;
        decodeColumn(field, payloadOf(frame).data(), kPayloadSize, 1, &value, &flag);
        EXPECT_EQ(value, values[field]);
        EXPECT_EQ(flag, noValue[field] ? 1 : 0) << "column and record agree";
    }
}

TEST(DecodeTelemetryFrame, RefusesAFrameWithoutWholePayload)
{
    FieldValues values{};
    constexpr std::size_t field = fieldIndex("curNumRunnableTasks");
    values[field] = 42;
    // One byte short of the minimum. The call must fail before it writes anything, which the 42
    // set above shows.
    const std::vector<std::uint8_t> shortFrame(kTelemetryFrameMinLength - 1, 0x11);
    EXPECT_FALSE(decodeTelemetryFrame(shortFrame, values));
    EXPECT_EQ(values[field], 42);

    // Bytes beyond the payload do no harm; the last field reads two bytes of 01, which give
    // 0x0101, or 257.
    const std::vector<std::uint8_t> longFrame(600, 0x01);
    EXPECT_TRUE(decodeTelemetryFrame(longFrame, values));
    EXPECT_EQ(values[fieldIndex("Cove Num Failures")], 0x0101) << "the last field, its bytes still inside";
}

} // namespace
} // namespace veltra
