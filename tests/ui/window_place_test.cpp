// The main window on screens of every size: it opens within its screen, can be
// resized and maximised with the menus and the bottom row in view, and comes
// back where it was, within the screens there are now.

#include "ui/chart_window.h"
#include "ui/window_place.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

#include <gtest/gtest.h>

#include <filesystem>

namespace veltra {
namespace {

using namespace testing_support;

// These tests cover where a window opens: on real windows through WindowPlaceTest, and without a
// main window on openingGeometry, parsePlace, placeText and StateFileWriter. The window tests pass
// state through one small text file under the home folder: a test moves the window and polls the
// file, or writes the file itself, then calls reopen() and measures the new window. Since that
// file outlives a window, the fixture removes it before its first reopen() and again at the end.
// Sizes and places are compared in global coordinates, and limits come from the screen the window
// is on, so that the tests hold on displays of differing size.
QRect globalRect(const QWidget* widget)
{
    return {widget->mapToGlobal(QPoint()), widget->size()};
}

QString placeFile(const char* window)
{
    return QDir::homePath() + QStringLiteral("/.local/state/veltra-decoder/") + QLatin1String(window);
}

QString readPlace(const char* window)
{
    // A file that does not exist yet reads as empty text, so a test can poll with this until the
    // window has written its place.
    QFile file(placeFile(window));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writePlace(const char* window, const QString& text)
{
    // Opening a file for writing does not create its folder, so the folder is made first.
    // Truncating matters because a shorter text would otherwise leave the tail of a longer one
    // behind it.
    QDir().mkpath(QFileInfo(placeFile(window)).path());
    QFile file(placeFile(window));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

class WindowPlaceTest : public WindowTest {
protected:
    // WindowTest's constructor has already shown a window by the time this body runs. That window
    // is replaced by one that starts after the remembered place was removed.
    WindowPlaceTest()
    {
        QFile::remove(placeFile("main-window"));
        reopen(); // as at the first start
    }
    ~WindowPlaceTest() override
    {
        // The base class would destroy the window only after this body, so it is ended here first.
        // A window still alive could write its place again after the file was removed.
        m_window.reset();
        QFile::remove(placeFile("main-window"));
    }

    /// Ends the program's window and starts it again, as the user does.
    void reopen()
    {
        // The old window has to go before the new one is built. Assignment alone would construct
        // the new one first, and for a moment two windows would share one place file.
        m_window.reset();
        m_window = std::make_unique<ui::MainWindow>(std::make_unique<ScriptedDialog>(&m_choices));
        m_window->show();
        // Frame and final position are settled by the window manager once the window is on the
        // screen, so nothing is measured before that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // The available geometry leaves out panels and task bars where the platform reports them, and
    // it follows the window if that moves to another screen.
    QRect screen() const { return m_window->screen()->availableGeometry(); }
    // The menu bar's height depends on style and font, so it is measured and not written down.
    // With a menu bar 25 high this gives 817x877, the layout size that the table of
    // openingGeometry cases uses.
    QSize natural() const { return {817, 852 + m_window->menuBar()->height()}; }

    /// The menus and the bottom row stand inside the window and its screen.
    void expectEverythingInView() const
    {
        // frameGeometry() includes the window manager's title bar and borders, while geometry()
        // below leaves them out. The frame must fit the screen, and the controls must fit inside
        // the frame.
        EXPECT_TRUE(screen().contains(m_window->frameGeometry()))
            << "on its screen: " << m_window->frameGeometry().x() << "," << m_window->frameGeometry().y()
            << " " << m_window->frameGeometry().width() << "x" << m_window->frameGeometry().height();
        const QRect window = m_window->geometry();
        for (const char* name : {"Command1", "Text4", "Text2", "HScroll1"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(window.contains(globalRect(find<QWidget>(QLatin1String(name)))));
        }
        EXPECT_TRUE(window.contains(globalRect(m_window->menuBar())));
        EXPECT_TRUE(m_window->menuBar()->isVisible());
    }
    /// In the middle of its screen, but for what the window manager's frame
    /// turned out to be beside the guess made before there was one.
    void expectCentred() const
    {
        // The Manhattan length adds both offsets, so 10 pixels across and 20 down still pass, and
        // 20 each way does not.
        EXPECT_LE((m_window->frameGeometry().center() - screen().center()).manhattanLength(), 30);
    }
};

TEST_F(WindowPlaceTest, OpensWithinItsScreenNoLargerThanTheLayoutNeeds)
{
    expectEverythingInView();
    const QSize size = m_window->size();
    // Where the layout is taller than the screen, a vertical scroll bar takes width from it, so
    // the window may be wider than the layout by that much, and likewise in height.
    const int scrollBar = m_window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_LE(size.width(), natural().width() + scrollBar);
    EXPECT_LE(size.height(), natural().height() + scrollBar);
    const QMargins frame(m_window->geometry().left() - m_window->frameGeometry().left(),
                         m_window->geometry().top() - m_window->frameGeometry().top(), 0, 0);
    // The full size is demanded only where it fits with some slack. With a natural size of 817x877
    // and a title bar of 30, that means a screen of at least 857x977; smaller ones take the other
    // branch.
    if (screen().height() >= natural().height() + 2 * frame.top() + 40 &&
        screen().width() >= natural().width() + 40)
        EXPECT_EQ(size, natural()) << "the whole layout where there is room";
    else
        EXPECT_GE(size.height(), screen().height() - 60) << "the screen's height where the layout is taller";
    expectCentred();
}

TEST_F(WindowPlaceTest, ResizedOrMaximisedTheLayoutScrollsOrCentresAndTheBottomRowStays)
{
    EXPECT_TRUE(m_window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(m_window->windowFlags() & Qt::WindowMinimizeButtonHint);
    // A window of fixed size has equal minimum and maximum sizes, so a difference shows that it
    // can be resized.
    EXPECT_NE(m_window->minimumSize(), m_window->maximumSize());
    auto* client = find<QWidget>(QStringLiteral("ClientArea"));
    auto* scroll = find<QScrollArea>(QStringLiteral("ClientScroll"));
    auto* status = find<QWidget>(QStringLiteral("Text4"));

    m_window->resize(460, 340);
    // A resize may be carried out by the window manager some time after the call, so the test
    // waits for the size before it measures anything.
    waitWhile([&] { return m_window->size() != QSize(460, 340); }, "resizing");
    expectEverythingInView();
    EXPECT_EQ(client->size(), QSize(817, 820)) << "the layout keeps its size";
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_EQ(status->width(), 460 - (817 - 577)) << "the status line takes what the window gives";

    // A control scrolled out of view comes into it when Tab gives it the focus.
    QTabBar* bar = find<QTabWidget>(QStringLiteral("SSTab1"))->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    ASSERT_EQ(m_window->focusWidget(), bar);
    // Both bars go to their far ends, away from the top left of the layout, so that the focus
    // change below has something to scroll back.
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTest::keyClick(bar, Qt::Key_Tab);
    QWidget* focused = m_window->focusWidget();
    // Without this check the next one could pass on the tab bar itself, or map a widget that does
    // not stand inside the scrolled area.
    ASSERT_TRUE(focused && focused != bar && client->isAncestorOf(focused));
    EXPECT_TRUE(scroll->viewport()->rect().contains(
        QRect(focused->mapTo(scroll->viewport(), QPoint()), focused->size())))
        << focused->objectName().toStdString();

    m_window->showMaximized();
    waitWhile([&] { return !m_window->isMaximized(); }, "maximising");
    // The maximised state can be reported before the new size arrives, hence a second wait. It
    // needs a screen at least 1000 pixels wide, which also leaves the 817 wide layout no need of a
    // horizontal bar.
    waitWhile([&] { return m_window->width() < 1000; }, "growing");
    expectEverythingInView();
    EXPECT_EQ(status->width(), m_window->width() - (817 - 577));
    const QPoint corner = client->mapTo(scroll->viewport(), QPoint());
    // Halving an odd remainder drops half a pixel, so one pixel either way is allowed: a viewport
    // 1920 wide puts the corner at 551 or next to it.
    EXPECT_NEAR(corner.x(), (scroll->viewport()->width() - 817) / 2, 1) << "the layout stands in the middle";
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
}

TEST_F(WindowPlaceTest, ComesBackWhereItWasAndMaximisedIfItWas)
{
    const QPoint corner = screen().topLeft() + QPoint(30, 40);
    const QRect place(corner, QSize(600, 420));
    m_window->setGeometry(place);
    // On a screen whose available area starts at 0,0 this is "geometry 30 40 600 420": the client
    // area without its frame, the same rectangle that setGeometry() took.
    const QString line = QStringLiteral("geometry %1 %2 600 420").arg(corner.x()).arg(corner.y());
    // Reopening before the place has reached the file would restore an older one, so the test
    // waits for the exact line.
    waitWhile([&] { return !readPlace("main-window").contains(line); }, "remembering the place");
    reopen();
    EXPECT_EQ(m_window->geometry(), place);

    m_window->showMaximized();
    waitWhile([&] { return !readPlace("main-window").contains(QStringLiteral("maximised")); },
              "remembering it maximised");
    EXPECT_TRUE(readPlace("main-window").contains(line))
        << "the place to come back to when it is no longer maximised";
    reopen();
    EXPECT_TRUE(m_window->isMaximized());
    expectEverythingInView();
}

TEST_F(WindowPlaceTest, ARememberedPlaceThatNoScreenShowsOrThatIsTooLargeIsFitted)
{
    const QRect first = m_window->geometry();
    const struct {
        const char* name;
        const char* text;
        // A default QSize is -1 by -1 and so not valid, which sends the case on to the comparison
        // with the first start.
        QSize size; // none: as at the first start
        bool centred;
    } cases[] = {
        {"off every screen", "geometry 40000 30000 600 400\n", {600, 400}, true},
        {"larger than any screen", "geometry 0 0 9000 7000\n", {}, false},
        {"negative width", "geometry 10 10 -5 400\n", {}, true},
        {"cut short", "geometry 10 10\n", {}, true},
        {"no place at all", "weather fine\n", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writePlace("main-window", QLatin1String(c.text));
        reopen();
        expectEverythingInView();
        // The oversized case has neither a size nor centring, so only its height is checked
        // further down. The damaged texts must give exactly the geometry of a start without a
        // file.
        if (c.size.isValid())
            EXPECT_EQ(m_window->size(), c.size);
        else if (c.centred)
            EXPECT_EQ(m_window->geometry(), first);
        if (c.centred)
            expectCentred();
        else
            EXPECT_GE(m_window->height(), screen().height() - 60) << "shrunk to its screen, no further";
    }
}

TEST_F(WindowPlaceTest, APlaceOnAnotherScreenIsKept)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "one screen";
    const QRect side = screens[1]->availableGeometry();
    const QRect place(side.topLeft() + QPoint(100, 80), QSize(700, 500));
    writePlace("main-window", QStringLiteral("geometry %1 %2 700 500\n").arg(place.x()).arg(place.y()));
    reopen();
    EXPECT_EQ(m_window->geometry(), place);
    EXPECT_EQ(m_window->screen(), screens[1]);

    // Half off the side screen's right edge and taller than it: moved on and shrunk.
    writePlace("main-window",
               QStringLiteral("geometry %1 %2 700 5000\n").arg(side.right() - 300).arg(side.top()));
    // The place starts 300 pixels left of the last column and is 700 wide, so 399 columns lie past
    // the edge. Moving it left is enough for the width, which therefore stays 700, while only the
    // height is cut.
    reopen();
    EXPECT_TRUE(side.contains(m_window->frameGeometry()));
    EXPECT_EQ(m_window->width(), 700);
}

TEST_F(WindowPlaceTest, TheChartWindowTakesThePlaceItKeptBefore)
{
    // Its place as Qt's own bytes, as the chart window wrote it before.
    ui::ChartWindow before({});
    before.setGeometry(QRect(screen().topLeft() + QPoint(50, 60), QSize(640, 380)));
    // This older form is bare base64 with no "geometry" word in front, so reading it takes a path
    // of its own beside the text lines.
    writePlace("chart-window", QString::fromLatin1(before.saveGeometry().toBase64()) + QLatin1Char('\n'));
    ui::ChartWindow after(placeFile("chart-window"));
    EXPECT_EQ(after.size(), QSize(640, 380));
    // The fixture's destructor removes only the main window's file, so this one is removed here.
    QFile::remove(placeFile("chart-window"));
}

TEST(WindowPlace, OpensWhereItWasWithinTheScreensThereAre)
{
    const QList<QRect> laptop{{0, 0, 1366, 768}};
    const QList<QRect> two{{0, 0, 1366, 768}, {1366, 0, 1920, 1080}};
    // Left, top, right, bottom: a framed window is 8 wider and 34 taller than its client area. On
    // the laptop screen that leaves 1366 - 8 = 1358 by 768 - 34 = 734 for the client.
    const QMargins frame(4, 30, 4, 4);
    // The second number is the scroll bar's extent. On the laptop 877 does not fit into 734, so
    // the width grows to 817 + 15 = 832 and the left edge becomes (1366 - 840) / 2 + 4 = 267.
    const ui::WantedSize layout{{817, 877}, 15};
    const struct {
        const char* name;
        std::optional<QRect> remembered;
        ui::WantedSize wanted;
        QList<QRect> screens;
        // The client area without its frame. The window half off its screen ends at x = 1366 - 4 -
        // 600 = 762 and y = 768 - 4 - 400 = 364, where its frame just touches the screen's edges.
        QRect expected;
    } cases[] = {
        {"first start with room: the layout's size, centred",
         std::nullopt,
         layout,
         {{0, 0, 1920, 1200}},
         {551, 174, 817, 877}},
        {"first start on a laptop: as tall as the screen, wider by the scroll bar",
         std::nullopt,
         layout,
         laptop,
         {267, 30, 832, 734}},
        {"first start on a tiny screen: both ways",
         std::nullopt,
         layout,
         {{0, 0, 640, 480}},
         {4, 30, 632, 446}},
        {"remembered and shown: kept", QRect(100, 100, 600, 400), layout, laptop, {100, 100, 600, 400}},
        {"on the second screen: kept", QRect(1500, 200, 900, 700), layout, two, {1500, 200, 900, 700}},
        {"half off its screen: moved on", QRect(1000, 500, 600, 400), layout, laptop, {762, 364, 600, 400}},
        {"taller than its screen: shrunk", QRect(1400, 50, 800, 2000), layout, two, {1400, 30, 800, 1046}},
        {"on no screen: centred on the primary",
         QRect(5000, 3000, 600, 400),
         layout,
         two,
         {383, 197, 600, 400}},
        {"on no screen and too large", QRect(-9000, 0, 3000, 3000), layout, laptop, {4, 30, 1358, 734}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::openingGeometry(c.remembered, c.wanted, frame, c.screens), c.expected);
    }
}

TEST(WindowPlace, ItsFileReadsBackAndADamagedOneIsRefused)
{
    // A negative x is valid, as a screen may stand to the left of the primary one.
    const ui::RememberedPlace place{{-1200, 40, 817, 900}, {2, 28, 2, 2}, true};
    EXPECT_EQ(ui::parsePlace(ui::placeText(place)), place);
    // The frame and the maximised state are optional and default to no margins and false; a
    // missing line end is accepted as well.
    EXPECT_EQ(ui::parsePlace(QStringLiteral("geometry 1 2 3 4")),
              (ui::RememberedPlace{{1, 2, 3, 4}, {}, false}));
    // One bad part refuses the whole text: a maximised state without a geometry, a zero width, a
    // margin or height out of range, or an unknown line after a good one.
    for (const char* damaged : {"", "maximised\n", "geometry 1 2 3\n", "geometry 1 2 0 4\n",
                                "geometry a b c d\n", "geometry 1 2 3 4\nframe 0 900 0 0\n",
                                "geometry 1 2 3 99999999\n", "geometry 1 2 3 4\nsomething else\n"}) {
        SCOPED_TRACE(damaged);
        EXPECT_EQ(ui::parsePlace(QLatin1String(damaged)), std::nullopt);
    }
}

// Writes queued while one is under way leave the newest text in the file, its
// folder made, and each kept write says so; one overtaken says nothing.
TEST(StateFileWriter, WritesTheNewestTextLastAndMakesItsFolder)
{
    const TempFolder folder;
    const QString path = QString::fromStdString(folder.file("state/deeper/place"));
    ui::StateFileWriter writer;
    writer.setPath(path);
    std::vector<std::string> heard;
    // The loop does not return to the event loop between writes, so the second and third arrive
    // while the first is under way, and the third takes the place of the second.
    for (const char* text : {"first\n", "second\n", "third\n"})
        writer.write(text, [&heard, text](bool written) {
            // The text is captured by value because the loop variable changes, while the list is
            // captured by reference and must outlive the last callback.
            if (written)
                heard.emplace_back(text);
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !writer.isWriting(); }, 30000));
    EXPECT_EQ(contentOf(folder.file("state/deeper/place")), "third\n");
    EXPECT_EQ(heard, (std::vector<std::string>{"first\n", "third\n"})) << "the second was overtaken";
}

} // namespace
} // namespace veltra
