// GoogleTest main for widget tests: one QApplication for all of them, on the
// offscreen platform unless the environment asks for another.

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char* argv[])
{
    // The screen that CTest gives, so that a run by hand sees the same one.
    ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" VELTRA_UI_DESKTOP_SCREEN, 0);
    // Tests run side by side: each process gets a home of its own, and with it
    // its own settings, outbox and recordings.
    std::string home = (std::filesystem::temp_directory_path() / "veltra-ui-home-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr)
        return 1;
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_STATE_HOME");
    int status = 0;
    {
        QApplication application(argc, argv);
        // The user's own conf.ini and pictures folder stay out of the tests.
        QStandardPaths::setTestModeEnabled(true);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
