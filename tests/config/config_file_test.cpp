/*
 * Checks how settings come about from text, from a file on disk and from the folders found at
 * start. A text is split into keyed lines, and each known key then overrides one value in a copy
 * of the defaults, so most cases compare the result either with a literal or with the default that
 * had to survive. The text and start-folder tests work on plain values, and just the two tests of
 * reading a file create a temporary folder. A new rule for a key usually means a new row in a
 * table here.
 */
#include "config/config_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace veltra::config {
namespace {

// The common starting point of the text and file tests. The button starts visible, so a case
// expecting false proves that its line took effect, while true may also mean that the line was
// passed over. Settings not given here, such as the 30 outbox days, keep their own initial values,
// and later tests count on them.
const ConfigSettings kDefaults{"/opt/veltra/", true, "localhost:8001", "/opt/veltra/"};

TEST(ConfigFile, AppliesKeysAsWritten)
{
    // Rows worth tracing: "SCREENSHOT=YES\t" yields the value "YES" plus a tab, which is not yes,
    // so the button is hidden. "  #SCREENSHOT=NO" is no comment because # is not the first
    // character, yet it still changes nothing. An empty folder stays empty, since a slash added to
    // it would name the root. The byte-order mark can stand directly before SCREENSHOT in the
    // literal because S is no hex digit and so ends the last escape.
    const struct {
        const char* name;
        const char* text;
        const char* imageDir;
        bool buttonVisible;
    } cases[] = {
        {"empty file", "", "/opt/veltra/", true},
        {"keys in any case, values keep theirs", "image_path = /home/ana/Shots/\r\nScreenshot=no\r\n", "/home/ana/Shots/", false},
        {"yes in any case", "SCREENSHOT=yes", "/opt/veltra/", true},
        {"empty value hides", "SCREENSHOT=", "/opt/veltra/", false},
        {"anything but yes hides", "SCREENSHOT=1", "/opt/veltra/", false},
        {"folder gets its slash", "IMAGE_PATH=/srv/shots", "/srv/shots/", true},
        {"empty folder is the working folder", "IMAGE_PATH=", "", true},
        {"later line wins", "SCREENSHOT=NO\nSCREENSHOT=YES\n", "/opt/veltra/", true},
        {"comment", "#SCREENSHOT=NO", "/opt/veltra/", true},
        {"blanks before # make no comment, and no key", "  #SCREENSHOT=NO", "/opt/veltra/", true},
        {"line without =", "SCREENSHOT NO", "/opt/veltra/", true},
        {"further = belong to the value", "IMAGE_PATH=/a=b", "/a=b/", true},
        {"tab is part of the value", "SCREENSHOT=YES\t", "/opt/veltra/", false},
        {"lone CR ends a line", "SCREENSHOT=NO\rIMAGE_PATH=/x/", "/x/", false},
        {"unknown keys pass", "COLOUR=blue", "/opt/veltra/", true},
        {"a byte-order mark is no part of the first key", "\xEF\xBB\xBFSCREENSHOT=NO", "/opt/veltra/", false},
    };
    for (const auto& c : cases) {
        // Names the row in a failure, as the expectations below print only the two values.
        SCOPED_TRACE(c.name);
        const ConfigSettings settings = applyConfigText(c.text, kDefaults);
        EXPECT_EQ(settings.imageDir, c.imageDir);
        EXPECT_EQ(settings.screenshotButtonVisible, c.buttonVisible);
    }
}

// The rule runs opposite to SCREENSHOT: there anything but yes switches off, here only no does. An
// empty value, "off" or "N0" typed with a zero therefore leaves the dialogs asking.
TEST(ConfigFile, SaveDialogsAskUnlessTurnedOff)
{
    const struct {
        const char* text;
        bool ask;
    } cases[] = {
        {"", true},
        {"save_dialogs = yes", true},
        {"SAVE_DIALOGS = NO", false},
        {"save_dialogs = no", false},
        {"SAVE_DIALOGS =", true},
        {"SAVE_DIALOGS = N0", true},
        {"SAVE_DIALOGS = off", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applyConfigText(c.text, kDefaults).saveDialogs, c.ask) << c.text;
}

TEST(ConfigFile, AKeyIsAWordAndALineWithoutOneGivesNone)
{
    const std::vector<ConfigLine> lines = configLines("Influx_Url2 = a=b\n"
                                                      "INFLUX_URL http://ana:pw@host/write?db=v\n"
                                                      "INFLUX_URL: x=y\n"
                                                      "\xC3\x84 = 1\n"
                                                      " = 1\n");
    // Lines without a key still count as entries, which keeps their numbers available. The
    // assertion has to stop the test here, because the indexing below would otherwise run past the
    // end of a shorter vector.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].key, "INFLUX_URL2");
    EXPECT_EQ(lines[0].value, "a=b");
    for (std::size_t at = 1; at < lines.size(); ++at) {
        EXPECT_EQ(lines[at].key, "") << lines[at].number;
        EXPECT_EQ(lines[at].value, "") << lines[at].number;
    }
}

// Also shows which values are treated as folders: record_path gains a closing slash, while Limits
// names a file and stays as written, with the blank inside it.
TEST(ConfigFile, TakesTheDefaultsOfALiveConnection)
{
    const ConfigSettings unset = applyConfigText("", kDefaults);
    EXPECT_EQ(unset.kissServer, "localhost:8001");
    EXPECT_EQ(unset.recordDir, kDefaults.recordDir);
    const ConfigSettings set = applyConfigText(
        "KISS_SERVER = radio.local:8101\nrecord_path = /srv/passes\nLimits = /srv/veltra limits.ini\n", kDefaults);
    EXPECT_EQ(set.kissServer, "radio.local:8101");
    EXPECT_EQ(set.recordDir, "/srv/passes/");
    EXPECT_EQ(set.limitsPath, "/srv/veltra limits.ini");
    // A record folder of its own must not move the images along with it.
    EXPECT_EQ(set.imageDir, kDefaults.imageDir);
}

// Sharing needs its own explicit yes. An address and a callsign are stored without it but do not
// switch it on.
TEST(ConfigFile, SharesOnlyWithShareYes)
{
    const ConfigSettings unset = applyConfigText("CALLSIGN = DL1ABC\nSHARE_URL = https://db.example/submit", kDefaults);
    EXPECT_FALSE(unset.shareOn);
    EXPECT_EQ(unset.callsign, "DL1ABC");
    // The station values remain text exactly as typed: "DL1ABC/p" keeps its small letter, "-11.5"
    // is not turned into a number, and the address keeps both its further = and its blank.
    const ConfigSettings set = applyConfigText("share = yes\nSHARE_URL = https://db.example/api?k=a b\n"
                                               "NORAD_ID = 99999\nCALLSIGN = DL1ABC/p\nLATITUDE = 48.1\n"
                                               "LONGITUDE = -11.5\n",
                                               kDefaults);
    EXPECT_TRUE(set.shareOn);
    EXPECT_EQ(set.shareUrl, "https://db.example/api?k=a b");
    EXPECT_EQ(set.noradId, "99999");
    EXPECT_EQ(set.callsign, "DL1ABC/p");
    EXPECT_EQ(set.latitude, "48.1");
    EXPECT_EQ(set.longitude, "-11.5");
    // The later line wins even when its value is not yes, so the second SHARE switches off what
    // the first switched on.
    EXPECT_FALSE(applyConfigText("SHARE = YES\nSHARE = 1", kDefaults).shareOn);
    // The dashboards need no SHARE = YES: a URL is enough.
    const ConfigSettings influx =
        applyConfigText("INFLUX_URL = http://localhost:8086/write?db=veltra\nINFLUX_TOKEN = a:b c\n"
                        "MQTT_URL = mqtt://ana:pw@broker.local\nMQTT_TOPIC = ground/veltra2",
                        kDefaults);
    EXPECT_EQ(influx.influxUrl, "http://localhost:8086/write?db=veltra");
    EXPECT_EQ(influx.influxToken, "a:b c");
    EXPECT_EQ(influx.mqttUrl, "mqtt://ana:pw@broker.local");
    EXPECT_EQ(influx.mqttTopic, "ground/veltra2");
}

// The upper limit of 36500 is itself accepted, 36501 and 0 are not. The whole value must be a
// number: taking just the leading 2 of "2 weeks" would shorten the time to two days.
TEST(ConfigFile, KeepsSentFramesInTheOutboxForWholeDays)
{
    const struct {
        const char* text;
        unsigned days;
    } cases[] = {
        {"", 30},
        {"outbox_keep_days = 7", 7},
        {"OUTBOX_KEEP_DAYS = 36500", 36500},
        // A value that will not do changes nothing: conf.ini is read as it comes.
        {"OUTBOX_KEEP_DAYS = 0", 30},
        {"OUTBOX_KEEP_DAYS = 2 weeks", 30},
        {"OUTBOX_KEEP_DAYS = 36501", 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applyConfigText(c.text, kDefaults).outboxKeepDays, c.days) << c.text;
}

TEST(ConfigFile, MissingFileChangesNothing)
{
    testing_support::TempFolder folder;
    // Nothing has written conf.ini into the folder. The argument for a problem text is optional
    // and is left out here.
    const ConfigSettings settings = readConfigFile(folder.file("conf.ini"), kDefaults);
    EXPECT_EQ(settings.imageDir, kDefaults.imageDir);
    EXPECT_TRUE(settings.screenshotButtonVisible);
}

// Each path is chosen on its own. A conf.ini beside the program is used even if that folder cannot
// be written, and images go beside the program if it can. Passes and the outbox go to the user's
// data folder whenever there is one, writable program folder or not. With no user folder to turn
// to, the program's folder is named after all, except for the state folder, which stays empty.
TEST(StartPaths, BesideTheProgramWhereItCanElseTheUsersFolders)
{
    const struct {
        const char* name;
        // In order: the program's folder, whether it can be written, whether a conf.ini lies in
        // it, then the user's folders for configuration, pictures, data and state. An empty string
        // means there is no such folder.
        StartPlaces places;
        const char* configPath;
        const char* imageDir;
        const char* recordDir;
        const char* outboxPath;
        const char* stateDir; ///< empty: nothing is remembered
    } cases[] = {
        {"a copy in a folder of its own",
         {"/opt/veltra", true, true, "/home/ana/.config", "/home/ana/Pictures", "/home/ana/.local/share", "/home/ana/.local/state"},
         "/opt/veltra/conf.ini", "/opt/veltra/", "/home/ana/.local/share/veltra-decoder/passes/",
         "/home/ana/.local/share/veltra-decoder/outbox.sqlite", "/home/ana/.local/state/veltra-decoder/"},
        {"installed, no conf.ini beside it",
         {"/usr/bin", false, false, "/home/ana/.config", "/home/ana/Pictures", "/home/ana/.local/share", "/var/state"},
         "/home/ana/.config/veltra-decoder/conf.ini", "/home/ana/Pictures/",
         "/home/ana/.local/share/veltra-decoder/passes/", "/home/ana/.local/share/veltra-decoder/outbox.sqlite",
         "/var/state/veltra-decoder/"},
        {"installed, conf.ini beside it",
         {"/usr/bin", false, true, "/home/ana/.config", "/home/ana/Pictures", "/srv/data", ""}, "/usr/bin/conf.ini",
         "/home/ana/Pictures/", "/srv/data/veltra-decoder/passes/", "/srv/data/veltra-decoder/outbox.sqlite", ""},
        {"writable folder without conf.ini", {"/opt/veltra", true, false, "/home/ana/.config", "", "", ""},
         "/home/ana/.config/veltra-decoder/conf.ini", "/opt/veltra/", "/opt/veltra/", "/opt/veltra/outbox.sqlite", ""},
        {"no pictures folder to fall back on", {"/usr/bin", false, false, "", "", "", ""}, "/usr/bin/conf.ini",
         "/usr/bin/", "/usr/bin/", "/usr/bin/outbox.sqlite", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StartPaths paths = startPaths(c.places);
        EXPECT_EQ(paths.configPath, c.configPath);
        EXPECT_EQ(paths.imageDir, c.imageDir);
        EXPECT_EQ(paths.recordDir, c.recordDir);
        EXPECT_EQ(paths.outboxPath, c.outboxPath);
        EXPECT_EQ(paths.stateDir, c.stateDir);
    }
}

TEST(ConfigFile, IgnoresWhatIsNoSmallRegularFileAndSaysWhy)
{
    testing_support::TempFolder folder;
    const std::string fifo = folder.file("fifo.ini");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // reader that did not look at the file type first would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder.file("zero.ini");
    std::filesystem::create_symlink("/dev/zero", zero); // would grow without end
    // The setting comes first and the filler is one long comment line. If a file that is too large
    // were read up to the limit, the button would be hidden, so the expected true shows that none
    // of it is applied.
    const std::string large = folder.write("large.ini", "SCREENSHOT=NO\n" + std::string(kMaxConfigSize, '#'));
    // "SCREENSHOT=NO\n" is 14 bytes long, which makes this file exactly kMaxConfigSize, the
    // largest that is still read. Changing that first line means changing the 14.
    const std::string fits = folder.write("fits.ini", "SCREENSHOT=NO\n" + std::string(kMaxConfigSize - 14, '#'));

    const struct {
        std::string path;
        // The complete message, path included. It is empty for a missing file too, because having
        // no configuration is not a problem to report.
        std::string problem;
        bool buttonVisible;
    } cases[] = {
        {fifo, fifo + " ignored: not a regular file", true},
        {zero, zero + " ignored: not a regular file", true},
        {large, large + " ignored: larger than 64 KiB", true},
        {fits, "", false},
        {folder.file("missing.ini"), "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Fresh for each case, so that a message from an earlier file cannot show up where none is
        // expected.
        std::string problem;
        const ConfigSettings settings = readConfigFile(c.path, kDefaults, &problem);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(settings.screenshotButtonVisible, c.buttonVisible);
        EXPECT_EQ(settings.imageDir, kDefaults.imageDir);
    }
}

} // namespace
} // namespace veltra::config
