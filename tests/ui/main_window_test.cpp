/*
 * Checks the main window as it stands before a log is opened: where its controls sit, what they
 * say, which field is chosen and how a choice moves the highlight and the chart caption.
 * GoogleTest builds a fresh fixture for each TEST_F, so no test inherits a choice made by another.
 * Controls are looked up by object name or field number, which makes those names part of what is
 * tested. The last test needs no window and calls chart::timeLabel directly.
 */
#include "window_fixture.h"

#include "chart_widget/axis_tickers.h"
#include "chart_widget/field_chart.h"

#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>

namespace veltra {
namespace {

using testing_support::q;
using testing_support::WindowTest;

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, ControlsStandWhereTheLayoutPutsThem)
{
    // A null text skips the caption check, while "" demands an empty caption. An empty QRect skips
    // the position check, so Frame2 is held to its title alone.
    const struct {
        const char* name;
        QRect geometry; // pixels, in the parent's client area
        const char* text;
    } cases[] = {
        {"SSTab1", {8, 16, 803, 441}, nullptr},
        {"Frame1", {8, 464, 801, 353}, ""},
        {"MSChart1", {8, 16, 785, 329}, nullptr},
        {"Command1", {8, 824, 33, 21}, "S"},
        {"Text4", {48, 824, 577, 19}, ""},
        {"Text2", {624, 824, 65, 19}, ""},
        {"HScroll1", {720, 824, 89, 25}, nullptr},
        {"Option1_0", {8, 24, 105, 17}, "RTC Unix Time"},
        {"Text1_0", {152, 24, 49, 19}, ""},
        {"Label2_0", {208, 24, 49, 17}, "sec"},
        {"Label1", {520, 168, 249, 17}, ""},
        {"Option1_85", {520, 24, 137, 17}, "+Z Temp 0"},
        {"Option1_48", {520, 24, 137, 17}, "EPS 5v Curr"},
        {"Label2_51", {720, 72, 49, 17}, "counts"},
        {"Option1_110", {8, 120, 137, 17}, "Cove Num Failures"},
        {"Frame2", {}, "EPS "},
    };
    // The bottom row stands apart under the rest of the client area.
    auto* client = find<QWidget>(QStringLiteral("ClientArea"));
    auto* row = find<QWidget>(QStringLiteral("BottomRow"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* widget = find<QWidget>(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr);
        if (!c.geometry.isNull()) {
            // Controls in the bottom row have positions relative to that row, so the client height
            // is added before comparing. Command1 sits at y 4 in the row, and 4 + 820 gives the
            // 824 in the table.
            const bool inRow = widget->parentWidget() == row;
            EXPECT_EQ(widget->geometry().translated(0, inRow ? client->height() : 0), c.geometry);
        }
        if (!c.text)
            continue;
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            text = edit->text();
        else if (auto* box = qobject_cast<QGroupBox*>(widget))
            text = box->title();
        EXPECT_EQ(text, QLatin1String(c.text));
    }
    EXPECT_EQ(client->size(), QSize(817, 820));
    EXPECT_EQ(row->size(), QSize(817, 32));
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Veltra-2 Telemetry Decoder  (QX7ZT)"));
    auto* tabs = find<QTabWidget>(QStringLiteral("SSTab1"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("EPS"));
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(MainWindowTest, EveryCaptionFitsItsOptionButton)
{
    // Fields run from 0 to 110. A caption changed to a longer text fails here when its button,
    // whose width is fixed by the layout, would cut it short.
    for (int field = 0; field < 111; ++field) {
        QRadioButton* button = option(field);
        EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
    }
}

TEST_F(MainWindowTest, StartsEmptyWithField89ChosenAndNothingHighlighted)
{
    EXPECT_TRUE(option(89)->isChecked());
    EXPECT_EQ(chartCaption(), QString());
    EXPECT_FALSE(scrollBar()->isEnabled());
    // The loop includes field 89: its option is checked from the start, yet its box stays white
    // until a field is chosen by a click.
    for (int field = 0; field < 111; ++field) {
        EXPECT_EQ(valueBox(field)->palette().color(QPalette::Base), QColor(255, 255, 255));
        EXPECT_EQ(valueBox(field)->text(), QString());
    }
    EXPECT_EQ(find<QLabel>(QStringLiteral("Label1"))->text(), QString());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("Command1"))->isVisible());
}

// Qt's automatic exclusion covers only radio buttons with the same parent, so buttons on different
// panels and tabs exclude each other only if they are grouped explicitly.
TEST_F(MainWindowTest, OptionButtonsFormOneGroupAcrossPanels)
{
    chooseField(93); // "Solar" panel
    EXPECT_TRUE(option(93)->isChecked());
    EXPECT_FALSE(option(89)->isChecked());

    chooseField(39); // "EPS " panel, another tab
    EXPECT_TRUE(option(39)->isChecked());
    EXPECT_FALSE(option(93)->isChecked());
    EXPECT_EQ(valueBox(39)->palette().color(QPalette::Base), QColor(255, 255, 192));
    EXPECT_EQ(valueBox(93)->palette().color(QPalette::Base), QColor(255, 255, 255));

    chooseField(39); // a second click keeps the choice
    EXPECT_TRUE(option(39)->isChecked());
}

TEST_F(MainWindowTest, ChartCaptionNamesFieldAndUnit)
{
    const struct {
        // Field 1 has no unit, and its caption must then come without a space or empty brackets
        // after the name.
        int field;
        const char* caption;
    } cases[] = {
        {12, "Lithium RSSI (dBm)"},
        {1, "NumResets"},
        {53, "Battery Temp (counts)"},
    };
    for (const auto& c : cases) {
        chooseField(c.field);
        EXPECT_EQ(chartCaption(), QLatin1String(c.caption));
    }
}

TEST_F(MainWindowTest, InfoOpensOneAboutWindow)
{
    trigger("MnuInfo");
    trigger("MnuInfo");
    QCoreApplication::processEvents();
    // Counting visible windows catches both errors: a second About window would give 2, and one
    // that never opened 0.
    int shown = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("Info") && widget->isVisible())
            ++shown;
    EXPECT_EQ(shown, 1);
}

// Positions count from one: the date and its space fill the first 11 characters, so "10:21" is 12
// to 16. Shorter text gives what is left, as "10:2" from 15 characters. The empty text matters
// because string_view::substr throws when its start lies past the end.
TEST(TimeLabel, TakesCharacters12To16)
{
    const struct {
        std::string_view timeText;
        const char* label;
    } cases[] = {
        {"2026-03-14 10:21:05.123 UTC", "10:21"},
        {"2026-03-14 10:2", "10:2"},
        {"2026-03-14 ", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chart::timeLabel(c.timeText), QLatin1String(c.label)) << c.timeText;
}

} // namespace
} // namespace veltra
