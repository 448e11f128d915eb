#include "window_fixture.h"

#include "chart_widget/field_chart.h"
#include "config/config_file.h"
#include "ui/file_dialog.h"

#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <chrono>
#include <filesystem>

namespace veltra {
namespace {

using testing_support::q;
using testing_support::WindowTest;
using Outcome = ui::DialogChoice::Outcome;

using OpenCommandTest = WindowTest;

chart::FieldChart* chartOf(const ui::MainWindow& window)
{
    return window.findChild<chart::FieldChart*>(QStringLiteral("MSChart1"));
}

/// Where the chart draws record @p number's point of field 89.
QPoint pointOf(const ui::MainWindow& window, std::size_t number)
{
    const chart::FieldChart* chart = chartOf(window);
    return {static_cast<int>(chart->xAxis->coordToPixel(static_cast<double>(number))),
            static_cast<int>(chart->yAxis->coordToPixel(window.records().record(number).values[kDefaultChartField]))};
}

TEST_F(OpenCommandTest, ShowsRecordOneAndChartsField89AfterEachFile)
{
    accept({q(writeLog("a.kss", 30)), q(writeLog("b.kss", 20))});
    openAndWait();

    EXPECT_EQ(m_window->records().recordCount(), 50u);
    EXPECT_EQ(m_window->records().record(31).values[testing_support::kMarkerField], 1) << "the second file follows the first";
    EXPECT_EQ(text("Text2"), QStringLiteral("#1 / 50"));
    EXPECT_EQ(scrollBar()->maximum(), 50);
    EXPECT_EQ(valueBox(1)->text(), QStringLiteral("1"));
    EXPECT_EQ(valueBox(89)->palette().color(QPalette::Base), QColor(255, 255, 192));
    EXPECT_EQ(chartCaption(), QStringLiteral("+X Temp 0 (deg C)"));
    EXPECT_EQ(chartOf(*m_window)->pointCount(), 50u);
    EXPECT_EQ(m_window->currentFile(), q(m_folder.file("b.kss")));
    EXPECT_TRUE(text("Text4").endsWith(QStringLiteral("b.kss: 20 records"))) << text("Text4").toStdString();
    EXPECT_FALSE(find<QLabel>(QStringLiteral("Label1"))->text().isEmpty());
    EXPECT_EQ(m_window->cursor().shape(), Qt::ArrowCursor);

    scrollBar()->setValue(37);
    EXPECT_EQ(text("Text2"), QStringLiteral("#37 / 50"));
    EXPECT_EQ(valueBox(1)->text(), QStringLiteral("7"));
}

TEST_F(OpenCommandTest, LongValuesShrinkToFitInsteadOfBeingCut)
{
    tools::KissLogBuilder log;
    tools::RawFields raw{};
    raw[fieldIndex("RTC Unix Time")] = 1773482400; // ten digits of clock
    raw[fieldIndex("Exp md5sum p1")] = 0x9E107D9D;  // an md5 word
    raw[fieldIndex("NumResets")] = 17;
    log.telemetry(raw);
    accept({q(m_folder.write("long.kss", log))});
    openAndWait();
    for (const int field : {0, 104, 1}) {
        SCOPED_TRACE(field);
        const QLineEdit* box = valueBox(field);
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()), box->width() - 6) << box->text().toStdString();
        EXPECT_GE(box->font().pointSizeF(), 6);
        const bool shrunk = box->font() != m_window->font();
        EXPECT_EQ(box->toolTip(), shrunk ? box->text() : QString()) << "the whole value, where it is written smaller";
    }
    EXPECT_EQ(valueBox(0)->text(), QStringLiteral("1773482400"));
    EXPECT_NE(valueBox(0)->font(), m_window->font());
    EXPECT_EQ(valueBox(1)->font(), m_window->font()) << "short values keep the window's size";
}

TEST_F(OpenCommandTest, ReopeningStartsAtRecordOneWhereverTheUserStood)
{
    accept({q(writeLog("long.kss", 120))});
    openAndWait();
    scrollBar()->setValue(100);
    accept({q(writeLog("short.kss", 40))});
    openAndWait();
    EXPECT_EQ(text("Text2"), QStringLiteral("#1 / 40"));
    EXPECT_EQ(valueBox(1)->text(), QStringLiteral("1"));
}

TEST_F(OpenCommandTest, ChartHoldsExactlyTheRecordsOfEachSelection)
{
    // The chart reuses its points: a longer, a shorter and a longer selection again.
    for (const int count : {120, 40, 60}) {
        SCOPED_TRACE(count);
        accept({q(writeLog("pass" + std::to_string(count) + ".kss", count))});
        openAndWait();
        chooseField(1);
        const chart::FieldChart* chart = chartOf(*m_window);
        ASSERT_EQ(chart->pointCount(), static_cast<std::size_t>(count));
        for (int i = 1; i <= count; ++i) {
            // Field 1 counts the records: record i's point lies at (i, i).
            const QPoint expected(static_cast<int>(std::lround(chart->xAxis->coordToPixel(i))),
                                  static_cast<int>(std::lround(chart->yAxis->coordToPixel(i))));
            EXPECT_EQ(chart->pointOf(static_cast<std::size_t>(i), 1), expected) << i;
        }
    }
}

TEST_F(OpenCommandTest, ChartForgetsTheOldRecordsWhenANewOpenBegins)
{
    accept({q(writeLog("first.kss", 10))});
    openAndWait();
    chart::FieldChart* chart = chartOf(*m_window);
    const QPoint onPoint4 = pointOf(*m_window, 4);
    ASSERT_EQ(chart->recordAt(onPoint4), 4u);

    accept({q(writeLog("second.kss", 100000))});
    trigger("MenuFileOpen");
    ASSERT_TRUE(m_window->isDecoding());
    EXPECT_EQ(chart->pointCount(), m_window->records().recordCount()) << "no point without its record";
    EXPECT_FALSE(chart->recordAt(onPoint4));
    waitForDecode();
    EXPECT_EQ(chart->pointCount(), 100000u);
}

TEST_F(OpenCommandTest, FilesThatCouldNotBeReadStayNamedAndNeverNameTheReport)
{
    const std::string a = writeLog("a.kss", 3);
    const std::string missing = m_folder.file("missing.kss");
    const std::string reason = ": cannot open file: No such file or directory";
    const struct {
        const char* name;
        QStringList files;
        std::string status;
        std::string report;
    } cases[] = {
        {"failure first", {q(missing), q(a), q(writeLog("b.kss", 2))},
         m_folder.file("b.kss") + ": 2 records; " + missing + reason, m_folder.file("b.tlm")},
        {"failure last", {q(a), q(missing)}, a + ": 3 records; " + missing + reason, m_folder.file("a.tlm")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accept(c.files);
        openAndWait();
        EXPECT_EQ(text("Text4"), q(c.status));
        trigger("WriteTLMFile");
        EXPECT_TRUE(std::filesystem::exists(c.report));
        EXPECT_FALSE(std::filesystem::exists(m_folder.file("missing.tlm"))) << "no report of a file that was not read";
        std::filesystem::remove(c.report);
    }
}

TEST_F(OpenCommandTest, CancelDecodesThePreviousSelectionAgain)
{
    trigger("MenuFileOpen"); // cancelled, nothing chosen before
    waitForDecode();
    EXPECT_EQ(m_window->records().recordCount(), 0u);
    EXPECT_EQ(text("Text2"), QString());

    accept({q(writeLog("a.kss", 12))});
    openAndWait();
    scrollBar()->setValue(5);
    openAndWait(); // cancelled again
    EXPECT_EQ(m_dialog->shown, 3);
    EXPECT_EQ(m_window->records().recordCount(), 12u) << "decoded again, not appended";
    EXPECT_EQ(text("Text2"), QStringLiteral("#1 / 12"));
}

TEST_F(OpenCommandTest, TooManyNamesKeepsTheRecordsOnScreen)
{
    accept({q(writeLog("a.kss", 12))});
    openAndWait();
    answer(Outcome::NamesTooLong);
    openAndWait();
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("Es wurden zu viele Dateien ausgewählt!")});
    EXPECT_EQ(m_window->records().recordCount(), 12u);
    EXPECT_EQ(text("Text2"), QStringLiteral("#1 / 12"));

    answer(Outcome::Failed);
    openAndWait();
    EXPECT_EQ(m_window->records().recordCount(), 12u);
    EXPECT_EQ(m_messages.size(), 1);
}

TEST_F(OpenCommandTest, UnreadableFileIsNamedAndTheNextOneStillDecoded)
{
    const std::string missing = m_folder.file("missing.kss");
    const std::string good = writeLog("good.kss", 3);
    accept({q(missing), q(good)});
    QStringList statusLines;
    QObject::connect(find<QLineEdit>(QStringLiteral("Text4")), &QLineEdit::textChanged,
                     [&](const QString& line) { statusLines << line; });
    openAndWait();
    EXPECT_TRUE(statusLines.contains(q(missing + ": cannot open file: No such file or directory")))
        << statusLines.join('\n').toStdString();
    EXPECT_EQ(m_window->records().recordCount(), 3u);
    EXPECT_EQ(m_window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(OpenCommandTest, NoRecordsShowsAnEmptyView)
{
    accept({q(writeLog("a.kss", 5))});
    openAndWait();
    tools::KissLogBuilder beaconsOnly;
    beaconsOnly.timeText("2026-03-14 10:21:05.123 UTC").frame(std::vector<std::uint8_t>(40, 0x11));
    accept({q(m_folder.write("beacons.kss", beaconsOnly))});
    openAndWait();

    EXPECT_EQ(m_window->records().recordCount(), 0u);
    EXPECT_EQ(text("Text2"), QStringLiteral("#0 / 0"));
    EXPECT_EQ(valueBox(1)->text(), QString()) << "never a record of an earlier run";
    EXPECT_EQ(find<QLabel>(QStringLiteral("Label1"))->text(), QString());
    EXPECT_EQ(chartOf(*m_window)->pointCount(), 0u);
    EXPECT_EQ(chartCaption(), QStringLiteral("+X Temp 0 (deg C)"));
}

TEST_F(OpenCommandTest, OpenStartsInTheFolderOfTheLastFileOpened)
{
    std::filesystem::create_directories(m_folder.path() / "march");
    std::filesystem::create_directories(m_folder.path() / "april");
    const std::string march = writeLog("march/pass.kss", 2);
    const std::string april = writeLog("april/pass.kss", 3);

    trigger("MenuFileOpen");
    EXPECT_EQ(m_dialog->startFolder, QString()) << "the first time, where the platform chooses";
    accept({q(march)});
    openAndWait();
    EXPECT_EQ(m_dialog->startFolder, QString()) << "still the first dialog's answer";
    trigger("MenuFileOpen"); // cancelled: the last selection opens again
    waitForDecode();
    EXPECT_EQ(m_dialog->startFolder, q((m_folder.path() / "march").string()));

    // A file opened without the dialog (the command line, a drop) counts too.
    m_window->openFiles(QStringList{q(april)});
    waitForDecode();
    trigger("MenuFileOpen");
    waitForDecode();
    EXPECT_EQ(m_dialog->startFolder, q((m_folder.path() / "april").string()));
}

TEST_F(OpenCommandTest, OpenRecentPassesOpensTheRecordingsOfTheDaysChosenOldestFirst)
{
    config::ConfigSettings config;
    config.recordDir = m_folder.path().string() + "/passes/";
    m_window->applySettings(config);
    std::filesystem::create_directories(m_folder.path() / "passes");
    const auto now = std::filesystem::file_time_type::clock::now();
    const struct {
        const char* name;
        int records;
        std::chrono::hours age;
    } recordings[] = {
        {"veltra_20261201_101500.kss", 4, std::chrono::hours(24 * 13)},
        {"veltra_20261211_093000.kss", 3, std::chrono::hours(24 * 3)},
        {"veltra_20261214_080000.kss", 2, std::chrono::hours(2)},
        {"veltra_20261101_101500.kss", 7, std::chrono::hours(24 * 43)},
        {"notes.kss", 5, std::chrono::hours(1)}, // no recording of ours
    };
    for (const auto& recording : recordings)
        std::filesystem::last_write_time(writeLog("passes/" + std::string(recording.name), recording.records),
                                         now - recording.age);

    // File, Open Recent Passes, then the span, each clicked as a user does.
    auto choose = [&](const char* span) {
        QMenuBar* bar = m_window->menuBar();
        auto* file = find<QMenu>(QStringLiteral("MnuFile"));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
        // The submenu opens on the keys a user would press, Down to it and Right.
        auto* recent = find<QMenu>(QStringLiteral("MenuFileRecent"));
        for (int i = 0; i < 10 && file->activeAction() != recent->menuAction(); ++i)
            QTest::keyClick(file, Qt::Key_Down);
        ASSERT_EQ(file->activeAction(), recent->menuAction());
        QTest::keyClick(file, Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(recent));
        QTest::mouseClick(recent, Qt::LeftButton, {}, recent->actionGeometry(find<QAction>(QLatin1String(span))).center());
        waitForDecode();
    };
    const struct {
        const char* span;
        std::size_t records; ///< of the recordings opened
    } rows[] = {
        {"MenuFileRecentDay", 2},
        {"MenuFileRecentWeek", 5},
        {"MenuFileRecentMonth", 9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.span);
        choose(row.span);
        EXPECT_EQ(m_window->records().recordCount(), row.records);
    }
    EXPECT_EQ(text("Text2"), QStringLiteral("#1 / 9"));
    EXPECT_EQ(m_window->records().values(5)[testing_support::kMarkerField], 1u) << "the 13-day-old pass (4), then the 3-day-old one";

    std::filesystem::remove_all(m_folder.path() / "passes");
    std::filesystem::create_directories(m_folder.path() / "passes");
    choose("MenuFileRecentDay");
    EXPECT_EQ(text("Text4"), q("no recording of the last day in " + m_folder.path().string() + "/passes/"));
    EXPECT_EQ(m_window->records().recordCount(), 9u) << "the records on screen stay";
}

TEST_F(OpenCommandTest, ChartClickShowsThatRecord)
{
    accept({q(writeLog("a.kss", 10))});
    openAndWait();
    chart::FieldChart* chart = chartOf(*m_window);
    const QPoint point = pointOf(*m_window, 4);
    ASSERT_EQ(chart->recordAt(point), 4u);
    QTest::mouseClick(chart, Qt::LeftButton, {}, point);
    EXPECT_EQ(text("Text2"), QStringLiteral("#4 / 10"));
    EXPECT_EQ(valueBox(1)->text(), QStringLiteral("4"));
}

TEST_F(OpenCommandTest, WindowStaysUsableThroughAHundredThousandRecords)
{
    accept({q(writeLog("big.kss", 100000))});
    trigger("MenuFileOpen");
    EXPECT_TRUE(m_window->isDecoding());
    EXPECT_FALSE(find<QAction>(QStringLiteral("MenuFileOpen"))->isEnabled()) << "a second Open would mix decodes";
    chooseField(12); // the window answers while the decode runs
    EXPECT_EQ(chartCaption(), QStringLiteral("Lithium RSSI (dBm)"));
    waitForDecode();

    EXPECT_TRUE(find<QAction>(QStringLiteral("MenuFileOpen"))->isEnabled());
    EXPECT_EQ(text("Text2"), QStringLiteral("#1 / 100000"));
    EXPECT_EQ(chartOf(*m_window)->pointCount(), 100000u);
    scrollBar()->setValue(60000);
    EXPECT_EQ(valueBox(1)->text(), QStringLiteral("60000"));

    // The counter outgrows its box; it shrinks its font instead of cutting the "#".
    scrollBar()->setValue(100000);
    const auto* counter = find<QLineEdit>(QStringLiteral("Text2"));
    EXPECT_EQ(counter->text(), QStringLiteral("#100000 / 100000"));
    EXPECT_LE(counter->fontMetrics().horizontalAdvance(counter->text()), counter->width() - 6);
    EXPECT_GE(counter->font().pointSizeF(), 6);
}

TEST_F(OpenCommandTest, ExitStopsARunningDecode)
{
    accept({q(writeLog("big.kss", 100000))});
    trigger("MenuFileOpen");
    ASSERT_TRUE(m_window->isDecoding());
    trigger("MenuFileExit");
    EXPECT_FALSE(m_window->isDecoding());
    QCoreApplication::processEvents();
    EXPECT_LT(m_window->records().recordCount(), 100000u);
}

TEST(NamesFitDialogBuffer, CountsTheReturnedForm)
{
    const QString folder = QStringLiteral("/data/passes");
    auto files = [&](int count, int nameLength) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << folder + QLatin1Char('/') + QString(nameLength - 4, QLatin1Char('a' + i % 26)) + QStringLiteral(".kss");
        return list;
    };
    // Folder (12) and NUL, each name (10) and NUL, the closing NUL: 14 + 11 n characters.
    EXPECT_TRUE(ui::namesFitDialogBuffer(files(2977, 10)));  // 32761
    EXPECT_FALSE(ui::namesFitDialogBuffer(files(2978, 10))); // 32772
    EXPECT_TRUE(ui::namesFitDialogBuffer({QString(32765, QLatin1Char('x'))}));
    EXPECT_FALSE(ui::namesFitDialogBuffer({QString(32766, QLatin1Char('x'))}));
}

} // namespace
} // namespace veltra
