/*
 * Brings log files from the menu, a drop, the recent recordings or a caller's list into one
 * decoding run at a time. These ways in meet in startFiles(), which sets the run state and starts
 * the job; the job's signals then drive the status line, the cursor and the menu items. Decoded
 * files come in through receiveDecodedFile(), which spaces out the view refreshes and leaves a
 * held-back one to the end of the run. addMenuItems() must come before the first run, as the
 * started and finished handlers use its actions unchecked.
 */
#include "files_controller.h"

#include "live/pass_recorder.h"
#include "open_command.h"
#include "status_line.h"
#include "summary_text.h"
#include "window_keys.h"

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <tuple>

namespace veltra::ui {

namespace {

// A thousand small files must not mean a thousand reloads of a growing chart.
constexpr qint64 kMinRefreshInterval = 100; // ms

bool isLogFile(const QUrl& url)
{
    return url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".kss"), Qt::CaseInsensitive);
}

} // namespace

FilesController::FilesController(RecordSnapshot& records, RunState& run, DecodeJob& decode,
                                 std::unique_ptr<OpenFileDialog> dialog, StatusLine& status, QWidget& window,
                                 QObject* parent)
    : QObject(parent), m_records(records), m_run(run), m_decode(decode), m_status(status), m_window(window)
{
    m_open = new OpenCommand(dialog ? std::move(dialog) : std::make_unique<SystemOpenFileDialog>(), &m_window);
    connect(m_open, &OpenCommand::namesTooLong, this,
            [this] { emit alert(QStringLiteral("Es wurden zu viele Dateien ausgewählt!")); });
    connect(&m_decode, &DecodeJob::started, this, &FilesController::onDecodeStarted);
    connect(&m_decode, &DecodeJob::fileStarted, this, &FilesController::onFileStarted);
    connect(&m_decode, &DecodeJob::fileProgress, this, [this](const QByteArray& path, int percent) {
        m_status.showMessage(QStringLiteral("%1  (%2 %)").arg(QFile::decodeName(path)).arg(percent));
    });
    connect(&m_decode, &DecodeJob::finished, this, &FilesController::onDecodeFinished);
}

void FilesController::addMenuItems(QMenu* menu)
{
    m_openAction = menu->addAction(QStringLiteral("Open"), this, &FilesController::runOpenCommand);
    m_openAction->setObjectName(QStringLiteral("MenuFileOpen"));
    m_openAction->setShortcut(windowKey("MenuFileOpen"));
    m_recentMenu = menu->addMenu(QStringLiteral("Open Recent Passes"));
    m_recentMenu->setObjectName(QStringLiteral("MenuFileRecent"));
    for (const auto& [caption, days, name] : {std::tuple{"Last Day", 1, "MenuFileRecentDay"},
                                             std::tuple{"Last 7 Days", 7, "MenuFileRecentWeek"},
                                             std::tuple{"Last 30 Days", 30, "MenuFileRecentMonth"}})
        m_recentMenu->addAction(QLatin1String(caption), this, [this, days = days] { openRecentPasses(days); })
            ->setObjectName(QLatin1String(name));
}

void FilesController::applySettings(const config::ConfigSettings& settings)
{
    m_recordDir = settings.recordDir;
}

void FilesController::dragEnter(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::any_of(urls.begin(), urls.end(), isLogFile))
        event->acceptProposedAction();
}

void FilesController::drop(QDropEvent* event)
{
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (isLogFile(url))
            files << url.toLocalFile();
    // A drop during a run is left unaccepted; in a mixed drop, files of other kinds are passed
    // over.
    if (files.isEmpty() || m_decode.isRunning())
        return;
    event->acceptProposedAction();
    openFiles(files);
}

void FilesController::startFiles(const QList<QByteArray>& files)
{
    // Checked again although the callers have checked: the open dialog runs its own event loop, so
    // a run could have begun while the user was choosing.
    if (m_decode.isRunning())
        return;
    // The new run state goes in before start(), because onDecodeStarted() reads it to decide
    // whether to clear the records; the copy lets a start that fails be undone.
    const RunState before = m_run;
    m_run = RunState::ofFiles(files);
    m_decode.start(files);
    if (!m_decode.isRunning())
        m_run = before; // no run began: the records on screen are still the last run's
}

void FilesController::runOpenCommand()
{
    if (m_decode.isRunning())
        return;
    // Cancel decodes the previous selection again; after a pass that would
    // throw the pass away for an older file.
    const auto cancel = m_run.isLive() ? OpenCommand::Cancel::KeepsTheRecords : OpenCommand::Cancel::OpensTheSelectionAgain;
    if (const std::optional<QList<QByteArray>> files = m_open->choose(cancel))
        startFiles(*files);
}

void FilesController::openRecentPasses(int days)
{
    if (m_decode.isRunning())
        return;
    // Counts back in hours from now, not in calendar days: 7 days are 168 hours, so at noon on a
    // Monday the limit is noon on the Monday before.
    const std::vector<std::string> recordings =
        recordingsSince(m_recordDir, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * days));
    if (recordings.empty()) {
        const QString folder = QFile::decodeName(QByteArray::fromStdString(m_recordDir.empty() ? "./" : m_recordDir));
        m_status.showMessage(days == 1 ? QStringLiteral("no recording of the last day in %1").arg(folder)
                                       : QStringLiteral("no recording of the last %1 days in %2").arg(days).arg(folder));
        return;
    }
    QList<QByteArray> paths;
    for (const std::string& recording : recordings)
        paths << QByteArray::fromStdString(recording);
    openFiles(paths);
}

void FilesController::openFiles(const QStringList& files)
{
    QList<QByteArray> paths;
    for (const QString& file : files)
        paths << QFile::encodeName(file);
    openFiles(paths);
}

void FilesController::openFiles(const QList<QByteArray>& paths)
{
    if (m_decode.isRunning() || paths.isEmpty())
        return;
    // The selection is stored in the open command too, so that a later Cancel there repeats these
    // files and not an older choice.
    m_open->setSelection(paths);
    startFiles(paths);
}

void FilesController::onDecodeStarted()
{
    m_openAction->setEnabled(false);
    m_recentMenu->setEnabled(false);
    m_refreshPending = false;
    // An invalid timer lets the first file of the run refresh the views at once, however short the
    // time since the last run.
    m_lastRefresh.invalidate();
    // A station may connect long before its TNC hears anything: a live run's
    // first record replaces the records on screen, not its start.
    if (!m_run.isLive())
        clearRecords();
}

void FilesController::clearRecords()
{
    m_records = RecordSnapshot();
    // From here on the old records are gone: neither the view, the counter nor
    // the chart may name them.
    emit recordsCleared();
}

void FilesController::onFileStarted(const QByteArray& path)
{
    m_status.showMessage(QFile::decodeName(path));
    // An empty path only blanks the status line: there is no file to announce, so the signal and
    // the busy cursor are left out.
    if (path.isEmpty())
        return;
    emit fileStarted();
    m_window.setCursor(Qt::BusyCursor);
}

void FilesController::receiveDecodedFile(DecodedFile file)
{
    m_records = std::move(file.records);
    emit recordsReceived();
    m_window.unsetCursor();
    const QString text = summaryText(QFile::decodeName(file.path), file.summary);
    m_status.showMessage(text);
    // The reports are named after the file read last, never after one that could not be.
    if (file.summary.readFailed)
        m_run.fileNotRead(text);
    else
        m_run.fileRead(file.path, text);
    // If files arrive 40 and 120 ms after a refresh, the first only sets the pending flag and the
    // second refreshes for both.
    if (!m_lastRefresh.isValid() || m_lastRefresh.elapsed() >= kMinRefreshInterval)
        refreshAfterFile();
    else
        m_refreshPending = true;
}

void FilesController::onDecodeFinished()
{
    m_openAction->setEnabled(true);
    m_recentMenu->setEnabled(true);
    if (m_run.isLive())
        return;
    // Shows the files that arrived within 100 ms of the last refresh, as no later file of this run
    // will do it.
    if (m_refreshPending)
        refreshAfterFile();
    // Every file that could not be read stays named, with its reason, until the next Open.
    if (!m_run.filesNotRead().isEmpty()) {
        QStringList parts = m_run.filesNotRead();
        if (!m_run.lastSummary().isEmpty())
            parts.prepend(m_run.lastSummary());
        m_status.showMessage(parts.join(QStringLiteral("; ")), parts.join(QLatin1Char('\n')));
    }
    // receiveDecodedFile() does this for each file; here it covers a run that ended after a file
    // began but before its result came in.
    m_window.unsetCursor();
}

void FilesController::refreshAfterFile()
{
    m_refreshPending = false;
    emit recordsRefreshed();
    // Timed from the end of the refresh, so that slow listeners do not use up the interval and
    // make the next file refresh at once.
    m_lastRefresh.start();
}

} // namespace veltra::ui
