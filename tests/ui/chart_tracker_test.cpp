// Reading the chart: the tracker that follows the mouse over the strips on
// every axis, in the main window, the chart window and a growing live chart;
// the points out of limits by field and level; the mark at the edges.

#include "chart_widget/field_chart.h"
#include "ui/chart_window.h"
#include "window_fixture.h"

#include "decoder/telemetry_frame.h"
#include "decoder/time_frame.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>

namespace veltra {
namespace {

using namespace testing_support;

// The four fields cover the forms the tracker has to write: two decimals with a unit, a value that
// can be missing, a whole number and a hexadecimal word. Their order here is also the order in
// which the fixture charts them and the tests expect their lines.
constexpr std::size_t kPanel = fieldIndex("+X Temp 0");           // deg C, "0.00"; its sensor can fail
constexpr std::size_t kBattery = fieldIndex("Bus VBatt Voltage"); // V, "0.00"
constexpr std::size_t kResets = fieldIndex("NumResets");          // a whole number
constexpr std::size_t kState = fieldIndex("IOE1 IOE STATE");      // "&H" and hex digits
constexpr std::uint32_t kBrokenSensor = 60000;                    // beyond the panel sensor's range: no value
constexpr std::int64_t kStart = 1773483660;                       // 2026-03-14 10:21:00 UTC

// Physical values for the panel and the battery, raw numbers for the two counters: passLog
// converts the first two with rawValueFor and stores the others unchanged.
struct Reading {
    double panel; ///< NaN: a broken sensor
    double battery;
    std::uint32_t resets;
    std::uint32_t state;
};

// Peaks out of limits, their upper corners clear of the line: record 2 yellow
// and record 4 red on the battery, record 4 red on the panel too; record 6
// without a panel value; a record every 10 s.
const std::vector<Reading> kPass{{20, 8.0, 3, 0x1F}, {21, 8.5, 3, 0x2A}, {22, 8.0, 4, 0xFF},
                                 {70, 8.8, 4, 0x00}, {23, 8.1, 5, 0x07}, {NAN, 8.2, 5, 0x10},
                                 {24, 8.0, 6, 0xA0}, {25, 7.9, 6, 0x0B}, {26, 7.8, 7, 0x0C},
                                 {27, 7.7, 7, 0xD0}, {28, 7.6, 8, 0x0E}, {29, 7.5, 9, 0x0F}};

// Records count from 1, hence the minus one: record 1 is received at 10:21:00, record 4 thirty
// seconds later at 10:21:30. The tests compare this text with the tracker's second line character
// by character, milliseconds included.
std::string timeOf(std::size_t record)
{
    return formatUtcMilliseconds((kStart + 10 * static_cast<std::int64_t>(record - 1)) * 1000);
}

// Each record gets its own time text, and its satellite clock is set to the same second. Both time
// axes therefore place a record at the same key, which lets keyOf use one formula for the two. If
// the clocks are ever set apart here, keyOf needs a case for each axis.
tools::KissLogBuilder passLog()
{
    tools::KissLogBuilder log;
    for (std::size_t i = 0; i < kPass.size(); ++i) {
        const Reading& reading = kPass[i];
        tools::RawFields raw{};
        raw[fieldIndex("RTC Unix Time")] =
            static_cast<std::uint32_t>(kStart + 10 * static_cast<std::int64_t>(i));
        // A NaN in the table has no raw counterpart, so the out-of-range raw value is written
        // instead and the decoder has to find out by itself that the reading has no value.
        raw[kPanel] = std::isnan(reading.panel) ? kBrokenSensor : tools::rawValueFor(kPanel, reading.panel);
        raw[kBattery] = tools::rawValueFor(kBattery, reading.battery);
        raw[kResets] = reading.resets;
        raw[kState] = reading.state;
        // The time text goes in ahead of the telemetry it belongs to. The index runs from 0 and
        // timeOf counts from 1, so i = 3 writes timeOf(4), the same second as the clock set above,
        // kStart + 30.
        log.timeText(timeOf(i + 1)).telemetry(raw);
    }
    return log;
}

// Without a tracker the list is empty, so a comparison with the expected lines fails with a
// readable message instead of reading an empty optional.
std::vector<QString> textsOf(const chart::FieldChart& view)
{
    std::vector<QString> texts;
    if (view.tracker())
        for (const chart::TrackerLine& line : view.tracker()->lines)
            texts.push_back(line.text);
    return texts;
}

/// The strips together, where the tracker shows.
QRect plotArea(const chart::FieldChart& view)
{
    // Starts as a null rectangle, which united() ignores, and grows to the bounding box of the
    // strips. The gaps between strips therefore count as part of the area.
    QRect area;
    for (const QCPAxisRect* strip : view.axisRects())
        area = area.united(strip->rect());
    return area;
}

// Antialiasing blends a drawn pixel with its neighbours, so each channel may be off by up to 60.
// That still separates the colours compared here: the yellow (220, 150, 0) and the red (210, 0, 0)
// differ by 150 in green.
bool near(const QColor& drawn, const QColor& expected)
{
    return std::abs(drawn.red() - expected.red()) <= 60 && std::abs(drawn.green() - expected.green()) <= 60 &&
           std::abs(drawn.blue() - expected.blue()) <= 60;
}

// Every test starts with limits loaded, the twelve records of kPass open and four fields charted.
// The helpers turn a record number into the axis key and the mouse position that belong to the
// axis in use at the moment of the call.
class ChartTrackerTest : public WindowTest {
  protected:
    ChartTrackerTest()
    {
        // The outer numbers bound red, the inner ones yellow. On the battery 8.5 lies between 8.4
        // and 8.6 and is yellow, 8.8 is beyond 8.6 and is red, while the lowest value, 7.5, stays
        // above 7.2. The panel's 70 is beyond 60 and is red.
        m_window->loadLimits(
            q(m_folder.write("limits.ini", std::string_view("Bus VBatt Voltage = 6.8 7.2 8.4 8.6\n"
                                                            "+X Temp 0 = -20 -10 45 60\n"))));
        accept({q(m_folder.write("pass.kss", passLog()))});
        openAndWait();
        // The plain click charts the panel alone and drops whatever was charted before; the Ctrl
        // clicks then add to it. Reordering them would change the order of the tracker's lines
        // that the tests compare.
        chooseField(static_cast<int>(kPanel));
        for (const std::size_t field : {kBattery, kResets, kState})
            chooseField(static_cast<int>(field), Qt::ControlModifier);
    }
    chart::FieldChart* chart() const { return find<chart::FieldChart>(QStringLiteral("MSChart1")); }
    /// The mouse at record @p record's place on the axis, at the top of the bottom strip.
    QPoint over(std::size_t record) const
    {
        // Depends on the axis and its range as they are now, so it has to be called after setAxis.
        // Rounding to the nearest pixel keeps the mouse closest to the wanted record.
        return {static_cast<int>(std::lround(chart()->xAxis->coordToPixel(keyOf(record)))),
                chart()->axisRects().back()->top() + 3};
    }
    // The legend is a grid and itemCount counts its empty cells too; item() returns null for
    // those, and only real entries are added up.
    int legendEntries() const
    {
        int entries = 0;
        for (int i = 0; i < chart()->legend->itemCount(); ++i)
            entries += chart()->legend->item(i) ? 1 : 0;
        return entries;
    }
    // The record number itself, or Unix seconds on either time axis: record 4 is at 4 or at kStart
    // + 30.
    double keyOf(std::size_t record) const
    {
        return chart()->axis() == ChartAxis::RecordNumber
                   ? static_cast<double>(record)
                   : static_cast<double>(kStart + 10 * static_cast<std::int64_t>(record - 1));
    }
};

// The value boxes serve as the reference: the main window is put on the same record, and the
// tracker must repeat each box's text with the field's name, unit and level around it. The rows
// cover a yellow point, a red record, a record within limits and one with a missing value.
TEST_F(ChartTrackerTest, NamesEveryFieldInItsFormatAndColourOnEachAxis)
{
    const struct {
        ChartAxis axis;
        std::size_t record;
        std::vector<QString> fields; ///< the field lines, where they are not the value boxes' text
    } rows[] = {
        {ChartAxis::RecordNumber, 2, {}},
        {ChartAxis::ReceptionTime, 4, {}},
        {ChartAxis::SatelliteTime, 9, {}},
        {ChartAxis::RecordNumber, 6, {QStringLiteral("+X Temp 0: no value (red)")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.record);
        // Comes before over(), which asks the axis for the pixel.
        chart()->setAxis(row.axis);
        m_window->showRecord(row.record); // the value boxes show the record, to compare with
        QTest::mouseMove(chart(), over(row.record));
        ASSERT_TRUE(chart()->tracker());
        EXPECT_EQ(chart()->tracker()->record, row.record);

        std::vector<QString> expected{QStringLiteral("Record %1").arg(row.record), q(timeOf(row.record))};
        // Only the satellite axis adds this third line. Nineteen characters keep the date and the
        // time to the second, so record 9 gives 2026-03-14 10:22:20 without the milliseconds, and
        // UTC is put back after it.
        if (row.axis == ChartAxis::SatelliteTime)
            expected.push_back(QStringLiteral("Satellite time ") + q(timeOf(row.record)).left(19) +
                               QStringLiteral(" UTC"));
        // Record 4 is red on both limited fields, with 70 on the panel and 8.8 on the battery.
        // Record 2 is yellow on the battery only, its panel value of 21 being well within limits.
        // Must be kept in step with kPass and the limits file.
        const auto level = [&](std::size_t field) {
            const bool red = row.record == 4 || (field == kPanel && row.record == 6);
            const bool yellow = field == kBattery && row.record == 2;
            return red ? QStringLiteral(" (red)") : yellow ? QStringLiteral(" (yellow)") : QString();
        };
        if (row.fields.empty())
            expected.push_back(QStringLiteral("+X Temp 0: %1 deg C").arg(valueBox(kPanel)->text()) +
                               level(kPanel));
        else
            expected.push_back(row.fields.front());
        expected.push_back(QStringLiteral("Bus VBatt Voltage: %1 V").arg(valueBox(kBattery)->text()) +
                           level(kBattery));
        // The two counters have neither a unit nor limits, so nothing follows the box's text.
        expected.push_back(QStringLiteral("NumResets: %1").arg(valueBox(kResets)->text()));
        expected.push_back(QStringLiteral("IOE1 IOE STATE: %1").arg(valueBox(kState)->text()));
        EXPECT_EQ(textsOf(*chart()), expected);
        EXPECT_TRUE(valueBox(kState)->text().startsWith(QStringLiteral("&H"))) << "each in its own form";

        const std::vector<chart::TrackerLine>& lines = chart()->tracker()->lines;
        // The field lines are the last four, whatever comes before them: two heading lines put the
        // first field at index 2, the satellite axis with three puts it at index 3.
        std::size_t first = lines.size() - 4;
        for (const std::size_t field : {kPanel, kBattery, kResets, kState})
            EXPECT_EQ(lines[first++].colour, chart()->colourOf(field));
    }
}

// A grid of mouse positions over the whole plot area is tried on each axis. The record expected at
// each position is worked out here from the keys alone, independently of the chart's own search.
TEST_F(ChartTrackerTest, AnywhereOverTheStripsItNamesTheNearestRecordAndKeepsOutOfTheWay)
{
    for (const ChartAxis axis :
         {ChartAxis::RecordNumber, ChartAxis::ReceptionTime, ChartAxis::SatelliteTime}) {
        SCOPED_TRACE(static_cast<int>(axis));
        chart()->setAxis(axis);
        const QRect area = plotArea(*chart());
        for (int y = area.top(); y <= area.bottom(); y += area.height() / 5) {
            for (int x = area.left(); x <= area.right(); x += 9) {
                const QPoint mouse(x, y);
                QTest::mouseMove(chart(), mouse);
                // A linear search over all records. The comparison is strict, so with the mouse
                // exactly halfway between two records the lower one is expected.
                std::size_t nearest = 1;
                const double key = chart()->xAxis->pixelToCoord(x);
                for (std::size_t record = 2; record <= kPass.size(); ++record)
                    if (std::fabs(keyOf(record) - key) < std::fabs(keyOf(nearest) - key))
                        nearest = record;
                // ASSERT stops at the first bad position, since the lines below read the tracker
                // and a fault would otherwise repeat at hundreds of positions.
                ASSERT_TRUE(chart()->tracker()) << x << "," << y;
                ASSERT_EQ(chart()->tracker()->record, nearest) << x << "," << y;
                // The box stays inside the strips, beside the line, off the mouse.
                const QRect box = chart()->trackerBox();
                EXPECT_TRUE(area.contains(box)) << x << "," << y;
                EXPECT_FALSE(box.contains(mouse)) << x << "," << y;
                // The box must not cover the points it describes, on any of the four fields.
                for (const std::size_t field : {kPanel, kBattery, kResets, kState})
                    EXPECT_FALSE(box.contains(*chart()->pointOf(nearest, field))) << x << "," << y;
                const int line = *chart()->trackerLineX();
                EXPECT_TRUE(box.left() > line || box.right() < line) << x << "," << y;
            }
        }
    }
    // Near the right edge the box turns to the line's left.
    QTest::mouseMove(chart(), QPoint(plotArea(*chart()).right() - 2, plotArea(*chart()).center().y()));
    EXPECT_LT(chart()->trackerBox().right(), *chart()->trackerLineX());

    // A click where the tracker names a record shows that record.
    chart()->setAxis(ChartAxis::ReceptionTime);
    // Three pixels beside the record's place and near the top of the strip, so the click need not
    // hit a point: what counts is the record the tracker names there.
    QTest::mouseClick(chart(), Qt::LeftButton, {}, over(7) + QPoint(3, 0));
    EXPECT_EQ(scrollBar()->value(), 7);
    // Beside the strips, over the value axis, nothing.
    QTest::mouseMove(chart(), QPoint(plotArea(*chart()).left() - 10, plotArea(*chart()).center().y()));
    EXPECT_FALSE(chart()->tracker());
}

TEST_F(ChartTrackerTest, MovingDownAcrossTheStripsItStaysOn)
{
    const QList<QCPAxisRect*> strips = chart()->axisRects();
    // At least three strips are needed for the walk to cross gaps with a strip on either side.
    ASSERT_GE(strips.size(), 3);
    const int x = chart()->pointOf(5, kPanel)->x();
    // One pixel at a time, so that even a narrow gap between two strips is visited. The x stays on
    // record 5, which must be named at every height.
    for (int y = strips.front()->top(); y <= strips.back()->bottom(); ++y) {
        QTest::mouseMove(chart(), QPoint(x, y));
        ASSERT_TRUE(chart()->tracker()) << y << ", the gaps between the strips included";
        EXPECT_EQ(chart()->tracker()->record, 5u) << y;
    }
}

TEST_F(ChartTrackerTest, NoToolTipAndNothingLeftOnceTheMouseLeaves)
{
    // The mouse is parked outside the chart first, so that the picture taken next has no tracker
    // in it and can serve as the reference for the end of the test.
    QTest::mouseMove(valueBox(kPanel));
    const QImage before = chart()->grab().toImage();
    QByteArray saved;
    ASSERT_EQ(chart()->drawChart(QStringLiteral("chart.png"), {}, saved), "");
    const QPoint onChart = over(5);
    QTest::mouseMove(chart(), onChart);
    ASSERT_TRUE(chart()->tracker());
    EXPECT_NE(chart()->grab().toImage(), before) << "the tracker is drawn";
    // Saved again with the mouse still on the chart. The bytes must equal those saved before, and
    // the grab after it shows that saving did not take the tracker off the screen.
    QByteArray savedWhileTracking;
    ASSERT_EQ(chart()->drawChart(QStringLiteral("chart.png"), {}, savedWhileTracking), "");
    EXPECT_EQ(savedWhileTracking, saved) << "a saved chart has no tracker";
    EXPECT_NE(chart()->grab().toImage(), before) << "and the tracker stays on the screen";

    // The event is sent by hand because Qt would otherwise send it only after the mouse has rested
    // for a while. sendEvent delivers it at once, so a tool tip would already be showing on the
    // next line.
    QHelpEvent help(QEvent::ToolTip, onChart, chart()->mapToGlobal(onChart));
    QCoreApplication::sendEvent(chart(), &help);
    EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
    EXPECT_TRUE(chart()->toolTip().isEmpty());

    QTest::mouseMove(valueBox(kPanel));
    EXPECT_FALSE(chart()->tracker());
    EXPECT_TRUE(chart()->trackerBox().isEmpty());
    // Compared pixel by pixel with the first picture: no rest of the line or the box may stay
    // behind.
    EXPECT_EQ(chart()->grab().toImage(), before);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(ChartTrackerTest, PointsOutOfLimitsWearTheirFieldsColourAndTheirLevelsShape)
{
    // Charts two fields only, so that no other line runs through the pixels sampled below.
    chooseField(static_cast<int>(kPanel));
    chooseField(static_cast<int>(kBattery), Qt::ControlModifier);
    EXPECT_EQ(legendEntries(), 3) << "the two fields and the key to the shapes";
    const QImage picture = chart()->toPixmap().toImage();
    const QColor yellow(220, 150, 0);
    const QColor red(210, 0, 0);
    const QColor white(255, 255, 255);
    const struct {
        std::size_t record;
        std::size_t field;
        QColor outline;
        bool square; ///< red; yellow is a triangle, pointing up
    } rows[] = {{2, kBattery, yellow, false}, {4, kBattery, red, true}, {4, kPanel, red, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.record << " " << fieldDescriptor(row.field).caption);
        const QPoint centre = *chart()->pointOf(row.record, row.field);
        const QColor fill = chart()->colourOf(row.field);
        // The triangle is sampled one pixel below its centre, where it is wider; the square at the
        // centre itself.
        const QColor inside = picture.pixelColor(centre + QPoint(0, row.square ? 0 : 1));
        EXPECT_TRUE(near(inside, fill)) << inside.name().toStdString();
        // The outline: the square's right side, the triangle's base.
        const QColor edge = picture.pixelColor(centre + (row.square ? QPoint(4, 0) : QPoint(0, 4)));
        EXPECT_TRUE(near(edge, row.outline)) << edge.name().toStdString();
        // Without colour: the square fills its upper corners, the triangle leaves them.
        const QColor corner = picture.pixelColor(centre + QPoint(-3, -3));
        // Three pixels up and left lies inside the square, so white is expected there only for the
        // triangle. This works because the sampled points are peaks, with the line falling away
        // below that corner.
        EXPECT_EQ(near(corner, white), !row.square) << corner.name().toStdString();
    }
    EXPECT_NE(chart()->colourOf(kPanel), chart()->colourOf(kBattery));

    m_window->loadLimits(QString());
    EXPECT_EQ(legendEntries(), 2) << "no key without limits";
}

TEST_F(ChartTrackerTest, TheChartWindowsChartHasItsTrackerToo)
{
    QMenuBar* bar = m_window->menuBar();
    QMenu* view = m_window->findChild<QMenu*>(QStringLiteral("MnuView"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(view->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QTest::mouseClick(view, Qt::LeftButton, {},
                      view->actionGeometry(find<QAction>(QStringLiteral("ViewChartWindow"))).center());
    auto* window = m_window->findChild<ui::ChartWindow*>(QStringLiteral("ChartWindow"));
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    chart::FieldChart* big = window->chart();
    // Beside the main window: the mouse goes to the window on top of the others.
    const QPoint beside(m_window->frameGeometry().right() + 10, 0);
    window->move(beside);
    // The window system may move a window some time after move() returns, so the test waits for
    // the new position before it aims the mouse.
    waitWhile([&] { return window->pos() != beside; }, "moving");
    // The chart window takes over the record number axis, where the key 8 is record 8 itself.
    const QPoint mouse(static_cast<int>(std::lround(big->xAxis->coordToPixel(8))),
                       big->axisRect()->top() + 3);
    QTest::mouseMove(big, mouse);
    ASSERT_TRUE(big->tracker());
    EXPECT_EQ(big->tracker()->record, 8u);
    // Record, reception time and one line for each of the four fields.
    EXPECT_EQ(textsOf(*big).size(), 6u);
    QTest::mouseMove(big, QPoint(2, 2)); // over the legend
    EXPECT_FALSE(big->tracker());
}

using ChartMarkTest = WindowTest;

TEST_F(ChartMarkTest, TheMarkShowsInsideTheStripAtTheFirstAndTheLastRecord)
{
    // Five thousand records: record 1 lies a fraction of a pixel from the axis, the last from the border.
    accept({q(writeLog("long.kss", 5000))});
    openAndWait();
    auto* view = find<chart::FieldChart>(QStringLiteral("MSChart1"));
    const QCPAxisRect* strip = view->axisRect();
    for (const int record : {1, 5000}) {
        SCOPED_TRACE(record);
        scrollBar()->setValue(record);
        QCoreApplication::processEvents(); // the chart redraws once the events are through
        const std::optional<int> x = view->markedPixel();
        ASSERT_TRUE(x);
        // Two pixels inside the border on either side: at the exact place of record 1 or 5000 the
        // mark would merge with the frame of the strip.
        EXPECT_GE(*x, strip->left() + 2);
        EXPECT_LE(*x, strip->right() - 2);
        const QImage picture = view->grab().toImage();
        int grey = 0;
        for (int y = strip->top() + 2; y <= strip->bottom() - 2; ++y)
            grey += near(picture.pixelColor(*x, y), QColor(90, 90, 90)) ? 1 : 0;
        // The loop leaves out two rows at the top and two at the bottom, so a strip 100 pixels
        // high must give 96 grey ones. A single row where the line or the grid covers the mark
        // makes the count fall short.
        EXPECT_EQ(grey, strip->height() - 4) << "the whole height, over the line and the grid";
    }
}

} // namespace

/// A small chart with six fields: the box is larger than the strips, not than the chart.
TEST(ChartTrackerSmall, TheBoxStaysInsideTheChart)
{
    // No time text is ever set and only one field gets a raw value of its own; the others keep the
    // zero of the empty frame. The test is about the size of the box, not about what it says.
    RecordStore store;
    for (int i = 0; i < 10; ++i) {
        tools::RawFields raw{};
        raw[kResets] = static_cast<std::uint32_t>(i + 1);
        store.appendPayload(payloadOf(tools::telemetryFrameContent(raw)));
    }
    const RecordSnapshot records = store.snapshot();
    const std::vector<std::size_t> six{
        kPanel, kBattery, kResets, kState, fieldIndex("Battery Temp"), fieldIndex("Ch. 5A Curr")};
    for (const QSize size : {QSize(700, 300), QSize(320, 200), QSize(250, 170)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        // A new chart for each size, so no layout or tracker is carried over from the size before.
        // It is declared after the records it is filled from and so is destroyed before them.
        chart::FieldChart view;
        view.resize(size);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.fill(&records, six);
        for (const QCPAxisRect* strip : view.axisRects()) {
            for (const int x : {strip->left(), strip->center().x(), strip->right()}) {
                QTest::mouseMove(&view, QPoint(x, strip->center().y()));
                ASSERT_TRUE(view.tracker()) << x;
                // Checked first, because a box taller than the chart could not fit inside it
                // wherever it was put.
                ASSERT_LE(view.trackerBox().height(), size.height()) << "a chart that can hold the box";
                EXPECT_TRUE(view.rect().contains(view.trackerBox())) << x << "," << strip->center().y();
            }
        }
    }
}

/// A chart fed as a live pass feeds it, the mouse resting over its right end.
TEST(ChartTrackerLive, FollowsThePointsAsTheyArrive)
{
    RecordStore store;
    // The count is read before the record is appended, so NumResets equals the number of the new
    // record and the newest line of text can be foretold: after ten records it is 10.
    const auto add = [&store](int count) {
        for (int i = 0; i < count; ++i) {
            tools::RawFields raw{};
            raw[kResets] = static_cast<std::uint32_t>(store.recordCount() + 1);
            store.appendPayload(payloadOf(tools::telemetryFrameContent(raw)));
        }
    };
    add(10);
    RecordSnapshot records = store.snapshot();
    chart::FieldChart view;
    view.resize(700, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.fill(&records, kResets);
    // On the right border the newest record is the nearest one, and it has to stay so while the
    // axis grows.
    const QPoint mouse(view.axisRect()->right(), view.axisRect()->center().y());
    QTest::mouseMove(&view, mouse);
    ASSERT_TRUE(view.tracker());
    EXPECT_EQ(view.tracker()->record, 10u);
    EXPECT_EQ(textsOf(view).back(), QStringLiteral("NumResets: 10"));
    // One record, a few and many at a time: the totals are 11, 36 and 336.
    for (const int more : {1, 25, 300}) {
        add(more);
        // The chart works from the snapshot it is handed, so the records just added reach it
        // through a new one passed to append. No mouse event is sent here; the tracker has to move
        // on by itself.
        records = store.snapshot();
        view.append(&records);
        ASSERT_TRUE(view.tracker());
        EXPECT_EQ(view.tracker()->record, records.recordCount()) << "the newest, without a move";
        EXPECT_EQ(textsOf(view).back(), QStringLiteral("NumResets: %1").arg(records.recordCount()));
        // The second line is the one for the reception time, and this store never had a time text.
        EXPECT_EQ(textsOf(view)[1], QStringLiteral("no reception time"));
    }
}

} // namespace veltra
