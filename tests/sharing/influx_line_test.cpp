// Records as InfluxDB takes them: the fields' names, a record's line and the
// write URL.

#include "decoder/telemetry_frame.h"
#include "kiss_log_builder.h"
#include "outbox/influx_line.h"
#include "sharing/field_names.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <map>
#include <set>

namespace veltra::share {
namespace {

TEST(FieldNames, AreMadeFromTheCaptionsAndNoTwoAreAlike)
{
    const std::pair<const char*, const char*> examples[] = {
        {"Bus VBatt Voltage", "bus_vbatt_voltage"},
        {"+X Temp 0", "plus_x_temp_0"},
        {"-X Temp 0", "minus_x_temp_0"},
        {"Lithium #RX", "lithium_rx"},
        {"Ch. 1A Curr", "ch_1a_curr"},
        {"Reg 3.3V input Curr", "reg_3_3v_input_curr"},
        {"avgNumActiveTasks15", "avgnumactivetasks15"},
    };
    for (const auto& [caption, name] : examples)
        EXPECT_EQ(fieldName(fieldIndex(caption)), name) << caption;
    std::set<std::string_view> names;
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        const std::string_view name = fieldName(field);
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string_view::npos) << name;
        EXPECT_FALSE(name.empty() || name.front() == '_' || name.back() == '_' || name.find("__") != name.npos) << name;
    }
}

// The fields of a line: name to text of value.
std::map<std::string, std::string> fieldsOf(std::string_view fields)
{
    std::map<std::string, std::string> parsed;
    for (std::size_t start = 0; start < fields.size();) {
        const std::size_t end = std::min(fields.find(',', start), fields.size());
        const std::string_view item = fields.substr(start, end - start);
        const std::size_t equals = item.find('=');
        parsed[std::string(item.substr(0, equals))] = std::string(item.substr(equals + 1));
        start = end + 1;
    }
    return parsed;
}

TEST(InfluxLine, EveryValueExactNoValueLeftOutAndTheTimeToTheNanosecond)
{
    FieldValues values{};
    for (std::size_t field = 0; field < kFieldCount; ++field)
        values[field] = field * 1.1 - 20.0; // decimals that no short form rounds away
    values[fieldIndex("RTC Unix Time")] = 4294967295.0;
    NoValueFlags noValue;
    noValue[fieldIndex("+X Temp 0")] = true;
    std::string lines;
    appendInfluxLine(lines, values, noValue, "DL1ABC 2,x=y", 1'773'482'400'123, 0);
    appendInfluxLine(lines, values, noValue, "", 1'773'482'400'123, 999'999);

    const std::size_t firstEnd = lines.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    const std::string first = lines.substr(0, firstEnd);
    const std::string second = lines.substr(firstEnd + 1, lines.size() - firstEnd - 2);
    EXPECT_TRUE(lines.ends_with('\n'));
    const std::string tag = "veltra2,station=DL1ABC\\ 2\\,x\\=y ";
    ASSERT_TRUE(first.starts_with(tag)) << first.substr(0, 40);
    EXPECT_TRUE(first.ends_with(" 1773482400123000000"));
    EXPECT_TRUE(second.starts_with("veltra2 ")) << "no station, no tag";
    EXPECT_TRUE(second.ends_with(" 1773482400123999999")) << "still within its reception millisecond";

    const std::string fieldsText = first.substr(tag.size(), first.rfind(' ') - tag.size());
    const std::map<std::string, std::string> fields = fieldsOf(fieldsText);
    EXPECT_EQ(fields.size(), kFieldCount - 1);
    EXPECT_FALSE(fields.contains("plus_x_temp_0")) << "no value is never 0";
    EXPECT_EQ(fields.at("rtc_unix_time"), "4294967295") << "a float to InfluxDB, without a suffix";
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        const auto found = fields.find(std::string(fieldName(field)));
        if (found == fields.end())
            continue;
        double read = 0;
        std::from_chars(found->second.data(), found->second.data() + found->second.size(), read);
        EXPECT_EQ(std::memcmp(&read, &values[field], sizeof read), 0) << found->first << "=" << found->second;
    }
}

std::uint32_t pointOf(const tools::RawFields& raw)
{
    return pointNanoseconds(payloadOf(tools::telemetryFrameContent(raw)));
}

TEST(InfluxPoint, RecordsOfOneReceptionTimeLieApartByTheirClockAndTheirBytes)
{
    constexpr std::size_t kClock = fieldIndex("RTC Unix Time");
    tools::RawFields raw{};
    raw[fieldIndex("Bus VBatt Voltage")] = 7400;
    raw[kClock] = 1'773'482'400;
    const std::uint32_t first = pointOf(raw);
    EXPECT_EQ(pointOf(raw), first) << "the same record, the same point";

    // The records of a stored dump, whatever their spacing, over 1000 s of the clock.
    std::set<std::uint32_t> points;
    for (std::uint32_t second = 0; second < 1000; ++second) {
        raw[kClock] = 1'773'482'400 + second;
        const std::uint32_t point = pointOf(raw);
        EXPECT_LE(point, kMaxPointNanoseconds);
        EXPECT_TRUE(points.insert(point).second) << "clock +" << second << " meets another record's point";
    }

    // Records of one clock that differ anywhere else: their digests part them.
    const std::pair<const char*, std::uint32_t> changes[] = {
        {"Bus VBatt Voltage", 7401},
        {"+X Temp 0", 1},
        {"Cove Num Failures", 65535},
        {"Exp md5sum p4", 0x80000000},
    };
    raw[kClock] = 1'773'482'400;
    for (const auto& [caption, value] : changes) {
        tools::RawFields changed = raw;
        changed[fieldIndex(caption)] = value;
        EXPECT_NE(pointOf(changed), first) << caption;
    }
    raw[kClock] = 0xFFFFFFFF; // past what the decoder takes as a clock: still the record's own
    EXPECT_LE(pointOf(raw), kMaxPointNanoseconds);
}

TEST(InfluxLine, WriteUrlAlwaysTakesNanosecondsAndNoCredentials)
{
    const struct {
        const char* url;
        const char* written;
        const char* key; ///< the URL by which the outbox knows the server
    } cases[] = {
        {"http://localhost:8086/write?db=veltra&precision=ms",
         "http://localhost:8086/write?db=veltra&precision=ns",
         "http://localhost:8086/write?db=veltra&precision=ns"},
        {"http://localhost:8086/write?precision=s&db=veltra",
         "http://localhost:8086/write?db=veltra&precision=ns",
         "http://localhost:8086/write?db=veltra&precision=ns"},
        {"https://influx.example/api/v2/write?org=o&bucket=b",
         "https://influx.example/api/v2/write?org=o&bucket=b&precision=ns",
         "https://influx.example/api/v2/write?org=o&bucket=b&precision=ns"},
        {"http://127.0.0.1:8086/write", "http://127.0.0.1:8086/write?precision=ns",
         "http://127.0.0.1:8086/write?precision=ns"},
        {"http://ana:pw@Influx.Local:8086/"
         "write?u=ana&db=veltra&p=pw&token=t&password=pw&consistency=any&rp=r",
         "http://Influx.Local:8086/write?db=veltra&consistency=any&rp=r&precision=ns",
         "http://Influx.Local:8086/write?db=veltra&rp=r&precision=ns"},
        {"ftp://localhost/write?db=veltra", "", ""},
        {"not a url", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(influxWriteUrl(c.url), c.written);
        EXPECT_EQ(influxKeyUrl(c.url), c.key);
    }
}

} // namespace
} // namespace veltra::share
