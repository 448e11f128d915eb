// station.ini: every setting that will not do is named with its line and key
// before anything starts; what will do is taken as conf.ini takes it.

#include "station/station_settings.h"
#include "station/station_setup.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltra::station {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

TEST(StationSettings, TakesTheKeysOfConfIniAndItsOwn)
{
    const StationSettingsRead read = readStationSettings("\xEF\xBB\xBF# a station\r\n"
                                                         "kiss_server = radio.local:8101\r\n"
                                                         "RECORD_PATH = /var/lib/veltra-station/passes\n"
                                                         "PASS_GAP = 15m\n"
                                                         "KEEP_DAYS = 30\n"
                                                         "OUTBOX_KEEP_DAYS = 7\n"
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
    EXPECT_EQ(read.settings.config.outboxKeepDays, 7u);
    EXPECT_EQ(read.settings.metricsPort, 9467);
    EXPECT_EQ(read.settings.metricsAddress, "::1");

    const StationSettingsRead defaults = readStationSettings("", "station.ini");
    EXPECT_EQ(defaults.settings.passGap, 10min);
    EXPECT_FALSE(defaults.settings.keepDays) << "every recording kept";
    EXPECT_EQ(defaults.settings.config.outboxKeepDays, 30u);
    EXPECT_FALSE(defaults.settings.metricsPort) << "no metrics unless asked for";
    EXPECT_EQ(defaults.settings.metricsAddress, "127.0.0.1");
}

TEST(StationSettings, NamesEachSettingThatWillNotDoByItsLine)
{
    const struct {
        std::string text;
        const char* problem;
    } cases[] = {
        {"KISS_SEVRER = localhost:8001", "s.ini:1: KISS_SEVRER is no setting"},
        {"\nPASS_GAP 10m", "s.ini:2: no KEY = value"},
        {"PASS_GAP = ten minutes",
         "s.ini:1: PASS_GAP must be seconds (600), or minutes or hours (10m, 1h), up to a day"},
        {"PASS_GAP = 0",
         "s.ini:1: PASS_GAP must be seconds (600), or minutes or hours (10m, 1h), up to a day"},
        {"PASS_GAP = 25h",
         "s.ini:1: PASS_GAP must be seconds (600), or minutes or hours (10m, 1h), up to a day"},
        {"KEEP_DAYS = -3", "s.ini:1: KEEP_DAYS must be a number of days from 1"},
        {"OUTBOX_KEEP_DAYS = 0", "s.ini:1: OUTBOX_KEEP_DAYS must be a number of days from 1 to 36500"},
        {"METRICS_PORT = 70000", "s.ini:1: METRICS_PORT must be a port from 1 to 65535"},
        {"METRICS_ADDRESS = localhost",
         "s.ini:1: METRICS_ADDRESS must be an IPv4 or IPv6 address (127.0.0.1, ::1)"},
        {"SHARE = maybe", "s.ini:1: SHARE must be YES or NO"},
        {"KISS_SERVER = radio.local:99999", "s.ini:1: KISS_SERVER radio.local:99999: "},
        {"KISS_SERVER = 8001",
         "s.ini:1: KISS_SERVER 8001: 8001 looks like a port; write KISS_SERVER = host:port (localhost:8001)"},
        // Shown made printable; refused where MQTT would never connect, or a log line end.
        // A key is a word: what stands before a value's own "=" is never shown.
        {"KEY\0\xFE = 1"s, "s.ini:1: no KEY = value"},
        {"CALLSIGN = DL1\xFF"
         "ABC",
         "s.ini:1: CALLSIGN DL1\\xFFABC: a control character or a byte that is no UTF-8 (shown as \\xNN); "
         "write it "
         "in UTF-8 text"},
        {"MQTT_TOPIC = ground/\x1B[2J", "s.ini:1: MQTT_TOPIC ground/\\x1B[2J: a control character or a byte "
                                        "that is no UTF-8 (shown as \\xNN); "
                                        "write it in UTF-8 text"},
        // What needs several keys is named where the key it names was set, or
        // else where the key that asked for it was.
        {"CALLSIGN = DL1ABC\nINFLUX_URL = localhost:8086",
         "s.ini:2: INFLUX_URL is no valid http or https URL"},
        {"MQTT_URL = mqtt://broker.local", "s.ini:1: CALLSIGN missing, which the topic is named after"},
        {"CALLSIGN = DL1ABC\nMQTT_URL = mqtt://ana:pa/ss@broker.local",
         "s.ini:2: MQTT_URL holds a /, ? or # before its @: write a / in the password as %2F"},
        {"CALLSIGN = DL1ABC\nINFLUX_TOKEN = s3cret", "s.ini:2: INFLUX_TOKEN is set without INFLUX_URL"},
        {"CALLSIGN = DL1ABC\nINFLUX_URL = http://ana:pw@localhost:8086/write?db=veltra\nINFLUX_TOKEN = "
         "s3cret",
         "s.ini:2: INFLUX_URL holds a user or password and INFLUX_TOKEN a token: give one of them"},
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
    const std::string utf8 = "CALLSIGN = M\xC3\xBCller\nMQTT_TOPIC = bodenstation/m\xC3\xBCnchen";
    EXPECT_EQ(readStationSettings(utf8, "s.ini").problems, std::vector<std::string>{})
        << "UTF-8 is welcome";
}

TEST(StationSettings, ALineWhoseKeyIsNoWordIsNamedByItsNumberAloneNeverByWhatItHolds)
{
    for (const char* line : {"INFLUX_URL http://admin:SECnoeq@127.0.0.1:18086/write?db=veltra",
                             "INFLUX_URL: http://admin:SECnoeq@127.0.0.1:18086/write?db=veltra",
                             "INFLUX-URL = http://admin:SECnoeq@127.0.0.1:18086/write?db=veltra"}) {
        SCOPED_TRACE(line);
        const StationSettingsRead read = readStationSettings("CALLSIGN = DL1ABC\n"s + line, "s.ini");
        EXPECT_EQ(read.problems, std::vector<std::string>{"s.ini:2: no KEY = value"});
    }
}

TEST(StationSetup, RefusesPathsThatCannotWorkNamingTheLineTheKeyAndWhatToDo)
{
    const testing_support::TempFolder folder;
    const std::string dir = folder.path().string();
    folder.write("afile", "a file where a folder belongs");
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    folder.write("empty.ini", "# no limits yet\n");
    const std::string noFolder = " is no folder; give a folder, which is made when it is missing";
    const std::string noLimits = "; give a limits file, relative to the folder of station.ini, or remove LIMITS to "
                                 "run without limits";
    const struct {
        std::string settings;
        std::string problem;
    } cases[] = {
        {"# recordings\nRECORD_PATH = afile", dir + "/station.ini:2: RECORD_PATH " + dir + "/afile" + noFolder},
        {"RECORD_PATH = fifo", dir + "/station.ini:1: RECORD_PATH " + dir + "/fifo" + noFolder},
        {"RECORD_PATH = afile/passes", dir + "/station.ini:1: RECORD_PATH " + dir + "/afile" + noFolder},
        {"LIMITS = missing.ini",
         dir + "/station.ini:1: LIMITS " + dir + "/missing.ini: cannot open file: No such file or directory" + noLimits},
        {"LIMITS = empty.ini", dir + "/station.ini:1: LIMITS " + dir + "/empty.ini: it sets no limits" + noLimits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        folder.write("station.ini", c.settings);
        EXPECT_EQ(readStationSetup(folder.file("station.ini"), folder.file("state")).problems,
                  std::vector<std::string>{c.problem});
    }

    folder.write("station.ini", "RECORD_PATH = passes/not/made/yet\n");
    EXPECT_EQ(readStationSetup(folder.file("station.ini"), folder.file("state")).problems, std::vector<std::string>{})
        << "a folder that is not there yet is made at the first pass";
    folder.write("limits.ini", "");
    EXPECT_EQ(readStationSetup(folder.file("station.ini"), folder.file("state")).problems,
              std::vector<std::string>{dir + "/limits.ini: it sets no limits; mend it, or remove it to run without "
                                             "limits"})
        << "the limits file beside station.ini, named by no line";
}

} // namespace
} // namespace veltra::station
