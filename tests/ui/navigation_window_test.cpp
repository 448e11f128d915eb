// Quick ways through a long run: the record keys wherever the window has the
// focus, a click in the scroll bar's trough, "Go to...", F8 and Shift+F8 from
// stretch to stretch out of limits, and the usual shortcuts with the list of keys.

#include "window_fixture.h"

#include "limits/field_limits.h"
#include "support/kiss_test_server.h"
#include "support/limit_fixtures.h"
#include "ui/limit_marks.h"
#include "ui/window_keys.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableWidget>

#include <algorithm>
#include <atomic>

namespace veltra {
namespace {

using testing_support::kBattery;
using testing_support::KissTestServer;
using testing_support::kMarkerField;
using testing_support::q;
using testing_support::ScriptedClient;
using testing_support::WindowTest;

class NavigationWindowTest : public WindowTest {
  protected:
    // The window must be active before a test sends keys, since Qt matches shortcuts against the
    // active window. The helper returns void because ASSERT_TRUE can only be used in such a
    // function.
    void openRecords(int count)
    {
        accept({q(writeLog("pass.kss", count))});
        openAndWait();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }
    /// The record the counter stands on.
    std::size_t counted() const
    {
        const QString counter = text("Text2");
        // For "#50 / 120" the first space is at index 3, so two characters are taken from index 1,
        // giving 50. Text with no number there gives 0, which is never a valid record.
        return counter.mid(1, counter.indexOf(QLatin1Char(' ')) - 1).toULongLong();
    }
    /// The record on screen, as the counter and the value boxes tell it.
    std::size_t shown() const
    {
        // This holds only for logs whose marker field carries the record's own number. Where
        // several files are joined the markers start again with each file, so those tests use
        // counted() and check the box by itself.
        const std::size_t number = counted();
        EXPECT_EQ(valueBox(kMarkerField)->text(), QString::number(number))
            << "the box shows the record counted";
        return number;
    }
    /// @p key on the window, back at it as after a dialog.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const
    {
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        QTest::keyClick(m_window.get(), key, modifiers);
    }
    /// The dialog named @p name on screen now.
    QDialog* visibleDialog(const char* name) const
    {
        // A closed dialog can live on as a hidden child of the window, so a match by name alone is
        // not enough to say that it is open.
        for (QDialog* dialog : m_window->findChildren<QDialog*>(QLatin1String(name)))
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }
    /// Ctrl+G, @p typed and Return; the dialog, if it is still open.
    QDialog* goTo(const QString& typed) const
    {
        press(Qt::Key_G, Qt::ControlModifier);
        QDialog* dialog = visibleDialog("GoToDialog");
        EXPECT_NE(dialog, nullptr) << "Ctrl+G opens Go to";
        if (!dialog)
            return nullptr;
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("GoToText"));
        QTest::keyClicks(box, typed);
        // Return may close and delete the dialog, after which a plain pointer would dangle.
        // QPointer turns null instead, so the caller gets nullptr for an accepted entry and the
        // open dialog for a refused one. A dialog that never opened gives nullptr too, but the
        // failure is already recorded above.
        const QPointer<QDialog> open = dialog;
        QTest::keyClick(box, Qt::Key_Return);
        QCoreApplication::processEvents();
        return open && open->isVisible() ? open.data() : nullptr;
    }
    /// Where in the scroll bar @p part is.
    QPoint centreOf(QStyle::SubControl part) const
    {
        QScrollBar* bar = scrollBar();
        // The option is filled by hand because QScrollBar::initStyleOption is protected. Range,
        // value and page step decide where the style draws the slider, and so where the trough on
        // either side of it lies. The point is therefore good only for the bar's present position
        // and must be worked out again before every click.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = bar->orientation();
        option.state |= QStyle::State_Horizontal;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
    }
};

TEST_F(NavigationWindowTest, RecordKeysMoveWhereverTheWindowHasTheFocus)
{
    const QString empty = text("Text2");
    // With no records the four keys must leave the counter's text exactly as it was, rather than
    // show a record number.
    for (const Qt::Key key : {Qt::Key_End, Qt::Key_PageDown, Qt::Key_Right, Qt::Key_Home})
        press(key);
    EXPECT_EQ(text("Text2"), empty) << "no records, nowhere to move";
    QDialog* dialog = goTo(QStringLiteral("1"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("GoToProblem"))->text(),
              QStringLiteral("no records to go to"));
    dialog->reject();

    openRecords(120);
    QLineEdit* box = valueBox(kMarkerField);
    QTabBar* tabBar = find<QTabWidget>(QStringLiteral("SSTab1"))->tabBar();
    // A null target stands for the window with no focused child. The others are widgets that use
    // some of these keys themselves, such as the arrows in a line edit or a tab bar, and must give
    // them up to the records.
    const std::pair<const char*, QWidget*> targets[] = {
        {"the window", nullptr},
        {"a value box", box},
        {"the scroll bar", scrollBar()},
        {"the tabs", tabBar},
        {"an option button", option(static_cast<int>(kMarkerField))},
    };
    struct Row {
        Qt::Key key;
        int from;
        std::size_t to;
    };
    // A page of 120 records is 10: a hundredth of the run, at least 10.
    const Row rows[] = {
        {Qt::Key_Right, 50, 51},  {Qt::Key_Left, 50, 49},    {Qt::Key_PageDown, 50, 60},
        {Qt::Key_PageUp, 50, 40}, {Qt::Key_Home, 50, 1},     {Qt::Key_End, 50, 120},
        {Qt::Key_Left, 1, 1},     {Qt::Key_Right, 120, 120}, {Qt::Key_PageDown, 115, 120},
        {Qt::Key_PageUp, 5, 1},
    };
    for (const auto& [where, target] : targets) {
        for (const Row& row : rows) {
            // Every row sets its own starting record, so a wrong move in one row cannot carry over
            // into the next.
            scrollBar()->setValue(row.from);
            if (target) {
                // A widget on a hidden tab does not get the focus from setFocus, so the tab
                // holding the box is brought forward first.
                showTabOf(box);
                target->setFocus();
                ASSERT_TRUE(target->hasFocus()) << where;
            } else if (QWidget* focused = QApplication::focusWidget()) {
                focused->clearFocus();
            }
            QTest::keyClick(target ? target : m_window.get(), row.key);
            EXPECT_EQ(shown(), row.to) << where << ": key " << row.key << " from " << row.from;
        }
    }
}

TEST_F(NavigationWindowTest, ValueBoxKeepsItsKeysForTextWhileSomeIsSelected)
{
    openRecords(120);
    scrollBar()->setValue(50);
    QLineEdit* box = valueBox(kMarkerField);
    showTabOf(box);
    // A click near the right edge puts the cursor after the last digit, so that Shift+Home then
    // selects the whole "50".
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 2, box->height() / 2));
    ASSERT_TRUE(box->hasFocus());

    QTest::keyClick(box, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(box->selectedText(), QStringLiteral("50")) << "Shift selects";
    // This first Right only drops the selection. The next one finds nothing selected and moves to
    // record 51, so the same key does two different things depending on the selection.
    QTest::keyClick(box, Qt::Key_Right);
    EXPECT_EQ(shown(), 50u) << "a selection keeps the arrow for the text";
    EXPECT_FALSE(box->hasSelectedText());
    QTest::keyClick(box, Qt::Key_Right);
    EXPECT_EQ(shown(), 51u) << "without one, records win";
    QTest::keyClick(box, Qt::Key_End);
    EXPECT_EQ(shown(), 120u);
}

TEST_F(NavigationWindowTest, ATroughClickMovesAPageAndAnArrowOneRecord)
{
    openRecords(2500); // a page of 25
    QScrollBar* bar = scrollBar();
    // The middle of the trough lies far along the run, so a bar that jumped to the clicked point
    // would end up nowhere near 26. Landing on 1 + 25 shows that the click moved by a page.
    QTest::mouseClick(bar, Qt::LeftButton, {}, centreOf(QStyle::SC_ScrollBarAddPage));
    EXPECT_EQ(shown(), 26u);
    QTest::mouseClick(bar, Qt::LeftButton, {}, centreOf(QStyle::SC_ScrollBarAddPage));
    EXPECT_EQ(shown(), 51u);
    QTest::mouseClick(bar, Qt::LeftButton, {}, centreOf(QStyle::SC_ScrollBarSubPage));
    EXPECT_EQ(shown(), 26u);
    QTest::mouseClick(bar, Qt::LeftButton, {}, centreOf(QStyle::SC_ScrollBarAddLine));
    EXPECT_EQ(shown(), 27u);
    QTest::mouseClick(bar, Qt::LeftButton, {}, centreOf(QStyle::SC_ScrollBarSubLine));
    EXPECT_EQ(shown(), 26u);
    QTest::keyClick(m_window.get(), Qt::Key_PageDown);
    EXPECT_EQ(shown(), 51u) << "Page Down moves the same page";
}

TEST_F(NavigationWindowTest, GoToLeadsToARecordNumberOrTimeAndSaysWhyNot)
{
    // One time frame, then records one on-board second apart: 10:21:05.123 for record 1, a second more each.
    openRecords(120);
    QTest::keyClick(m_window.get(), Qt::Key_G, Qt::ControlModifier);
    QDialog* dialog = visibleDialog("GoToDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("GoToRange"))->text(),
              QStringLiteral("records 1 to 120, the first received 2026-03-14 10:21:05.123 UTC"));
    dialog->reject();

    // A time leads to the first record at or after it. Record 5 came at 10:21:09.123 and record 6
    // at 10:21:10.123, so 10:21:10 gives 6. A bare "10:22" takes its date from the run and gives
    // 56, received at 10:22:00.123. A time equal to a record's own gives that record.
    const std::pair<const char*, std::size_t> found[] = {
        {"77", 77}, {"#120", 120}, {"2026-03-14 10:21:10", 6}, {"10:22", 56}, {"2026-03-14T10:21:05.123Z", 1},
    };
    for (const auto& [typed, record] : found) {
        // None of the entries leads to record 30, so ending on the expected record proves that the
        // dialog moved the window.
        scrollBar()->setValue(30);
        EXPECT_EQ(goTo(QLatin1String(typed)), nullptr) << typed << ": the dialog closes";
        EXPECT_EQ(shown(), record) << typed;
    }

    // The refused entries cover both ends of the number range, a time past the last record
    // (10:21:05.123 plus 119 seconds is 10:23:04.123), text of neither kind, and a well-formed
    // date that does not exist, since 2026 is not a leap year.
    const std::pair<const char*, const char*> refused[] = {
        {"0", "no record 0: records run from 1 to 120"},
        {"121", "no record 121: records run from 1 to 120"},
        {"2026-03-14 10:24", "no record at or after 2026-03-14 10:24:00.000 UTC: the latest was received at "
                             "2026-03-14 10:23:04.123 UTC"},
        {"yesterday",
         "\"yesterday\" is neither a record number nor a UTC time such as 2026-05-01 10:02:31 or 10:02"},
        {"2026-02-29 10:00", "no such date and time: 2026-02-29 10:00"},
    };
    for (const auto& [typed, reason] : refused) {
        scrollBar()->setValue(30);
        dialog = goTo(QLatin1String(typed));
        ASSERT_NE(dialog, nullptr) << typed << ": the dialog stays";
        auto* problem = dialog->findChild<QLabel*>(QStringLiteral("GoToProblem"));
        EXPECT_TRUE(problem->isVisible());
        EXPECT_EQ(problem->text(), QLatin1String(reason));
        // The label wraps its text, so its height has to reach what heightForWidth asks for at the
        // present width, or the last lines of a long reason would be cut off.
        EXPECT_GE(problem->height(), problem->heightForWidth(problem->width())) << typed << ": the whole reason shows";
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("GoToText"))->selectedText(),
                  QLatin1String(typed))
            << "ready to be typed over";
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(shown(), 30u) << typed;
    }
}

TEST_F(NavigationWindowTest, GoingToARecordStopsFollowingThePassUntilBackOnTheNewest)
{
    // Declared before the server so that it outlives it: the script running for the server reads
    // this counter by reference. It is atomic because the test changes it while the script polls
    // it.
    std::atomic<int> stage{0};
    KissTestServer server;
    server.serveOnce([&](const ScriptedClient& client) {
        auto waitFor = [&](int wanted) {
            while (stage < wanted)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        // Frames go out one at a time. After sending frame n the script waits until stage reaches
        // n, so setting stage to 2 releases frame 3 and no more. That lets the test act between
        // two arrivals without relying on timing.
        for (std::uint32_t marker = 1; marker <= 6; ++marker) {
            tools::KissLogBuilder log;
            log.frame(testing_support::markedFrame(marker));
            client.send(log.data());
            waitFor(static_cast<int>(marker));
        }
    });
    m_window->connectToServer({"127.0.0.1", server.port()}, false);
    auto waitForRecords = [this](std::size_t count) {
        waitWhile([&] { return m_window->records().recordCount() < count; }, "records");
    };
    waitForRecords(1);
    stage = 1;
    waitForRecords(2);
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    // Two records are in, so record 1 is not the newest and following stops. Record 3 then changes
    // only the total, giving "#1 / 3".
    EXPECT_EQ(goTo(QStringLiteral("1")), nullptr);
    stage = 2;
    waitForRecords(3);
    EXPECT_EQ(text("Text2"), QStringLiteral("#1 / 3")) << "the record gone to stays";
    press(Qt::Key_End);
    stage = 3;
    waitForRecords(4);
    EXPECT_EQ(text("Text2"), QStringLiteral("#4 / 4")) << "back on the newest: following again";
    // Record 4 is the newest at this moment, so the jump counts as being at the end and record 5
    // is followed when it comes.
    EXPECT_EQ(goTo(QStringLiteral("4")), nullptr);
    stage = 4;
    waitForRecords(5);
    EXPECT_EQ(text("Text2"), QStringLiteral("#5 / 5")) << "going to the newest follows on";
    m_window->disconnectFromServer();
    // Frame 5 was waiting for stage 5 and frame 6 waits for stage 6, so this one value lets the
    // script run to its end instead of polling forever.
    stage = 6;
}

class StretchTest : public NavigationWindowTest {
  protected:
    StretchTest()
    {
        // The four limits set two bands: 6.5 lies below 6.8 and is red, while 7.0 lies between 6.8
        // and 7.2 and is yellow. Both count as out of limits, so a change of colour inside a
        // stretch does not split it.
        m_limits = m_folder.write("limits.ini", std::string_view("Bus VBatt Voltage = 6.8 7.2 8.4 8.6\n"));
        m_window->loadLimits(q(m_limits));
        // In limits, a stretch of 2 to 4, in limits, a stretch of 6 and 7 (yellow, then red), in limits.
        accept({q(m_folder.write(
            "pass.kss",
            testing_support::batteryAndPanelPass(
                {{8.0, 20}, {6.5, 20}, {6.5, 20}, {7.0, 20}, {8.0, 20}, {7.0, 20}, {6.5, 20}, {8.0, 20}})))});
        openAndWait();
        // Judging goes on after the file is open. Waiting for it here means that the tests of this
        // fixture start with the window's limit flags settled.
        waitWhile([this] { return m_window->isJudgingLimits(); }, "judging");
    }
    std::string m_limits;
};

// One search: the record it starts from, its direction and the start of the stretch it should
// find, or no value if there is none that way.
struct StretchCase {
    std::size_t from;
    bool forward;
    std::optional<std::size_t> start;
};

// Forward, the rest of the present stretch is skipped, so 2 and 3 both lead to 6. Backward from
// inside a stretch leads to its own start, 3 to 2, but from a start to the one before, 6 to 2.
// From 0 the search takes in the whole run.
const StretchCase kStretchCases[] = {
    {1, true, 2},  {2, true, 6},  {3, true, 6},  {6, true, {}}, {7, true, {}},  {0, true, 2},   {8, false, 6},
    {7, false, 6}, {6, false, 2}, {4, false, 2}, {3, false, 2}, {2, false, {}}, {1, false, {}}, {5, false, 2},
};

TEST_F(StretchTest, F8AndShiftF8GoFromStretchStartToStretchStart)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    for (const StretchCase& row : kStretchCases) {
        // Records are numbered from 1, so the scroll bar cannot stand on 0. That row is used only
        // where the search function is called directly.
        if (row.from == 0)
            continue;
        scrollBar()->setValue(static_cast<int>(row.from));
        // A message left by the row before would be taken for this row's answer: a successful jump
        // is expected to leave the line empty.
        find<QLineEdit>(QStringLiteral("Text4"))->clear();
        QTest::keyClick(m_window.get(), Qt::Key_F8, row.forward ? Qt::NoModifier : Qt::ShiftModifier);
        EXPECT_EQ(counted(), row.start.value_or(row.from))
            << (row.forward ? "F8" : "Shift+F8") << " from " << row.from;
        // Forward, the message names the last record of the present stretch, so from 6 as well as
        // from 7 it says "after #7". Backward it names the record itself, as in "before #2".
        const QString none =
            row.forward ? QStringLiteral("no record out of limits after #%1").arg(row.from < 6 ? row.from : 7)
                        : QStringLiteral("no record out of limits before #%1").arg(row.from);
        EXPECT_EQ(text("Text4"), row.start ? QString() : none) << row.from;
    }
}

// On a log too long to judge on the spot, F8 pressed while the background
// judges is answered once it has: the same record, and the window never stalls.
TEST_F(NavigationWindowTest, F8WhileALongLogIsJudgedGoesWhereItWouldOnceJudged)
{
    const std::string limits = m_folder.write("limits.ini", std::string_view("Bus VBatt Voltage = 6.8 7.2 8.4 8.6\n"));
    m_window->loadLimits(q(limits));
    // The only red record lies near the end, so the forward search from record 1 has nearly the
    // whole log to get through. The backward search from 70000 must arrive at the same record.
    constexpr std::size_t kRecords = 70000;
    constexpr std::size_t kRed = 69000;
    tools::KissLogBuilder log;
    log.timeText("2026-03-14 10:21:00.000 UTC");
    tools::RawFields raw{};
    for (std::size_t record = 1; record <= kRecords; ++record) {
        raw[testing_support::kBattery] = tools::rawValueFor(testing_support::kBattery, record == kRed ? 6.5 : 8.0);
        log.telemetry(raw);
    }
    accept({q(m_folder.write("long.kss", log))});
    openAndWait();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    for (const bool forward : {true, false}) {
        scrollBar()->setValue(forward ? 1 : static_cast<int>(kRecords));
        QTest::keyClick(m_window.get(), Qt::Key_F8, forward ? Qt::NoModifier : Qt::ShiftModifier);
        // The key press may return before the answer is known, so the test waits for the counter
        // to move instead of reading it straight away.
        waitWhile([&] { return counted() != kRed; }, forward ? "F8" : "Shift+F8");
        EXPECT_EQ(counted(), kRed);
    }
}

// The same search, judged now or from the flags judged in the background.
TEST_F(StretchTest, StretchesAreFoundWithOrWithoutTheJudgedFlags)
{
    const RecordSnapshot& records = m_window->records();
    const LimitTable limits = readLimitsFile(m_limits).table;
    std::vector<std::uint8_t> flags(records.recordCount());
    ui::markOutOfLimits(records, limits, 1, flags);
    // An empty span means that no flags are known, and the search then judges the records itself.
    // Both ways must agree, or F8 would land elsewhere depending on how far the background work
    // had come.
    for (const std::span<const std::uint8_t> known :
         {std::span<const std::uint8_t>(), std::span<const std::uint8_t>(flags)}) {
        for (const StretchCase& row : kStretchCases)
            EXPECT_EQ(ui::findStretchStart(records, limits, row.from, row.forward, known), row.start)
                << row.from << (row.forward ? " forward" : " backward") << (known.empty() ? "" : ", known");
        // From inside a stretch the end is its last record, 3 to 4 and 6 to 7. Record 5 is within
        // limits and is its own end.
        EXPECT_EQ(ui::stretchEnd(records, limits, 3, known), 4u);
        EXPECT_EQ(ui::stretchEnd(records, limits, 5, known), 5u);
        EXPECT_EQ(ui::stretchEnd(records, limits, 6, known), 7u);
    }
}

// Open with several files: each file's records come while the next is decoded,
// and the window places them at most every tenth of a second.
TEST_F(NavigationWindowTest, GoToWhileFilesAreDecodedStaysWhenTheNextFileComes)
{
    const std::string third = writeLog("third.kss", 120);
    accept({q(writeLog("first.kss", 120)), q(writeLog("second.kss", 120)), q(third)});
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    // Go to as the third file starts, the status line naming it: the second file's records are in.
    std::size_t wentTo = 0;
    auto* status = find<QLineEdit>(QStringLiteral("Text4"));
    // The connection is declared ahead of the lambda so that the lambda can capture it and cut
    // itself off.
    QMetaObject::Connection hook;
    hook = QObject::connect(status, &QLineEdit::textChanged, status, [&](const QString& shown) {
        if (shown != q(third))
            return;
        // Disconnecting before anything else keeps the steps below to a single run, even if the
        // status text changes again while they go on.
        QObject::disconnect(hook);
        ASSERT_TRUE(m_window->isDecoding());
        QTest::keyClick(m_window.get(), Qt::Key_G, Qt::ControlModifier);
        QDialog* dialog = visibleDialog("GoToDialog");
        ASSERT_NE(dialog, nullptr);
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("GoToText"));
        // Two files of 120 records are in by now, so 200 is the 80th record of the second file.
        QTest::keyClicks(box, QStringLiteral("200"));
        QTest::keyClick(box, Qt::Key_Return);
        wentTo = counted();
    });
    openAndWait();
    // If the hook never ran, wentTo would still be 0, so this also proves that the jump took place
    // during the decode.
    EXPECT_EQ(wentTo, 200u) << "a record of the second file, before the window placed its records";
    EXPECT_EQ(counted(), 200u) << "the record gone to stays when the next file comes";
    // Markers start again at 1 in each file, so record 200 of the whole run shows 200 - 120 = 80.
    EXPECT_EQ(valueBox(kMarkerField)->text(), QStringLiteral("80"));
}

TEST_F(NavigationWindowTest, TheUsualShortcutsShowInTheMenusWorkAndAreListed)
{
    // Every key the window's actions answer to is in the table, and each row is an action's.
    QStringList listed;
    // The table and the actions are compared both ways. This loop finds a row whose action is
    // missing or has other keys, and the next one finds an action whose shortcut was never listed.
    // A new shortcut therefore has to be added in both places.
    for (const ui::WindowKey& key : ui::kWindowKeys) {
        auto* action = find<QAction>(QLatin1String(key.action));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(key.keys))) << key.action;
        listed << QLatin1String(key.keys);
    }
    for (QAction* action : m_window->findChildren<QAction*>())
        if (!action->shortcut().isEmpty())
            EXPECT_TRUE(listed.contains(action->shortcut().toString())) << action->objectName().toStdString();
    for (const char* name : {"MenuFileOpen", "MenuFileExit", "ViewGoTo", "ViewNextOutOfLimits", "ViewKeys"}) {
        QAction* action = find<QAction>(QLatin1String(name));
        // An action can belong to several widgets at once, so one menu among them is enough for
        // its keys to be shown.
        const QObjectList menus = action->associatedObjects();
        EXPECT_TRUE(
            std::any_of(menus.begin(), menus.end(), [](QObject* o) { return qobject_cast<QMenu*>(o); }))
            << name << " shows its keys in a menu";
    }

    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_F1);
    QDialog* keys = visibleDialog("KeysWindow");
    ASSERT_NE(keys, nullptr) << "F1 lists the keys";
    auto* table = keys->findChild<QTableWidget*>(QStringLiteral("KeysTable"));
    ASSERT_EQ(table->rowCount(), static_cast<int>(ui::kWindowKeys.size()));
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Ctrl+O"));
    // Rows are checked by fixed position, so putting a key in the table ahead of this one means
    // changing the index here.
    EXPECT_EQ(table->item(10, 0)->text(), QStringLiteral("Shift+F8"));
    QTest::keyClick(keys, Qt::Key_Escape);
    EXPECT_FALSE(keys->isVisible());

    // press() makes the main window active again after the list of keys has closed, as Ctrl+O
    // would otherwise have no active window to go to.
    press(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(m_dialog->shown, 1) << "Ctrl+O opens the file dialog";

    // Ctrl+Q is Exit: it stops a decode at once, as Exit does.
    accept({q(writeLog("big.kss", 100000))});
    trigger("MenuFileOpen");
    // The log is made large so that decoding is still going on when Ctrl+Q comes. Without this
    // check the last expectation could pass on a decode that had already ended.
    ASSERT_TRUE(m_window->isDecoding());
    QSignalSpy exit(find<QAction>(QStringLiteral("MenuFileExit")), &QAction::triggered);
    QTest::keyClick(m_window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(exit.count(), 1);
    EXPECT_FALSE(m_window->isDecoding());
}

} // namespace
} // namespace veltra
