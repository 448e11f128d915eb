// The chart in the window: several fields, the axis modes of its context
// menu, the tracker, zooming with Shift and saving, driven with mouse and keys.

#include "chart_widget/field_chart.h"
#include "ui/chart_window.h"
#include "support/chart_fixtures.h"
#include "window_fixture.h"

#include "export/text_forms.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QDir>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace veltra {
namespace {

using namespace testing_support;

// Tests start from the window as it opens, with its default field charted on the record number
// axis. Most open the archive of several passes first, whose record 1 comes before any time frame
// and whose passes follow from record 2.
class ChartWindowTest : public WindowTest {
protected:
    chart::FieldChart* chart() const { return find<chart::FieldChart>(QStringLiteral("MSChart1")); }

    void openArchive()
    {
        accept({q(m_folder.write("archive.kss", threeDayPasses()))});
        openAndWait();
    }

    /// Right-clicks the chart and clicks @p item in its menu. The platform turns
    /// a right click into a context menu event, which QTest's clicks skip.
    void chooseFromMenu(const QString& item, chart::FieldChart* view = nullptr)
    {
        // The main window's chart unless another one is named, as for the separate chart window.
        view = view ? view : chart();
        const QPoint centre = view->rect().center();
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, centre, view->mapToGlobal(centre));
        QCoreApplication::sendEvent(view, &rightClick);
        QMenu* menu = view->contextMenu();
        // A failed ASSERT leaves this helper only, not the test that called it; the test then goes
        // on and fails at its own checks of the menu's effect.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const QList<QAction*> actions = menu->actions();
        // The text has to match exactly, dots included, as in "Save Chart...".
        const auto found = std::find_if(actions.begin(), actions.end(), [&](QAction* action) { return action->text() == item; });
        ASSERT_NE(found, actions.end()) << item.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(*found).center());
    }

    /// What the tracker names with the mouse on record @p record's point of @p field, a line each.
    QString hover(std::size_t record, std::size_t field)
    {
        const std::optional<QPoint> point = chart()->pointOf(record, field);
        // EXPECT, since gtest's ASSERT can be used only in functions that return void.
        EXPECT_TRUE(point);
        QTest::mouseMove(chart(), *point);
        QStringList lines;
        if (chart()->tracker())
            for (const chart::TrackerLine& line : chart()->tracker()->lines)
                lines << line.text;
        return lines.join(QLatin1Char('\n'));
    }
};

// Follows the choice of fields through its rules: Ctrl+click toggles a field, the last one cannot
// be taken out, and a plain click leaves only the field clicked. At each step the option buttons,
// the caption and the chart have to agree.
TEST_F(ChartWindowTest, CtrlClickAddsAndRemovesFieldsEachInItsColour)
{
    openArchive();
    const int panel = static_cast<int>(kChartPanel);
    const int battery = static_cast<int>(kChartBattery);
    chooseField(panel);
    chooseField(battery, Qt::ControlModifier);
    EXPECT_EQ(chart()->fields(), (std::vector<std::size_t>{kChartPanel, kChartBattery}));
    EXPECT_EQ(chartCaption(), QStringLiteral("+X Temp 0 (deg C), Bus VBatt Voltage (V)"));
    EXPECT_TRUE(option(panel)->isChecked());
    EXPECT_TRUE(option(battery)->isChecked());
    EXPECT_NE(chart()->colourOf(kChartPanel), chart()->colourOf(kChartBattery));
    for (const std::size_t field : {kChartPanel, kChartBattery}) {
        // The value box wears a pale shade of the field's colour in the chart.
        const QColor box = valueBox(static_cast<int>(field))->palette().color(QPalette::Base);
        const QColor line = chart()->colourOf(field);
        // A quarter of the line's distance from white, in whole numbers: a channel of 55 gives 255
        // - 200 / 4 = 205, and a channel of 0 gives 255 - 63 = 192.
        EXPECT_EQ(box, QColor(255 - (255 - line.red()) / 4, 255 - (255 - line.green()) / 4, 255 - (255 - line.blue()) / 4));
    }
    // Start values far outside any battery voltage, so the first record replaces both.
    double low = 1e9;
    double high = -1e9;
    double sum = 0;
    // All records count, including record 1, which has no reception time: on the record number
    // axis it is charted like the others. Records are numbered from 1.
    for (std::size_t n = 1; n <= m_window->records().recordCount(); ++n) {
        const double value = m_window->records().values(n)[kChartBattery];
        low = std::min(low, value);
        high = std::max(high, value);
        sum += value;
    }
    // In the value box's form: two decimals, the locale's separator, no thousands separator.
    const std::string separator = QString(QLocale::system().decimalPoint()).toStdString();
    auto boxText = [&](double value) {
        return QString::fromStdString(fieldText(value, DisplayClass::Decimal, separator));
    };
    EXPECT_EQ(chart()->legendText(kChartBattery),
              QStringLiteral("Bus VBatt Voltage (V)   min %1  max %2  mean %3")
                  .arg(boxText(low), boxText(high),
                       boxText(sum / static_cast<double>(m_window->records().recordCount()))));

    // A second Ctrl+click on a charted field takes it out and releases its button.
    chooseField(panel, Qt::ControlModifier);
    EXPECT_EQ(chart()->fields(), std::vector<std::size_t>{kChartBattery});
    EXPECT_FALSE(option(panel)->isChecked());
    EXPECT_EQ(chartCaption(), QStringLiteral("Bus VBatt Voltage (V)"));
    chooseField(battery, Qt::ControlModifier);
    EXPECT_EQ(chart()->fields(), std::vector<std::size_t>{kChartBattery}) << "the last field stays";
    // The click alone would have released the button; it must be pressed again because the field
    // is still charted.
    EXPECT_TRUE(option(battery)->isChecked());

    // Two fields are charted again first, so that the plain click after it has one to remove.
    chooseField(panel, Qt::ControlModifier);
    chooseField(panel);
    EXPECT_EQ(chart()->fields(), std::vector<std::size_t>{kChartPanel}) << "a plain click charts one field alone";
    EXPECT_FALSE(option(battery)->isChecked());
    EXPECT_EQ(valueBox(panel)->palette().color(QPalette::Base), QColor(255, 255, 192)) << "the one-field highlight";
}

TEST_F(ChartWindowTest, ASeventhFieldIsRefusedWithAMessage)
{
    openArchive();
    // Five fields are added here; with the one charted from the start they make the six that the
    // chart holds.
    const std::vector<std::size_t> six{fieldIndex("-Z Temp 0"), fieldIndex("-Z Temp 1"), fieldIndex("+Z Temp 0"),
                                       fieldIndex("+Z Temp 1"), fieldIndex("-X Temp 0")};
    for (const std::size_t field : six)
        chooseField(static_cast<int>(field), Qt::ControlModifier);
    ASSERT_EQ(chart()->fields().size(), 6u);
    chooseField(static_cast<int>(fieldIndex("-X Temp 1")), Qt::ControlModifier);
    EXPECT_EQ(chart()->fields().size(), 6u);
    // The refused field's button must not stay pressed, or the tabs would show a field that the
    // chart does not have.
    EXPECT_FALSE(option(static_cast<int>(fieldIndex("-X Temp 1")))->isChecked());
    EXPECT_EQ(text("Text4"), QStringLiteral("the chart holds 6 fields at most: Ctrl+click a charted field to take it out"));
}

// The number of points tells which records an axis can place: one fewer by reception time, where
// record 1 has none, and all of them by the satellite clock.
TEST_F(ChartWindowTest, TimeAxesShowDatesAndLeaveOutRecordsWithoutTime)
{
    openArchive();
    chooseField(static_cast<int>(kChartPanel));
    chooseFromMenu(QStringLiteral("Reception Time (UTC)"));
    ASSERT_EQ(chart()->axis(), ChartAxis::ReceptionTime);
    EXPECT_EQ(chart()->pointCount(), static_cast<std::size_t>(kPasses * kRecordsAPass));
    EXPECT_EQ(text("Text4"), QStringLiteral("1 records without a reception time left out of the chart"));
    const QStringList labels = chart()->xAxis->tickVectorLabels().toList();
    EXPECT_TRUE(labels.join(' ').contains(QStringLiteral("2026-03-15"))) << labels.join(' ').toStdString();

    // Zoomed into one pass, the labels are times of day again, the first naming the day.
    const double start = static_cast<double>(kPassStarts[1]);
    // The range is set directly, and the ticks and labels are worked out only when the chart is
    // drawn, hence the replot before they are read.
    chart()->xAxis->setRange(start - 10, start + 200);
    chart()->replot();
    // Only a date contains a hyphen, so this counts the labels that name a day.
    int dated = 0;
    for (const QString& label : chart()->xAxis->tickVectorLabels())
        dated += label.contains(QLatin1Char('-')) ? 1 : 0;
    EXPECT_EQ(dated, 1);

    chooseFromMenu(QStringLiteral("Satellite Time"));
    EXPECT_EQ(chart()->axis(), ChartAxis::SatelliteTime);
    EXPECT_EQ(chart()->pointCount(), static_cast<std::size_t>(kPasses * kRecordsAPass + 1)) << "every record has a clock";
    chooseFromMenu(QStringLiteral("Record Number"));
    EXPECT_EQ(chart()->axis(), ChartAxis::RecordNumber);
    // The axis ends half a record after the last one. With record 1 outside the passes the last
    // record is kPasses * kRecordsAPass + 1, and half a record more gives the 1.5.
    EXPECT_EQ(chart()->xAxis->range().upper, kPasses * kRecordsAPass + 1.5);
}

TEST_F(ChartWindowTest, HoverNamesEveryFieldAndAClickShowsThatRecord)
{
    openArchive();
    chooseField(static_cast<int>(kChartPanel));
    chooseField(static_cast<int>(kChartBattery), Qt::ControlModifier);
    chooseFromMenu(QStringLiteral("Reception Time (UTC)"));
    // Record 1 stands before the passes, then comes the whole first pass, then five records of the
    // second.
    const std::size_t record = 1 + kRecordsAPass + 5; // the fifth of the second pass
    // Kept as text before the click. The click puts the value boxes on this record, and only then
    // can the two be compared.
    const QString tip = hover(record, kChartBattery);
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Record %1\n2026-03-15 13:00:40.000 UTC\n").arg(record))) << tip.toStdString();

    QTest::mouseClick(chart(), Qt::LeftButton, {}, *chart()->pointOf(record, kChartBattery));
    EXPECT_EQ(scrollBar()->value(), static_cast<int>(record));
    // Each value as its box shows it on that record.
    EXPECT_TRUE(tip.contains(QStringLiteral("+X Temp 0: %1 deg C").arg(valueBox(kChartPanel)->text()))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Bus VBatt Voltage: %1 V").arg(valueBox(kChartBattery)->text())))
        << tip.toStdString();
}

TEST_F(ChartWindowTest, RecordsOfOneTimeFrameSpreadOutAndTheHoverMarksTheirEstimate)
{
    // One time frame before ten records, their on-board clock a second apart.
    accept({q(writeLog("group.kss", 10))});
    // No field is chosen here, so the points asked for below are those of the default field.
    openAndWait();
    chooseFromMenu(QStringLiteral("Reception Time (UTC)"));
    // A set drops repeated positions, so its size is the number of different pixel columns used by
    // the ten records.
    std::set<int> places;
    for (std::size_t record = 1; record <= 10; ++record)
        places.insert(chart()->pointOf(record, kDefaultChartField)->x());
    EXPECT_EQ(places.size(), 10u) << "ten records at ten places, not one bar";

    EXPECT_TRUE(
        hover(1, kDefaultChartField).startsWith(QStringLiteral("Record 1\n2026-03-14 10:21:05.123 UTC\n")))
        << "the group's first record has the time received";
    // Four seconds after record 1 by the on-board clock: 10:21:05 becomes 10:21:09. The sign for
    // "about" in front and the missing milliseconds tell an estimate from a time received.
    const QString tip = hover(5, kDefaultChartField);
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Record 5\n\u2248 2026-03-14 10:21:09 UTC\n")))
        << tip.toStdString();
}

// Looks at the labels in two states on two axes. With all passes in view each label carries its
// date; zoomed into one pass the labels show seconds and the first alone carries the day.
TEST_F(ChartWindowTest, TicksAlwaysTellTheDayAndShowSecondsWhenZoomedIn)
{
    openArchive();
    chart::FieldChart* view = chart();
    const int y = view->axisRect()->center().y();
    auto zoomTo = [&](double from, double to) { // two minutes of three days are less than a pixel to drag
        view->xAxis->setRange(from, to);
        view->replot();
    };
    auto labels = [&] { // as drawn: a tick on the lower edge has no label drawn
        QStringList shown;
        const QVector<double> ticks = view->xAxis->tickVector();
        const QCPRange range = view->xAxis->range();
        // The tick vector can reach beyond the visible range, so ticks outside it are left out, as
        // are those without a text. Ticks and labels go together by index.
        for (qsizetype i = 0; i < ticks.size(); ++i)
            if (ticks[i] > range.lower && ticks[i] <= range.upper && !view->xAxis->tickVectorLabels()[i].isEmpty())
                shown << view->xAxis->tickVectorLabels()[i];
        return shown;
    };
    // Anchored at the start only, so a date on a second line may follow the time.
    const QRegularExpression withSeconds(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));

    for (const char* axis : {"Record Number", "Reception Time (UTC)"}) {
        SCOPED_TRACE(axis);
        chooseFromMenu(QString::fromLatin1(axis));
        // The loop's second round starts with the zoom left by the first; the double click brings
        // the full range back.
        QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(view->axisRect()->left() + 50, y));
        view->replot();
        // Three days in view: every tick has its date.
        QStringList shown = labels();
        ASSERT_FALSE(shown.isEmpty());
        // The line break in the pattern makes sure that the date stands on a line of its own below
        // the rest.
        for (const QString& label : shown)
            EXPECT_TRUE(label.contains(QStringLiteral("\n2026-03-1"))) << label.toStdString();

        // Two minutes of the second pass: seconds, and the day named once, below the first tick.
        const bool byRecord = view->axis() == ChartAxis::RecordNumber;
        // By record number the view starts at the third record of the second pass and spans 12
        // records; by time it starts 30 seconds into that pass and spans 120 seconds.
        const double start = byRecord ? 1 + kRecordsAPass + 3 : static_cast<double>(kPassStarts[1] + 30);
        zoomTo(start, start + (byRecord ? 12 : 120));
        shown = labels();
        // With a single label the check that only the first one names the day would prove nothing.
        ASSERT_GE(shown.size(), 2) << shown.join(' ').toStdString();
        EXPECT_TRUE(shown.first().endsWith(QStringLiteral("\n2026-03-15"))) << shown.join(' ').toStdString();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // By record number, the record's own number comes first.
            const QString time = byRecord ? shown[i].section(QLatin1Char('\n'), 1) : shown[i];
            // On the record number axis everything up to the first line break has been cut off: a
            // label of number, time and date on three lines leaves time and date.
            EXPECT_TRUE(withSeconds.match(time).hasMatch()) << shown[i].toStdString();
            EXPECT_EQ(time.contains(QLatin1Char('\n')), i == 0) << shown[i].toStdString();
        }
    }
}

// At the deepest zoom there may be room for hardly any tick, yet at least one label must remain in
// view, and the first must still name its day.
TEST_F(ChartWindowTest, ZoomedInAsFarAsTheWheelGoesTheAxisStillNamesATimeAndItsDay)
{
    openArchive();
    chart::FieldChart* view = chart();
    for (const char* axis : {"Record Number", "Reception Time (UTC)"}) {
        SCOPED_TRACE(axis);
        chooseFromMenu(QString::fromLatin1(axis));
        const QPointF centre = view->axisRect()->center();
        // Each event is one notch of a common mouse wheel, 120 in Qt's unit, turned away from the
        // user. They are sent straight to the chart, with the mouse position at the centre of the
        // strip.
        for (int step = 0; step < 60; ++step) {
            QWheelEvent wheel(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view, &wheel);
        }
        view->replot();
        QStringList shown;
        const QVector<double> ticks = view->xAxis->tickVector();
        const QVector<QString> labels = view->xAxis->tickVectorLabels();
        for (qsizetype i = 0; i < ticks.size(); ++i)
            if (view->xAxis->range().contains(ticks[i]) && !labels[i].isEmpty())
                shown << labels[i];
        // On failure the width of the range is printed, which tells how far the wheel had zoomed
        // in.
        ASSERT_FALSE(shown.isEmpty()) << view->xAxis->range().size();
        EXPECT_TRUE(shown.first().contains(QStringLiteral("\n2026-03-1"))) << shown.first().toStdString();
    }
}

TEST_F(ChartWindowTest, AMarkStandsAtTheRecordOnTheTabsAndFollowsTheScrollBar)
{
    openArchive();
    chart::FieldChart* view = chart();
    EXPECT_EQ(view->markedKey(), std::optional(1.0));
    // Two clicks on the scroll bar's right arrow.
    QScrollBar* bar = scrollBar();
    // Four pixels from the right end lies on the arrow button, and each click moves on by one
    // record: from 1 to 3.
    for (int click = 0; click < 2; ++click)
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 4, bar->height() / 2));
    ASSERT_EQ(bar->value(), 3);
    EXPECT_EQ(view->markedKey(), std::optional(3.0));

    // On a time axis the mark stands at the record's time; a record without one has none.
    chooseFromMenu(QStringLiteral("Reception Time (UTC)"));
    const std::size_t record = 1 + kRecordsAPass + 5;
    QTest::mouseClick(view, Qt::LeftButton, {}, *view->pointOf(record, kChartPanel));
    ASSERT_EQ(scrollBar()->value(), static_cast<int>(record));
    ASSERT_TRUE(view->markedKey());
    // Compared in pixels, since the key is a time in seconds and the point's position is already
    // rounded to a pixel.
    EXPECT_EQ(std::lround(view->xAxis->coordToPixel(*view->markedKey())), view->pointOf(record, kChartPanel)->x());
    // The scroll bar goes back one record with each click. The limit of 100 ends the loop if the
    // clicks have no effect, and the ASSERT after it then reports that.
    for (int click = 0; bar->value() > 1 && click < 100; ++click) // back to record 1 by the left arrow
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(4, bar->height() / 2));
    ASSERT_EQ(bar->value(), 1);
    EXPECT_FALSE(view->markedKey()) << "record 1 came before any time frame";
}

TEST_F(ChartWindowTest, ShiftDragZoomsToTheSpanAndADoubleClickShowsAll)
{
    openArchive();
    chart::FieldChart* view = chart();
    const int y = view->axisRect()->center().y();
    const int left = view->axisRect()->left() + 100;
    const int right = view->axisRect()->left() + 200;
    // Both keys are read before the drag: once the chart has zoomed, the same pixels stand for
    // other keys.
    const double from = view->xAxis->pixelToCoord(left);
    const double to = view->xAxis->pixelToCoord(right);
    // Shift is given with the press and the release; QTest's mouseMove takes no modifiers.
    QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(left, y));
    QTest::mouseMove(view, QPoint(right, y));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(right, y));
    EXPECT_DOUBLE_EQ(view->xAxis->range().lower, from);
    EXPECT_DOUBLE_EQ(view->xAxis->range().upper, to);

    // A double click anywhere in the strip brings back all records, up to half a record beyond the
    // last.
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(left, y));
    EXPECT_EQ(view->xAxis->range().upper, kPasses * kRecordsAPass + 1.5);
}

TEST_F(ChartWindowTest, SavesTheChartAndTheDataOfTheVisibleRange)
{
    openArchive();
    QStringList asked;
    // Replaces the file dialog by a function that answers at once. It tells the two questions
    // apart by their caption and notes them, so the test can also check that each was asked once
    // and in order.
    m_window->setChartSaveDialog(std::make_unique<ChooseSaveName>([&](const QString& caption, const QString&) {
        asked << caption;
        return q(m_folder.file(caption == QLatin1String("Save Chart") ? "chart.svg" : "visible.csv"));
    }));
    // Bounds halfway between records, so there is no doubt about which ones are inside.
    chart()->xAxis->setRange(1.5, 4.5); // records 2 to 4
    chooseFromMenu(QStringLiteral("Save Chart..."));
    chooseFromMenu(QStringLiteral("Save Chart Data..."));
    // The data is written while the window goes on working, so the file may be read only after
    // this wait.
    waitWhile([this] { return m_window->isSavingChartData(); }, "saving the chart's data");
    EXPECT_EQ(asked, (QStringList{"Save Chart", "Save Chart Data"}));
    EXPECT_TRUE(contentOf(m_folder.file("chart.svg")).starts_with("<?xml"));
    const std::string data = contentOf(m_folder.file("visible.csv"));
    EXPECT_TRUE(data.starts_with("Record;Reception Time;+X Temp 0;\r\n2;2026-03-14 10:00:00.000 UTC;")) << data;
    // One line for the heading and one for each of the three records.
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 4);
    EXPECT_EQ(text("Text4"), QStringLiteral("chart data written to %1 (3 records)").arg(q(m_folder.file("visible.csv"))));
}

// Far more records than pixels: each pixel column stands for over a thousand of them. Drawing has
// to thin them out, and the one record that differs must survive that, both in the picture and
// when the mouse picks a record.
TEST(FieldChartDecimation, ASpikeOfOneRecordAmongAMillionIsDrawnAndClickedOn)
{
    constexpr std::size_t kRecords = 1000000;
    constexpr std::size_t kSpike = 765432;
    const auto frameOf = [](double value) {
        tools::RawFields raw{};
        raw[kChartPanel] = tools::rawValueFor(kChartPanel, value);
        return tools::telemetryFrameContent(raw);
    };
    // The three frames are built once and used again for a million records, which keeps the test
    // quick. Even records read 20 degrees and odd ones 21, so the line is a narrow band from which
    // only the spike at 80 stands out.
    const std::vector<std::uint8_t> usual[] = {frameOf(20), frameOf(21)};
    const std::vector<std::uint8_t> spike = frameOf(80);
    RecordStore store;
    for (std::size_t i = 1; i <= kRecords; ++i)
        store.appendPayload(payloadOf(i == kSpike ? spike : usual[i % 2]));
    const RecordSnapshot records = store.snapshot();

    chart::FieldChart view;
    view.resize(785, 329);
    view.show();
    view.fill(&records, kChartPanel);
    // The spike's point, high above the rest, is in the line's colour (or near
    // it, where antialiasing blends it with the white).
    const QPoint top = *view.pointOf(kSpike, kChartPanel);
    const QImage picture = view.toPixmap().toImage();
    // One pixel below the tip, where the line surely passes on its way up and down.
    const QColor drawn = picture.pixelColor(top.x(), top.y() + 1);
    // The line is blue and the background white. White has equal blue and red, so a difference
    // above 100 means that the line was drawn there.
    EXPECT_GT(drawn.blue() - drawn.red(), 100) << drawn.name().toStdString();
    // The way back from pixel to record has to give the spike exactly, not one of the many others
    // in the same column.
    EXPECT_EQ(view.recordAt(top), kSpike);
    // Has to listen before the click, as it records only the signals sent after it was made.
    QSignalSpy clicked(&view, &chart::FieldChart::recordClicked);
    QTest::mouseClick(&view, Qt::LeftButton, {}, top);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.front().front().value<std::size_t>(), kSpike);
}

TEST(FieldChartTicks, LabelsNeverOverlapInTheChartDrawnAtAnyWidth)
{
    // An hour across midnight, ten records after each time frame 100 s apart.
    RecordStore store;
    for (int group = 0; group < 36; ++group) {
        // The groups start at 23:30:00 on 14 March and are 100 seconds apart: group 18 falls on
        // midnight and group 35 on 00:28:20. Labels on both sides of the change of day are thus
        // part of the picture.
        store.setTimeText(formatUtcMilliseconds(static_cast<std::uint64_t>(1773532800 - 1800 + 100 * group) * 1000));
        for (int i = 0; i < 10; ++i) {
            tools::RawFields raw{};
            // The on-board clock has a start of its own, far from the reception times. Only its
            // steps matter: ten seconds from record to record, so the ten of a group fill the 100
            // seconds up to the next time frame.
            raw[fieldIndex("RTC Unix Time")] = static_cast<std::uint32_t>(1000000 + 100 * group + 10 * i);
            store.appendPayload(payloadOf(tools::telemetryFrameContent(raw)));
        }
    }
    const RecordSnapshot records = store.snapshot();
    struct Case {
        ChartAxis axis;
        int width;
        bool shown; ///< in a window; the exporter draws a chart never shown
    };
    const Case cases[] = {{ChartAxis::ReceptionTime, 320, false}, {ChartAxis::ReceptionTime, 1400, false},
                          {ChartAxis::RecordNumber, 260, false},  {ChartAxis::ReceptionTime, 300, true},
                          {ChartAxis::RecordNumber, 300, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.shown ? " shown" : " drawn"));
        chart::FieldChart view;
        // Filled at one width and then resized, so that ticks laid out for 900 pixels would be
        // found out at the narrower or wider size.
        view.resize(900, 400);
        if (c.shown)
            view.show();
        view.setAxis(c.axis);
        view.fill(&records, kChartPanel);
        view.resize(c.width, 300);
        // The ticks as the picture is laid out, at the width drawn.
        QList<std::pair<double, QString>> drawn;
        // The signal comes during drawing, once the layout is settled, and so gives the ticks that
        // the saved picture really has. Reading the axis afterwards could give those of the
        // widget's own size.
        QObject::connect(&view, &QCustomPlot::afterLayout, &view, [&] {
            if (view.viewport().width() != c.width)
                return;
            // A chart may be laid out more than once at this width; only the last layout is kept.
            drawn.clear();
            const QVector<double> ticks = view.xAxis->tickVector();
            const QVector<QString> labels = view.xAxis->tickVectorLabels();
            for (qsizetype i = 0; i < ticks.size(); ++i)
                if (view.xAxis->range().contains(ticks[i]))
                    drawn.append({view.xAxis->coordToPixel(ticks[i]), labels[i]});
        });
        QByteArray bytes;
        ASSERT_EQ(view.drawChart(QStringLiteral("chart.png"), QSize(c.width, 300), bytes), "");
        // With no ticks collected the loop below would pass without having compared anything.
        ASSERT_FALSE(drawn.isEmpty());
        const QFontMetrics metrics(view.xAxis->tickLabelFont());
        const auto widthOf = [&](const QString& label) {
            // A label can have several lines, and its widest line decides how much room it needs.
            int widest = 0;
            for (const QString& line : label.split(QLatin1Char('\n')))
                widest = std::max(widest, metrics.horizontalAdvance(line));
            return widest;
        };
        // Labels are centred on their ticks, so two neighbours stay apart if their ticks are at
        // least half of both widths apart: labels of 60 and 40 pixels need 50.
        for (qsizetype i = 1; i < drawn.size(); ++i)
            EXPECT_GE(drawn[i].first - drawn[i - 1].first, (widthOf(drawn[i].second) + widthOf(drawn[i - 1].second)) / 2.0)
                << drawn[i - 1].second.toStdString() << " | " << drawn[i].second.toStdString();
    }
}

/// Opens View / Chart Window with clicks on the menu, as a user does.
ui::ChartWindow* openChartWindow(ui::MainWindow& window)
{
    QMenuBar* bar = window.menuBar();
    QMenu* view = window.findChild<QMenu*>(QStringLiteral("MnuView"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(view->menuAction()).center());
    // A function that returns a value cannot use ASSERT, so failures are only noted here and the
    // callers check the pointer they get.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
    QAction* open = window.findChild<QAction*>(QStringLiteral("ViewChartWindow"));
    QTest::mouseClick(view, Qt::LeftButton, {}, view->actionGeometry(open).center());
    auto* chartWindow = window.findChild<ui::ChartWindow*>(QStringLiteral("ChartWindow"));
    EXPECT_TRUE(chartWindow && QTest::qWaitForWindowExposed(chartWindow));
    return chartWindow;
}

TEST_F(ChartWindowTest, TheChartWindowShowsTheSameChartAndKeepsInStepBothWays)
{
    openArchive();
    chooseField(static_cast<int>(kChartPanel));
    chooseField(static_cast<int>(kChartBattery), Qt::ControlModifier);
    QScrollBar* bar = scrollBar();
    // Moves to record 2 before the chart window exists, so the test also shows that a new window
    // takes over the mark and not only later changes of it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 4, bar->height() / 2));

    ui::ChartWindow* chartWindow = openChartWindow(*m_window);
    ASSERT_NE(chartWindow, nullptr);
    chart::FieldChart* big = chartWindow->chart();
    chart::FieldChart* small = chart();
    EXPECT_EQ(big->fields(), small->fields());
    EXPECT_EQ(big->colourOf(kChartBattery), small->colourOf(kChartBattery));
    EXPECT_EQ(big->markedKey(), std::optional(2.0));
    EXPECT_EQ(chartWindow->windowTitle(), QStringLiteral("Chart - +X Temp 0 (deg C), Bus VBatt Voltage (V)"));

    // It can be resized and maximised, and the chart takes the room.
    EXPECT_FALSE(chartWindow->minimumSize() == chartWindow->maximumSize());
    chartWindow->resize(900, 700);
    // The window system may apply a new size later, so the chart's size is read only after the
    // window has it.
    waitWhile([&] { return chartWindow->size() != QSize(900, 700); }, "resizing");
    EXPECT_GT(big->width(), 850);
    EXPECT_GT(big->height(), 650);
    chartWindow->showMaximized();
    waitWhile([&] { return !chartWindow->isMaximized(); }, "maximising");

    // A zoom in either one, and the other shows the same span.
    const auto shiftDrag = [](chart::FieldChart* view) {
        const int y = view->axisRect()->center().y();
        const int left = view->axisRect()->left() + 40;
        QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(left, y));
        QTest::mouseMove(view, QPoint(left + 60, y));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(left + 60, y));
    };
    shiftDrag(big);
    EXPECT_EQ(small->xAxis->range(), big->xAxis->range());
    // The small chart was never touched, yet it must know that its range is a zoom and not the
    // full view.
    EXPECT_TRUE(small->viewMoved());
    shiftDrag(small);
    EXPECT_EQ(big->xAxis->range(), small->xAxis->range());
    QTest::mouseDClick(big, Qt::LeftButton, {}, big->axisRect()->center());
    EXPECT_EQ(small->xAxis->range().upper, kPasses * kRecordsAPass + 1.5) << "both show everything again";
    EXPECT_FALSE(small->viewMoved());

    // The axis chosen in the chart window's menu, a field added on the tabs,
    // the record on the scroll bar: both charts follow.
    chooseFromMenu(QStringLiteral("Reception Time (UTC)"), big);
    EXPECT_EQ(small->axis(), ChartAxis::ReceptionTime);
    EXPECT_EQ(small->xAxis->range(), big->xAxis->range());
    chooseField(static_cast<int>(fieldIndex("-Z Temp 0")), Qt::ControlModifier);
    EXPECT_EQ(big->fields(), small->fields());
    EXPECT_EQ(big->fields().size(), 3u);
    // The title follows too, with the new field named last, in the order of the clicks.
    EXPECT_TRUE(chartWindow->windowTitle().endsWith(QStringLiteral(", -Z Temp 0 (deg C)")));
    const std::size_t record = 1 + kRecordsAPass + 5;
    QTest::mouseClick(big, Qt::LeftButton, {}, *big->pointOf(record, kChartPanel));
    EXPECT_EQ(bar->value(), static_cast<int>(record)) << "a click on a point shows its record";
    EXPECT_EQ(small->markedKey(), big->markedKey());
    // Two charts without a mark would also have equal keys; this makes sure that there is one.
    ASSERT_TRUE(small->markedKey());
}

TEST_F(ChartWindowTest, TheChartWindowComesBackWhereItWasClosed)
{
    openArchive();
    ui::ChartWindow* chartWindow = openChartWindow(*m_window);
    ASSERT_NE(chartWindow, nullptr);
    chartWindow->resize(520, 340);
    waitWhile([&] { return chartWindow->size() != QSize(520, 340); }, "resizing");
    // A QPointer turns null when its object is destroyed, so the wait ends only when the window is
    // really gone and not merely hidden.
    QPointer<ui::ChartWindow> closing = chartWindow;
    chartWindow->close();
    waitWhile([&] { return !closing.isNull(); }, "closing"); // its chart's memory goes with it
    // Closing the window writes its place to this file under the home directory, from which the
    // next one is set up.
    EXPECT_TRUE(std::filesystem::is_regular_file(QDir::homePath().toStdString() + "/.local/state/veltra-decoder/chart-window"));

    // The first window no longer exists, so the old pointer must not be used again; this call
    // gives it the new one.
    chartWindow = openChartWindow(*m_window);
    ASSERT_NE(chartWindow, nullptr);
    EXPECT_EQ(chartWindow->size(), QSize(520, 340));
    EXPECT_EQ(chartWindow->chart()->fields(), chart()->fields());
    // Closing the main window ends the program: the chart window must not keep it going.
    m_window->close();
    EXPECT_FALSE(chartWindow->isVisible());
}

} // namespace
} // namespace veltra
