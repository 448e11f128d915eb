// station.ini: every setting that will not do is named with its line and key
// before anything starts; what will do is taken as conf.ini takes it.

#include "station/station_settings.h"

#include <gtest/gtest.h>

namespace veltra::station {
namespace {

using namespace std::chrono_literals;

TEST(StationSettings, TakesTheKeysOfConfIniAndItsOwn)
{
    const StationSettingsRead read = readStationSettings("\xEF\xBB\xBF# a station\r\n"
                                                         "kiss_server = radio.local:8101\r\n"
                                                         "RECORD_PATH = /var/lib/veltra-station/passes\n"
                                                         "PASS_GAP = 15m\n"
                                                         "KEEP_DAYS = 30\n"
                                                         "METRICS_PORT = 9467\n"
                                                         "METRICS_ADDRESS = ::1\n"
                                                         "CALLSIGN = DL1ABC\n"
                                                         "INFLUX_URL = http://localhost:8086/write?db=veltra\n",
                                                         "station.ini");
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    EXPECT_EQ(read.settings.config.kissServer, "radio.local:8101");
    EXPECT_EQ(read.settings.config.recordDir, "/var/lib/veltra-station/passes/");
    EXPECT_EQ(read.settings.config.influxUrl, "http://localhost:8086/write?db=veltra");
    EXPECT_EQ(read.settings.passGap, 15min);
    EXPECT_EQ(read.settings.keepDays, 30u);
    EXPECT_EQ(read.settings.metricsPort, 9467);
    EXPECT_EQ(read.settings.metricsAddress, "::1");

    const StationSettingsRead defaults = readStationSettings("", "station.ini");
    EXPECT_EQ(defaults.settings.passGap, 10min);
    EXPECT_FALSE(defaults.settings.keepDays) << "every recording kept";
    EXPECT_FALSE(defaults.settings.metricsPort) << "no metrics unless asked for";
    EXPECT_EQ(defaults.settings.metricsAddress, "127.0.0.1");
}

TEST(StationSettings, NamesEachSettingThatWillNotDoByItsLine)
{
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"KISS_SEVRER = localhost:8001", "s.ini:1: KISS_SEVRER is no setting"},
        {"\nPASS_GAP 10m", "s.ini:2: no KEY = value"},
        {"PASS_GAP = ten minutes", "s.ini:1: PASS_GAP must be seconds (600), or minutes or hours (10m, 1h), up to a day"},
        {"PASS_GAP = 0", "s.ini:1: PASS_GAP must be seconds (600), or minutes or hours (10m, 1h), up to a day"},
        {"PASS_GAP = 25h", "s.ini:1: PASS_GAP must be seconds (600), or minutes or hours (10m, 1h), up to a day"},
        {"KEEP_DAYS = -3", "s.ini:1: KEEP_DAYS must be a number of days from 1"},
        {"METRICS_PORT = 70000", "s.ini:1: METRICS_PORT must be a port from 1 to 65535"},
        {"METRICS_ADDRESS = localhost", "s.ini:1: METRICS_ADDRESS must be an IPv4 or IPv6 address (127.0.0.1, ::1)"},
        {"SHARE = maybe", "s.ini:1: SHARE must be YES or NO"},
        {"KISS_SERVER = radio.local:99999", "s.ini:1: KISS_SERVER radio.local:99999: "},
        // What needs several keys is named where the key it names was set, or
        // else where the key that asked for it was.
        {"CALLSIGN = DL1ABC\nINFLUX_URL = localhost:8086", "s.ini:2: INFLUX_URL is no valid http or https URL"},
        {"MQTT_URL = mqtt://broker.local", "s.ini:1: CALLSIGN missing, which the topic is named after"},
        {"SHARE = YES\nSHARE_URL = https://db.example/submit\nNORAD_ID = 99999\nCALLSIGN = DL1ABC\n"
         "LATITUDE = 91\nLONGITUDE = 11",
         "s.ini:5: LATITUDE must be a number from -90 to 90, or 0 to 90 with N or S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const StationSettingsRead read = readStationSettings(c.text, "s.ini");
        ASSERT_EQ(read.problems.size(), 1u);
        EXPECT_TRUE(read.problems.front().starts_with(c.problem)) << read.problems.front();
    }
    EXPECT_EQ(readStationSettings("PASS_GAP = x\nKEEP_DAYS = y\nNOPE = 1", "s.ini").problems.size(), 3u)
        << "every one named, not only the first";
}

} // namespace
} // namespace veltra::station
