#include "main_window.h"

#include "export/locale_text.h"
#include "field_chart.h"
#include "field_layout.h"
#include "open_command.h"
#include "panel_frame_style.h"
#include "settings/about_window.h"
#include "settings/config_file.h"
#include "settings/program_icon.h"
#include "settings/window_font.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThreadPool>

#include <array>
#include <unistd.h>

namespace veltra::ui {

namespace {

const QColor kBackground(240, 240, 240);
const QColor kGreyText(128, 128, 128);
constexpr int kClientWidth = 12255;
constexpr int kClientHeight = 12780;
const char* const kTitle = "Veltra-2 Telemetry Decoder";

// Every property set explicitly, so that nothing is inherited from a bold parent.
QFont sizedFont(const QFont& base, qreal points, bool bold)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QRect twipRect(int left, int top, int width, int height)
{
    return {px(left), px(top), px(width), px(height)};
}

void paintBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setColours(QWidget* widget, const QColor& base, const QColor& text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
}

QLineEdit* statusBox(QWidget* parent, const char* name, const QRect& geometry, const QColor& text)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setReadOnly(true);
    box->setFrame(false);
    box->setFocusPolicy(Qt::ClickFocus);
    setColours(box, kBackground, text);
    return box;
}

} // namespace

MainWindow::MainWindow(std::unique_ptr<OpenFileDialog> dialog, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Veltra-2 Telemetry Decoder  (QX7ZT)"));
    setWindowIcon(settings::programIcon());
    setFont(settings::windowFont());
    paintBackground(this, kBackground);
    setAcceptDrops(true);
    m_presentMessage = [this](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QLatin1String(kTitle), text, QMessageBox::Ok, this);
        box.exec();
    };

    m_shotConversions = new QThreadPool(this);
    m_shotConversions->setMaxThreadCount(1);
    m_open = new OpenCommand(dialog ? std::move(dialog) : std::make_unique<SystemOpenFileDialog>(), this);
    connect(m_open, &OpenCommand::namesTooLong, this,
            [this] { m_presentMessage(QStringLiteral("Es wurden zu viele Dateien ausgewählt!")); });
    connect(m_open, &OpenCommand::selectionStarted, this, &MainWindow::onSelectionStarted);
    connect(m_open, &OpenCommand::fileStarted, this, &MainWindow::onFileStarted);
    connect(m_open, &OpenCommand::fileProgress, this, &MainWindow::onFileProgress);
    connect(m_open, &OpenCommand::fileFinished, this, &MainWindow::onFileFinished);
    connect(m_open, &OpenCommand::selectionFinished, this, &MainWindow::onSelectionFinished);

    buildMenus();
    setCentralWidget(buildClientArea());
    // Fixed border: the window is exactly the client area and the menu bar.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(px(kClientWidth), px(kClientHeight) + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Start-up.
    setFieldLabels();
    const QString programFolder = QCoreApplication::applicationDirPath();
    auto native = [](const QString& path) { return QFile::encodeName(path).toStdString(); };
    const settings::StartPaths paths = settings::startPaths({
        native(programFolder),
        ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0,
        QFileInfo::exists(programFolder + QStringLiteral("/conf.ini")),
        native(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)),
        native(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)),
    });
    m_imageDir = QFile::decodeName(QByteArray::fromStdString(paths.imageDir));
    m_configPath = QFile::decodeName(QByteArray::fromStdString(paths.configPath));
    readConfigFile();
    m_decimalSeparator = decimalSeparator(QLocale::system());
}

MainWindow::~MainWindow()
{
    stopCsvWriter();
    m_open->stop();
    delete m_info;
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    m_openAction = file->addAction(QStringLiteral("Open"), this, [this] { m_open->run(); });
    m_openAction->setObjectName(QStringLiteral("MenuFileOpen"));
    QAction* exit = file->addAction(QStringLiteral("Exit"), this, &MainWindow::exitProgram);
    exit->setObjectName(QStringLiteral("MenuFileExit"));

    QMenu* tlm = menuBar()->addMenu(QStringLiteral("TLM File"));
    tlm->setObjectName(QStringLiteral("MnuSettings"));
    tlm->addAction(QStringLiteral("Write CSV File"), this, &MainWindow::writeCsvFile)
        ->setObjectName(QStringLiteral("WriteCSVFile"));
    tlm->addAction(QStringLiteral("Write TLM File"), this, &MainWindow::writeTlmFile)
        ->setObjectName(QStringLiteral("WriteTLMFile"));

    QAction* info = menuBar()->addAction(QStringLiteral("Info"), this, &MainWindow::showInfo);
    info->setObjectName(QStringLiteral("MnuInfo"));
}

QWidget* MainWindow::buildClientArea()
{
    auto* client = new QWidget;
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(px(kClientWidth), px(kClientHeight));

    auto* line = new QFrame(client);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, px(120), px(13560), 2);

    m_tabs = new QTabWidget(client);
    m_tabs->setObjectName(QStringLiteral("SSTab1"));
    m_tabs->setGeometry(twipRect(120, 240, 12045, 6615));
    std::array<QWidget*, 3> pages{};
    for (std::size_t tab = 0; tab < pages.size(); ++tab) {
        pages[tab] = new QWidget;
        pages[tab]->setObjectName(QStringLiteral("SSTab1_page%1").arg(tab));
        paintBackground(pages[tab], kBackground);
        m_tabs->addTab(pages[tab], QLatin1String(kTabCaptions[tab]));
    }
    // Panel positions count from the tab control's top; pages begin below the tab strip.
    const int pageTop = m_tabs->tabBar()->sizeHint().height() + 1;

    const QFont panelFont = sizedFont(font(), font().pointSizeF(), true);
    auto* panelStyle = new PanelFrameStyle;
    panelStyle->setParent(this);
    std::array<QGroupBox*, PanelCount> panels{};
    for (std::size_t i = 0; i < kPanels.size(); ++i) {
        const PanelSpec& place = kPanels[i];
        auto* panel = new QGroupBox(QLatin1String(place.caption), pages[static_cast<std::size_t>(place.tab)]);
        panel->setObjectName(QLatin1String(place.objectName));
        panel->setGeometry(twipRect(place.left, place.top, place.width, place.height).translated(0, -pageTop));
        panel->setFont(panelFont);
        panel->setStyle(panelStyle);
        if (place.greyCaption)
            setColours(panel, kBackground, kGreyText);
        panels[i] = panel;
    }
    buildFieldRows(panels);

    m_rtcLabel = new QLabel(panels[Fcpu]);
    m_rtcLabel->setObjectName(QStringLiteral("Label1"));
    m_rtcLabel->setGeometry(twipRect(7800, 2520, 3735, 255));
    m_rtcLabel->setFont(sizedFont(font(), 12, true));
    setColours(m_rtcLabel, kBackground, QColor(0, 0, 255));

    m_chartFrame = new QGroupBox(client);
    m_chartFrame->setObjectName(QStringLiteral("Frame1"));
    m_chartFrame->setGeometry(twipRect(120, 6960, 12015, 5295));
    m_chartFrame->setFont(sizedFont(font(), 9.75, true));
    m_chartFrame->setStyle(panelStyle);
    m_chart = new FieldChart(m_chartFrame);
    m_chart->setObjectName(QStringLiteral("MSChart1"));
    m_chart->setGeometry(twipRect(120, 240, 11775, 4935));
    m_chart->setFont(sizedFont(font(), font().pointSizeF(), false));
    m_chart->setToolTip(QStringLiteral("graphical value"));
    connect(m_chart, &FieldChart::recordClicked, this, [this](std::size_t number) {
        if (m_scroll->isEnabled())
            m_scroll->setValue(static_cast<int>(number));
    });

    m_screenshotButton = new QPushButton(QStringLiteral("S"), client);
    m_screenshotButton->setObjectName(QStringLiteral("Command1"));
    m_screenshotButton->setGeometry(twipRect(120, 12360, 495, 315));
    connect(m_screenshotButton, &QPushButton::clicked, this, &MainWindow::takeScreenshot);

    m_status = statusBox(client, "Text4", twipRect(720, 12360, 8655, 285), kGreyText);
    m_counter = statusBox(client, "Text2", twipRect(9360, 12360, kCounterWidth, 285), palette().color(QPalette::WindowText));
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_scroll = new QScrollBar(Qt::Horizontal, client);
    m_scroll->setObjectName(QStringLiteral("HScroll1"));
    m_scroll->setGeometry(twipRect(10800, 12360, 1335, 375));
    m_scroll->setRange(1, 1);
    m_scroll->setValue(1);
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(1);
    m_scroll->setTracking(false); // react to completed moves, not to the thumb while dragged
    m_scroll->setEnabled(false);
    connect(m_scroll, &QScrollBar::valueChanged, this, &MainWindow::onRecordScrolled);
    return client;
}

void MainWindow::buildFieldRows(const std::array<QGroupBox*, 5>& panels)
{
    const QFont rowFont = sizedFont(font(), font().pointSizeF(), false);
    for (const RowSpec& row : kRows) {
        QGroupBox* panel = panels[row.panel];
        for (std::size_t column = 0; column < row.fields.size(); ++column) {
            const int field = row.fields[column];
            if (field == kNone)
                continue;
            const int left = kColumnLeft[column];
            FieldRow& controls = m_rows[static_cast<std::size_t>(field)];

            controls.option = new QRadioButton(panel);
            controls.option->setObjectName(QStringLiteral("Option1_%1").arg(field));
            controls.option->setGeometry(twipRect(left, row.top, field == 0 ? 1575 : 2055, 255));
            controls.option->setFont(rowFont);
            controls.option->setAutoExclusive(false); // one group across all panels, kept by selectField
            setColours(controls.option, kBackground, palette().color(QPalette::WindowText));
            connect(controls.option, &QRadioButton::clicked, this, [this, field](bool checked) {
                if (!checked)
                    m_rows[static_cast<std::size_t>(field)].option->setChecked(true);
                selectField(static_cast<std::size_t>(field));
            });

            controls.value = new QLineEdit(panel);
            controls.value->setObjectName(QStringLiteral("Text1_%1").arg(field));
            controls.value->setGeometry(twipRect(left + kValueOffset, row.top, 735, 285));
            controls.value->setFont(rowFont);
            controls.value->setReadOnly(true);
            controls.value->setTextMargins(0, 0, 0, 0);
            setColours(controls.value, QColor(kValueBoxColour), Qt::black);

            controls.unit = new QLabel(panel);
            controls.unit->setObjectName(QStringLiteral("Label2_%1").arg(field));
            controls.unit->setGeometry(twipRect(left + kUnitOffset, row.top, 735, 255));
            controls.unit->setFont(rowFont);
            setColours(controls.unit, kBackground, palette().color(QPalette::WindowText));
        }
    }
    m_rows[kDefaultChartField].option->setChecked(true);
}

void MainWindow::setFieldLabels()
{
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        const FieldDescriptor& field = fieldDescriptor(i);
        m_rows[i].option->setText(QString::fromUtf8(field.caption.data(), static_cast<qsizetype>(field.caption.size())));
        m_rows[i].unit->setText(QString::fromUtf8(field.unit.data(), static_cast<qsizetype>(field.unit.size())));
    }
}

void MainWindow::readConfigFile()
{
    settings::ConfigSettings config{QFile::encodeName(m_imageDir).toStdString(), true};
    std::string problem;
    applySettings(settings::readConfigFile(QFile::encodeName(m_configPath).toStdString(), config, &problem));
    if (!problem.empty())
        m_status->setText(QFile::decodeName(QByteArray::fromStdString(problem)));
}

void MainWindow::applySettings(const settings::ConfigSettings& settings)
{
    m_imageDir = QFile::decodeName(QByteArray::fromStdString(settings.imageDir));
    m_screenshotButton->setVisible(settings.screenshotButtonVisible);
}

void MainWindow::openFiles(const QStringList& files)
{
    QList<QByteArray> paths;
    for (const QString& file : files)
        paths << QFile::encodeName(file);
    openFiles(paths);
}

void MainWindow::openFiles(const QList<QByteArray>& paths)
{
    m_open->openSelection(paths);
}

bool MainWindow::isDecoding() const
{
    return m_open->isDecoding();
}

void MainWindow::exitProgram()
{
    stopCsvWriter();
    m_open->stop();
    if (m_info)
        m_info->close();
    QCoreApplication::quit();
}

void MainWindow::showInfo()
{
    if (!m_info) {
        m_info = new settings::AboutWindow;
        m_info->setAttribute(Qt::WA_DeleteOnClose);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            m_info->move(screen->availableGeometry().center() - m_info->rect().center());
    }
    m_info->show();
    m_info->raise();
    m_info->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    stopCsvWriter();
    m_open->stop();
    if (m_info)
        m_info->close();
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".kss"), Qt::CaseInsensitive)) {
            event->acceptProposedAction();
            return;
        }
    }
}

void MainWindow::dropEvent(QDropEvent* event)
{
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".kss"), Qt::CaseInsensitive))
            files << url.toLocalFile();
    if (files.isEmpty() || isDecoding())
        return;
    event->acceptProposedAction();
    openFiles(files);
}

} // namespace veltra::ui
