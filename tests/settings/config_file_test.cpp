#include "settings/config_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace veltra::settings {
namespace {

const ConfigSettings kDefaults{"/opt/veltra/", true};

TEST(ConfigFile, AppliesKeysAsWritten)
{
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigSettings settings = applyConfigText(c.text, kDefaults);
        EXPECT_EQ(settings.imageDir, c.imageDir);
        EXPECT_EQ(settings.screenshotButtonVisible, c.buttonVisible);
    }
}

TEST(ConfigFile, MissingFileChangesNothing)
{
    testing_support::TempFolder folder;
    const ConfigSettings settings = readConfigFile(folder.file("conf.ini"), kDefaults);
    EXPECT_EQ(settings.imageDir, kDefaults.imageDir);
    EXPECT_TRUE(settings.screenshotButtonVisible);
}

} // namespace
} // namespace veltra::settings
