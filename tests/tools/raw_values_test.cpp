#include "raw_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace veltra {
namespace {

using tools::decodedValue;
using tools::rawValueFor;

TEST(RawValueFor, GivesBackEveryRawValueFromItsDecodedValue)
{
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        // Within every field's first monotone run: an LM20 has values up to
        // 10385 mV, the battery polynomial turns at 3131.
        const bool byte = fieldDescriptor(field).reader == Reader::Byte;
        for (const std::uint32_t raw : {0u, 1u, 77u, 200u, 1000u, 3000u}) {
            if (byte && raw > 255)
                continue;
            EXPECT_EQ(rawValueFor(field, decodedValue(field, raw)), raw) << fieldDescriptor(field).caption;
        }
    }
}

TEST(RawValueFor, TakesTheNearestRawValueOnTheBranchNearZero)
{
    const struct {
        std::size_t field;
        double value;
        double tolerance; ///< how far the decoded value of the answer may lie
        std::uint32_t raw; ///< 0: not checked
    } cases[] = {
        {fieldIndex("+X Temp 0"), 20.0, 0.05, 0},
        {fieldIndex("+X Temp 0"), -10.0, 0.05, 0},
        {fieldIndex("Battery Temp"), 15.0, 0.1, 1684},
        {fieldIndex("Bus VBatt Voltage"), 7.9, 0.0011, 3591},
        {fieldIndex("BB_EPS_batt_I"), -310.0, 1.0, 1345},
        {fieldIndex("RTC Unix Time"), 1773482400.0, 0, 1773482400},
        {fieldIndex("NumResets"), -5.0, 5, 0},
        {fieldIndex("NumResets"), 1e9, 1e9, 65535},
        {fieldIndex("Lithium RSSI"), 300.0, 300, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fieldDescriptor(c.field).caption);
        const std::uint32_t raw = rawValueFor(c.field, c.value);
        EXPECT_NEAR(decodedValue(c.field, raw), c.value, c.tolerance);
        if (c.raw != 0) {
            EXPECT_EQ(raw, c.raw);
        }
    }
}

} // namespace
} // namespace veltra
