// "View / Messages": every status message with its UTC time, newest last,
// opened from the menu or by a click on a message cut short.

#include "window_fixture.h"

#include "ui/status_line.h"

#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>

namespace veltra {
namespace {

using testing_support::q;
using MessagesWindowTest = testing_support::WindowTest;

TEST_F(MessagesWindowTest, ListsEveryMessageWithItsTimeAndOpensFromTheMenuAndFromACutMessage)
{
    accept({q(writeLog("pass.kss", 3))});
    openAndWait();
    const QString opened = text("Text4");
    ASSERT_FALSE(opened.isEmpty());

    // A click on a message that fits does nothing but put the cursor in it.
    auto* status = find<ui::StatusLine>(QStringLiteral("Text4"));
    status->showMessage(QStringLiteral("a short one"));
    QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(10, status->height() / 2));
    EXPECT_EQ(m_window->findChild<QDialog*>(QStringLiteral("MessagesWindow")), nullptr);

    // A message too long for its place: a click on it opens the list.
    const QString longText = QStringLiteral("cannot record to /a/very/long/folder/") + QString(300, QLatin1Char('x'));
    status->showMessage(longText);
    QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(10, status->height() / 2));
    auto* window = m_window->findChild<QDialog*>(QStringLiteral("MessagesWindow"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto* list = window->findChild<QPlainTextEdit*>(QStringLiteral("MessagesList"));
    const QStringList lines = list->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC  "));
    for (const QString& line : lines)
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(list->toPlainText().contains(QStringLiteral(" UTC  ") + opened)) << "the messages before it too";
    EXPECT_TRUE(lines.last().endsWith(longText)) << "newest last, whole";

    // Messages that come while it is open are added at its end; it can be copied from.
    status->showMessage(QStringLiteral("the last word"));
    EXPECT_TRUE(list->toPlainText().endsWith(QStringLiteral("  the last word")));
    list->selectAll();
    EXPECT_TRUE(list->textCursor().selectedText().contains(longText));

    // Closed, it comes back from View / Messages, clicked as a user does.
    window->close();
    QMenuBar* bar = m_window->menuBar();
    QMenu* view = m_window->findChild<QMenu*>(QStringLiteral("MnuView"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(view->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QAction* messages = m_window->findChild<QAction*>(QStringLiteral("ViewMessages"));
    QTest::mouseClick(view, Qt::LeftButton, {}, view->actionGeometry(messages).center());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(list->toPlainText().endsWith(QStringLiteral("  the last word")));
}

} // namespace
} // namespace veltra
