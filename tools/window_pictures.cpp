// Makes the README's pictures of the window from the real window classes:
// the main window on a record out of limits with two fields charted, and the
// chart window of three fields on the time axis. scripts/screenshots.sh runs
// it on the offscreen platform with fixed fonts, so that the pictures come out
// the same each time.

#include "decoder/field_panels.h"
#include "decoder/field_table.h"
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QTabWidget>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace {

using veltra::fieldIndex;
using veltra::ui::MainWindow;

constexpr std::size_t kRedRecord = 98; // -Z Temp 0 is red on it in the sample
constexpr int kChartWidth = 900;
constexpr int kChartHeight = 520;

bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Paint events and deferred layouts come after the work they follow.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

bool save(QWidget* widget, const QString& path)
{
    if (widget->grab().save(path, "PNG"))
        return true;
    std::fprintf(stderr, "veltra-window-pictures: cannot write %s\n", qPrintable(path));
    return false;
}

/// The tab that holds field @p index, as a user turns to it before reading it.
void showTabOf(const MainWindow& window, std::size_t index)
{
    if (auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("SSTab1")))
        tabs->setCurrentIndex(static_cast<int>(veltra::panels::kFieldTab[index]));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fputs("usage: veltra-window-pictures LIMITS LOG OUT-FOLDER\n", stderr);
        return 2;
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("veltra-decoder"));
    const QString out = QString::fromLocal8Bit(argv[3]);

    MainWindow window;
    window.show();
    window.loadLimits(QString::fromLocal8Bit(argv[1]));
    window.openFiles(QStringList{QString::fromLocal8Bit(argv[2])});
    if (!waitUntil([&] { return !window.isDecoding() && !window.isJudgingLimits(); })) {
        std::fputs("veltra-window-pictures: the log was not decoded and judged in time\n", stderr);
        return 1;
    }

    constexpr std::size_t minusZ = fieldIndex("-Z Temp 0");
    window.selectField(minusZ);
    window.toggleChartField(fieldIndex("+Z Temp 0"));
    // Where a user drags the scroll bar to: the counter and the chart's mark follow it.
    if (auto* scroll = window.findChild<QScrollBar*>(QStringLiteral("HScroll1")))
        scroll->setValue(kRedRecord);
    showTabOf(window, minusZ);
    waitUntil([] { return true; });
    if (!save(&window, out + QStringLiteral("/window.png")))
        return 1;

    window.toggleChartField(fieldIndex("Bus VBatt Voltage"));
    auto* chartWindowAction = window.findChild<QAction*>(QStringLiteral("ViewChartWindow"));
    if (!chartWindowAction) {
        std::fputs("veltra-window-pictures: the window has no Chart Window item\n", stderr);
        return 1;
    }
    chartWindowAction->trigger();
    QWidget* chartWindow = nullptr;
    waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("ChartWindow") && top->isVisible())
                chartWindow = top;
        return chartWindow != nullptr;
    });
    if (!chartWindow) {
        std::fputs("veltra-window-pictures: the chart window did not open\n", stderr);
        return 1;
    }
    chartWindow->resize(kChartWidth, kChartHeight);
    waitUntil([] { return true; });
    return save(chartWindow, out + QStringLiteral("/chart-window.png")) ? 0 : 1;
}
