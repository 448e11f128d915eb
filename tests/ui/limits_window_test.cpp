// The window judging records against a limits file: coloured and framed value
// boxes with their reason, counts in the tab headers, F8 to the next record out
// of limits, the chart's limit points, a reload, and a live record turning red.

#include "window_fixture.h"

#include "chart_widget/field_chart.h"
#include "support/kiss_test_server.h"
#include "support/limit_fixtures.h"

#include <QDialog>
#include <QPushButton>

#include <atomic>
#include <fstream>

namespace veltra {
namespace {

using testing_support::KissTestServer;
using testing_support::q;
using testing_support::ScriptedClient;
using testing_support::WindowTest;
using tools::KissLogBuilder;

using testing_support::kBattery;
using testing_support::kPanel;

using testing_support::batteryAndPanelPass;

// Starts each test with a valid limits file for two fields already loaded. A test that wants other
// limits rewrites the file and reloads it, or loads another path.
class LimitsWindowTest : public WindowTest {
protected:
    LimitsWindowTest()
    {
        // The four numbers are red low, yellow low, yellow high and red high. For the battery, 8.0
        // is in limits, 7.0 is yellow because it is below 7.2, and 6.5 is red because it is below
        // 6.8.
        m_limits = m_folder.write("limits.ini", std::string_view("Bus VBatt Voltage = 6.8 7.2 8.4 8.6\n"
                                                                  "+X Temp 0 = -20 -10 45 60\n"));
        m_window->loadLimits(q(m_limits));
    }
    QString tab(int index) const { return find<QTabWidget>(QStringLiteral("SSTab1"))->tabText(index); }
    // The key goes to the window itself, so the tests first wait until the window is active.
    void press(Qt::KeyboardModifiers modifiers = {}) const { QTest::keyClick(m_window.get(), Qt::Key_F8, modifiers); }

    std::string m_limits;
};

TEST_F(LimitsWindowTest, BoxesTabsChartAndF8ShowWhatIsOutOfLimits)
{
    // Each pair is battery voltage and panel temperature. Record 2 is yellow by its 7.0 V, record
    // 4 is red by both 6.5 V and 70 degrees, and the other three are in limits.
    accept({q(m_folder.write("pass.kss", batteryAndPanelPass({{8.0, 20}, {7.0, 20}, {8.0, 20}, {6.5, 70}, {8.0, 20}})))});
    openAndWait();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QLineEdit* battery = valueBox(kBattery);
    EXPECT_EQ(battery->styleSheet(), QString()) << "in limits";
    EXPECT_EQ(battery->toolTip(), QString());
    EXPECT_EQ(tab(1), QStringLiteral("EPS"));

    press();
    EXPECT_EQ(text("Text2"), QStringLiteral("#2 / 5"));
    EXPECT_TRUE(battery->styleSheet().contains(QStringLiteral("rgb(255, 196, 64)")));
    EXPECT_TRUE(battery->styleSheet().contains(QStringLiteral("dashed"))) << "a mark that reads without colour";
    EXPECT_EQ(battery->toolTip(), QStringLiteral("yellow: below 7.20 V"));
    EXPECT_EQ(tab(1), QStringLiteral("EPS (1 yellow)"));
    EXPECT_EQ(tab(0), QStringLiteral("FCPU / Solar"));

    // Goes from 2 to 4, as record 3 is in limits and is skipped.
    press();
    EXPECT_EQ(text("Text2"), QStringLiteral("#4 / 5"));
    EXPECT_TRUE(battery->styleSheet().contains(QStringLiteral("solid")));
    EXPECT_EQ(battery->toolTip(), QStringLiteral("red: below 6.80 V"));
    EXPECT_EQ(valueBox(kPanel)->toolTip(), QStringLiteral("red: above 60.00 deg C"));
    EXPECT_EQ(tab(0), QStringLiteral("FCPU / Solar (1 red)")) << "a problem on another tab is not missed";
    // The tab counts belong to the record on screen only: the yellow of record 2 is gone from the
    // header.
    EXPECT_EQ(tab(1), QStringLiteral("EPS (1 red)"));
    // The pair is red first, then yellow, over all records of the charted field. That field is the
    // panel's, with 70 degrees as its one red point; the battery would give one of each.
    EXPECT_EQ(m_window->findChild<chart::FieldChart*>()->outOfLimitsCount(), (std::pair<std::size_t, std::size_t>{1, 0}));

    // Record 5 is in limits, so there is nothing to go to: the record on screen stays and the
    // status line says why.
    press();
    EXPECT_EQ(text("Text2"), QStringLiteral("#4 / 5"));
    EXPECT_EQ(text("Text4"), QStringLiteral("no record out of limits after #4"));
    press(Qt::ShiftModifier);
    EXPECT_EQ(text("Text2"), QStringLiteral("#2 / 5"));
    press(Qt::ShiftModifier);
    EXPECT_EQ(text("Text4"), QStringLiteral("no record out of limits before #2"));

    // The file changes; Reload Limits follows it at once.
    std::ofstream(m_limits) << "+X Temp 0 = -20 -10 45 60\n";
    // Record 2 with its 7.0 V is still on screen. The new file has no battery line, so the old
    // limits must go and the yellow mark with them.
    trigger("ViewReloadLimits");
    EXPECT_EQ(battery->styleSheet(), QString());
    EXPECT_EQ(tab(1), QStringLiteral("EPS"));
}

TEST_F(LimitsWindowTest, BadLinesAreNamedAndTheRestApplies)
{
    std::ofstream(m_limits) << "No Such Field = 1 2 3 4\nBus VBatt Voltage = 6.8 x 8.4 8.6\n+X Temp 0 = -20 -10 45 60\n";
    trigger("ViewReloadLimits");
    // The status line has room for the first bad line and a count of the others; the tooltip is
    // where the second one is found.
    EXPECT_EQ(text("Text4"), q(m_limits + ":1: no field is captioned \"No Such Field\" (and 1 more)"));
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("Text4"))->toolTip().contains(q(m_limits + ":2: \"x\" is not a number nor -")));
    // 5.0 V would be red under the limits loaded by the fixture. An unmarked box shows that a
    // reload drops old limits even where the new line is bad.
    accept({q(m_folder.write("pass.kss", batteryAndPanelPass({{5.0, 70}})))});
    openAndWait();
    EXPECT_EQ(valueBox(kBattery)->styleSheet(), QString()) << "its line was bad";
    EXPECT_FALSE(valueBox(kPanel)->styleSheet().isEmpty());
}

TEST_F(LimitsWindowTest, UnreadableLimitsFileIsNamedWithTheReason)
{
    const std::string missing = m_folder.file("nosuch.ini");
    // The fixture's good limits were loaded before, and this failed load comes on top of them.
    m_window->loadLimits(q(missing));
    EXPECT_EQ(text("Text4"), q(missing + " ignored: cannot open file: No such file or directory"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    press();
    EXPECT_EQ(text("Text4"), q(missing + " ignored: cannot open file: No such file or directory"))
        << "F8 names the file it could not read";
}

TEST_F(LimitsWindowTest, BrokenSensorIsMarkedRedAndFoundByF8)
{
    // Record 1 is in limits; the broken pass is added behind it and gives record 2.
    KissLogBuilder log = batteryAndPanelPass({{8.0, 20}});
    log.bytes(testing_support::brokenPanelPass().data());
    accept({q(m_folder.write("pass.kss", log))});
    openAndWait();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    press();
    EXPECT_EQ(text("Text2"), QStringLiteral("#2 / 2"));
    QLineEdit* panel = valueBox(kPanel);
    // 0.00 lies between -10 and 45 and would pass as a normal temperature. The red mark therefore
    // has to come from the failed conversion, not from the number shown.
    EXPECT_EQ(panel->text(), QStringLiteral("0.00")) << "the box shows the number it always has";
    EXPECT_TRUE(panel->styleSheet().contains(QStringLiteral("solid")));
    EXPECT_EQ(panel->toolTip(), QStringLiteral("red: no value (conversion failed)"));
    EXPECT_EQ(m_window->findChild<chart::FieldChart*>()->outOfLimitsCount(), (std::pair<std::size_t, std::size_t>{1, 0}));
}

TEST_F(LimitsWindowTest, ALiveRecordTurningRedIsNamedAndMarkedUntilSeen)
{
    // Both flags are declared before the server because its script reads them from another thread
    // and must not outlive them.
    std::atomic<bool> done{false};
    std::atomic<int> stage{0};
    KissTestServer server;
    server.serveOnce([&](const ScriptedClient& client) {
        client.send(batteryAndPanelPass({{8.0, 20}, {8.0, 20}}).data());
        // Holds back the second batch until the user has scrolled away, so the red record cannot
        // arrive while the view still follows the newest one.
        while (stage < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        client.send(batteryAndPanelPass({{8.0, 20}, {8.0, 20}, {6.5, 20}}).data());
        // Keeps the connection open during the checks, so the status line and title are not
        // changed by a server that hangs up.
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    m_window->connectToServer({"127.0.0.1", server.port()}, false);
    waitWhile([&] { return m_window->records().recordCount() < 2; }, "the first records");
    scrollBar()->setValue(1); // the user looks back at the start of the pass
    stage = 1;
    // Two records from the first batch and three from the second make five; the last one, with 6.5
    // V, is the red one.
    waitWhile([&] { return m_window->records().recordCount() < 5; }, "the red record");
    EXPECT_EQ(text("Text4"), QStringLiteral("red: Bus VBatt Voltage 6.50 V at 10:21:02"));
    EXPECT_TRUE(m_window->windowTitle().startsWith(QStringLiteral("[red] "))) << "until the user has seen it";
    EXPECT_TRUE(m_window->findChildren<QDialog*>().isEmpty()) << "nothing pops up during a pass";
    // Showing the record counts as seen in an active window. Where the platform does not activate
    // it, this part is skipped and not failed.
    if (QTest::qWaitForWindowActive(m_window.get())) {
        scrollBar()->setValue(5);
        EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Veltra-2 Telemetry Decoder  (QX7ZT)"));
    }
    m_window->disconnectFromServer();
    done = true;
}

} // namespace
} // namespace veltra
