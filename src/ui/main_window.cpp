/*
 * Assembles the main window and ties its parts together. The constructor builds the widgets, then
 * the controllers that work on them, then the signal connections and the menus, and reads the
 * configuration last, because later stages use what earlier ones made. The controllers are handed
 * the same record store, run state and limit table, and follow each other through the connections
 * made here. Decoded data enters through one method that passes it to the live or the file side.
 * Closing, Exit and destruction all go through the same stop of the background jobs.
 */
#include "main_window.h"

#include "about_window.h"
#include "bottom_row.h"
#include "chart_widget/field_chart.h"
#include "config/config_file.h"
#include "desktop/program_icon.h"
#include "desktop/window_font.h"
#include "keys_window.h"
#include "layout_picture.h"
#include "layout_view.h"
#include "messages_window.h"
#include "panel_frame_style.h"
#include "record_panel.h"
#include "sharing.h"
#include "start_settings.h"
#include "status_line.h"
#include "widget_style.h"
#include "window_keys.h"
#include "window_layout.h"
#include "window_place.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <chrono>

namespace veltra::ui {

namespace {

const char* const kTitle = "Veltra-2 Telemetry Decoder";

// A read-only text field in the window's colours. It takes focus by click but not by Tab, so its
// text can be selected and copied without adding a stop for the keyboard.
QLineEdit* statusBox(QWidget* parent, const char* name, const TwipRect& place, const QColor& text)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(place.pixels());
    box->setReadOnly(true);
    box->setFrame(false);
    box->setFocusPolicy(Qt::ClickFocus);
    setColours(box, QColor(layout::kWindowGrey), text);
    return box;
}

} // namespace

MainWindow::MainWindow(std::unique_ptr<OpenFileDialog> dialog, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    showTitle(false);
    setWindowIcon(desktop::programIcon());
    setFont(desktop::windowFont());
    paintBackground(this, QColor(layout::kWindowGrey));
    setAcceptDrops(true);
    // exec() blocks the caller until the box is answered, while the event loop keeps running.
    m_presentMessage = [this](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QLatin1String(kTitle), text, QMessageBox::Ok, this);
        box.exec();
    };

    m_decode = new DecodeJob(*this, this);
    // The status line does not exist yet. The lambda looks m_status up when a start fails, so no
    // run may be started before the central widget is built.
    connect(m_decode, &DecodeJob::startFailed, this, [this](const QString& reason) { m_status->showMessage(reason); });
    m_sharingService = new Sharing(this);

    // The order matters: makeControllers() dereferences the widgets that buildCentralWidget()
    // creates, and the connections and menus need the controllers.
    setCentralWidget(buildCentralWidget());
    makeControllers(std::move(dialog));
    connectControllers();
    buildMenus();

    const config::StartPaths paths = findStartPaths();
    m_sharing->setOutboxPath(paths.outboxPath);
    // Without a state folder this is empty, and the window's place below then gets an empty path
    // rather than a bare "main-window", which would be a file in the working directory.
    const QString stateDir = QFile::decodeName(QByteArray::fromStdString(paths.stateDir));
    m_charts->setStateFolder(stateDir);
    // An ordinary window, which opens where it was or at the layout's size, within its screen.
    m_place = new WindowPlace(*this, stateDir.isEmpty() ? QString() : stateDir + QStringLiteral("main-window"));
    // The layout's size covers the client area alone, so the menu bar's height is added. That
    // height depends on the menus, which is why they are built before this.
    m_place->restore({layout::kClientArea.pixels().size() + QSize(0, menuBar()->sizeHint().height()),
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this)});
    m_exports->setStateFolder(stateDir);
    // Comes last because the settings can load limits and report problems: the connections that
    // carry limitsChanged and the status line must be ready by then.
    readConfigFile(paths);
}

MainWindow::~MainWindow()
{
    // The jobs are stopped while the widgets and controllers they report to still exist. The Info
    // window has no parent, so it is deleted by hand.
    stopBackgroundWork();
    delete m_info;
}

void MainWindow::makeControllers(std::unique_ptr<OpenFileDialog> dialog)
{
    // The controllers are children of the window and go with it. The live and limits controllers
    // keep references to the store and the limit table, not copies, so what one changes the other
    // sees at once.
    m_files = new FilesController(m_store, m_run, *m_decode, std::move(dialog), *m_status, *this, this);
    m_live = new LiveController(m_store, m_run, *m_decode, *m_sharingService, m_limitTable, *m_status, *this, this);
    // m_navigation is not set yet at this point. The lambda reads it when called, so the limits
    // controller must not ask for the shown record until the next statement has run.
    m_limits = new LimitsController(m_store, m_limitTable, *m_decode, *m_status, *this,
                                    [this] { return m_navigation->position(); }, this);
    m_navigation = new NavigationController(m_store, m_limitTable, *m_panel, *m_scroll, *m_counter, *this, this);
    m_charts = new ChartController(m_store, m_limitTable, *m_chart, *m_chartFrame, *m_panel, *m_status, *this, this);
    m_sharing = new SharingController(*m_sharingService, m_run, *m_status, *this, this);
    m_exports = new ExportsController(
        m_store, m_run, *m_panel, [this] { return layoutPicture(*m_view, *m_bottomRow); }, *m_screenshotButton,
        *m_status, this);
}

// What one controller does that others follow: the controllers know nothing of each other.
void MainWindow::connectControllers()
{
    // Goes through m_presentMessage at the time of the alert instead of copying it, so a presenter
    // set later is the one used.
    auto present = [this](const QString& text) { m_presentMessage(text); };
    connect(m_files, &FilesController::alert, this, present);
    connect(m_exports, &ExportsController::alert, this, present);

    connect(m_files, &FilesController::recordsCleared, m_charts, &ChartController::onRecordsCleared);
    connect(m_files, &FilesController::recordsCleared, m_navigation, &NavigationController::clear);
    connect(m_files, &FilesController::fileStarted, m_navigation, &NavigationController::blankRecord);
    connect(m_files, &FilesController::recordsReceived, m_navigation, &NavigationController::enable);
    connect(m_files, &FilesController::recordsRefreshed, this, [this] {
        m_navigation->showDecodedRecords();
        m_charts->selectField(kDefaultChartField);
    });
    connect(m_live, &LiveController::recordsArrived, this, [this](bool first, std::size_t firstNew) {
        // Navigation goes first: noticeNewlyRed() asks which record is shown to decide whether the
        // user has seen the red one. The other way round, a record about to come on screen would
        // be marked unseen.
        m_navigation->followNewRecords(first);
        if (first)
            m_charts->selectField(kDefaultChartField); // a new run, as Open begins one
        else
            m_charts->onRecordsAppended();
        m_limits->noticeNewlyRed(firstNew);
    });

    // The record on screen has two followers: the chart marks it, and the limits controller may
    // take the red mark off the title.
    connect(m_navigation, &NavigationController::recordShown, m_charts, &ChartController::markRecord);
    connect(m_navigation, &NavigationController::recordShown, m_limits, &LimitsController::onRecordShown);
    connect(m_charts, &ChartController::recordClicked, m_navigation, &NavigationController::showClickedRecord);
    // The view, the tab headers and the chart follow new limits at once.
    connect(m_limits, &LimitsController::limitsChanged, m_navigation, &NavigationController::showCurrentRecord);
    connect(m_limits, &LimitsController::limitsChanged, m_charts, &ChartController::onLimitsChanged);
    // The limits controller finds a record number for F8 but does not move the view itself;
    // navigation goes there.
    connect(m_limits, &LimitsController::recordWanted, m_navigation, &NavigationController::goTo);
    connect(m_limits, &LimitsController::unseenRedChanged, this, &MainWindow::showTitle);
}

void MainWindow::buildMenus()
{
    // Items appear in the order of these calls, so a controller's group stands where its
    // addMenuItems() is called. Object names are independent of the captions, and where an item
    // has a shortcut here, the same name looks it up in windowKey().
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    m_files->addMenuItems(file);
    m_live->addMenuItems(file);
    file->addSeparator();
    m_sharing->addMenuItems(file);
    file->addSeparator();
    // Exit stops the jobs before it ends the event loop, under the same deadline as closing the
    // window.
    QAction* exit = file->addAction(QStringLiteral("Exit"), this, [this] {
        stopBackgroundWork();
        QCoreApplication::quit();
    });
    exit->setObjectName(QStringLiteral("MenuFileExit"));
    exit->setShortcut(windowKey("MenuFileExit"));

    QMenu* tlm = menuBar()->addMenu(QStringLiteral("TLM File"));
    tlm->setObjectName(QStringLiteral("MnuSettings"));
    m_exports->addMenuItems(tlm);

    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("MnuView"));
    m_navigation->addMenuItems(view);
    view->addSeparator();
    m_limits->addMenuItems(view);
    view->addAction(QStringLiteral("Messages"), this, &MainWindow::showMessages)
        ->setObjectName(QStringLiteral("ViewMessages"));
    m_charts->addMenuItems(view);
    view->addSeparator();
    QAction* keys = view->addAction(QStringLiteral("Keys"), this, [this] { KeysWindow::showFor(this); });
    keys->setObjectName(QStringLiteral("ViewKeys"));
    keys->setShortcut(windowKey("ViewKeys"));

    QAction* info = menuBar()->addAction(QStringLiteral("Info"), this, &MainWindow::showInfo);
    info->setObjectName(QStringLiteral("MnuInfo"));
}

// The bottom row stays in view under the layout, however the window is sized.
QWidget* MainWindow::buildCentralWidget()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainArea"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_view = new LayoutView(buildClientArea(), central);
    // The view has the stretch of 1 and the bottom row none, so extra height goes to the view.
    column->addWidget(m_view, 1);
    column->addWidget(buildBottomRow(central));
    return central;
}

QWidget* MainWindow::buildClientArea()
{
    using namespace layout;
    auto* client = new QWidget(this); // parented now, so that its parts take the window's font
    client->setObjectName(QStringLiteral("ClientArea"));
    // Fixed at the layout's size, but only down to where the bottom row starts, since that row is
    // a widget of its own below the view.
    client->setFixedSize(kClientArea.pixels().width(), kBottomRow.pixels().top());

    m_panel = new RecordPanel(client);

    m_chartFrame = new QGroupBox(client);
    m_chartFrame->setObjectName(QStringLiteral("Frame1"));
    m_chartFrame->setGeometry(kChartFrame.pixels());
    m_chartFrame->setFont(sizedFont(font(), 9.75, true));
    // QWidget::setStyle() does not take ownership, so the style becomes a child of the window;
    // otherwise nothing would delete it.
    auto* frameStyle = new PanelFrameStyle;
    frameStyle->setParent(this);
    m_chartFrame->setStyle(frameStyle);
    m_chart = new chart::FieldChart(m_chartFrame);
    m_chart->setObjectName(QStringLiteral("MSChart1"));
    m_chart->setGeometry(kChart.pixels());
    // A child widget takes its parent's font, so without this the chart would inherit the 9.75
    // point font given to the frame above.
    m_chart->setFont(sizedFont(font(), font().pointSizeF(), false));
    return client;
}

BottomRow* MainWindow::buildBottomRow(QWidget* parent)
{
    using namespace layout;
    m_bottomRow = new BottomRow(parent);
    QWidget* row = m_bottomRow;

    m_screenshotButton = new QPushButton(QStringLiteral("S"), row);
    m_screenshotButton->setObjectName(QStringLiteral("Command1"));

    m_status = new StatusLine(row);
    m_status->setObjectName(QStringLiteral("Text4"));
    // The status line and the View menu both open the messages through showMessages(), so they
    // share one window.
    connect(m_status, &StatusLine::historyRequested, this, &MainWindow::showMessages);
    setColours(m_status, QColor(kWindowGrey), QColor(kGreyText));
    m_counter = statusBox(row, "Text2", kCounter, palette().color(QPalette::WindowText));
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_scroll = new QScrollBar(Qt::Horizontal, row);
    m_scroll->setObjectName(QStringLiteral("HScroll1"));
    // Records count from 1, so the bar starts with the single position 1. It is disabled below, as
    // there is nothing to move through before records arrive.
    m_scroll->setRange(1, 1);
    m_scroll->setValue(1);
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(1);
    m_scroll->setTracking(false); // react to completed moves, not to the thumb while dragged
    m_scroll->setEnabled(false);
    m_bottomRow->setParts(m_screenshotButton, m_status, m_counter, m_scroll);
    return m_bottomRow;
}

void MainWindow::readConfigFile(const config::StartPaths& paths)
{
    const StartSettings start = readStartSettings(paths);
    // The settings go first. A default limits file given here takes the place of one the settings
    // loaded, since both set the same path in the limits controller. The start's own problem is
    // said last, so that a message from reading the limits does not cover it.
    applySettings(start.settings);
    if (!start.defaultLimits.isEmpty())
        m_limits->loadDefaultLimits(start.defaultLimits);
    if (!start.problem.isEmpty())
        m_status->showMessage(start.problem);
}

void MainWindow::applySettings(const config::ConfigSettings& settings)
{
    m_exports->applySettings(settings);
    m_live->applySettings(settings);
    m_files->applySettings(settings);
    m_sharing->applySettings(settings);
    m_limits->applySettings(settings);
}

// Exit and close ask every job to stop first, then wait for them all at once,
// half a second at most in all: a blocked decode, a long or blocked CSV file
// (dropped, the old one kept), a screenshot's conversion. A live run hands
// over its last records first, and its recording is complete.
void MainWindow::stopBackgroundWork()
{
    m_decode->requestStop();
    m_exports->requestStop();
    m_charts->requestStop();
    m_limits->requestStop();
    m_sharingService->requestStop();
    // One point in time for all jobs, not a fresh wait for each: out of half a second, a decode
    // that takes 300 ms leaves 200 ms for the other four together. Taking it after the requests
    // means that the jobs are already winding down when the waiting starts.
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    m_decode->cancel(deadline);
    m_exports->stop(deadline);
    m_charts->stop(deadline);
    m_limits->stop(deadline);
    m_sharingService->stop(deadline);
    // The Info window has no parent, so it would stay open after the main window has gone.
    if (m_info)
        m_info->close();
}

void MainWindow::showInfo()
{
    // A window still open is brought forward rather than made twice. A new one is a top-level
    // window of its own that is deleted when closed.
    if (!m_info) {
        m_info = new AboutWindow;
        m_info->setAttribute(Qt::WA_DeleteOnClose);
        // Subtracting one middle from the other gives the top left corner: on a free area of 1920
        // by 1040 at the origin, a window of 400 by 300 goes to 760, 370.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            m_info->move(screen->availableGeometry().center() - m_info->rect().center());
    }
    m_info->show();
    m_info->raise();
    m_info->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    stopBackgroundWork();
    // The program ends with its main window, not with its last one: the chart
    // window and the messages go too. Hidden, not closed: closing would write
    // the chart window's place, and exit never waits on the file system.
    m_charts->hideWindow();
    // This window is made on first request, so there may be none to hide.
    if (m_messages)
        m_messages->hide();
    event->accept();
}

void MainWindow::changeEvent(QEvent* event)
{
    // The base class handles the event first. ActivationChange comes when the window gains
    // activation and when it loses it; onWindowActivated() tells the two apart itself.
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        m_limits->onWindowActivated();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // These events arrive because the constructor turned on setAcceptDrops(); what becomes of them
    // is left to the files controller.
    m_files->dragEnter(event);
}

void MainWindow::dropEvent(QDropEvent* event)
{
    m_files->drop(event);
}

void MainWindow::receiveDecodedFile(DecodedFile file)
{
    // Files and live feeds come from the same job, and this flag tells them apart. The data is
    // moved on, so it must not be read here after either call.
    if (file.live)
        m_live->receiveLiveRecords(std::move(file));
    else
        m_files->receiveDecodedFile(std::move(file));
}

QString MainWindow::currentFile() const
{
    // The run state holds the name as bytes, which are turned back into text the way Qt decodes
    // file names.
    return QFile::decodeName(m_run.log());
}

void MainWindow::showMessages()
{
    // Made on first use, then kept. It is filled from the history before messageShown is
    // connected, so earlier messages come first and later ones are added once. Connecting outside
    // this block would add each new message as many times as the window had been asked for.
    if (!m_messages) {
        m_messages = new MessagesWindow(this);
        for (const StatusLine::Message& message : m_status->history())
            m_messages->append(message.utc, message.text);
        connect(m_status, &StatusLine::messageShown, m_messages, &MessagesWindow::append);
    }
    m_messages->show();
    m_messages->raise();
    m_messages->activateWindow();
}

void MainWindow::showTitle(bool unseenRed)
{
    // Called with false by the constructor and from then on by unseenRedChanged. The title is
    // built anew each time, so the mark does not pile up when the signal repeats the same value,
    // as it can when a run starts with nothing unseen.
    const QString title = QLatin1String(kTitle) + QStringLiteral("  (QX7ZT)");
    setWindowTitle(unseenRed ? QStringLiteral("[red] ") + title : title);
}

} // namespace veltra::ui
