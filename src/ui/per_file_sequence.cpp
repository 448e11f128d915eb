// What the window does while the Open command decodes: per file, the status
// line, the busy pointer and the refresh of view, counter and chart.

#include "main_window.h"

#include "decoder/log_file_reader.h"
#include "field_chart.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>

#include <climits>

namespace veltra::ui {

namespace {

// A thousand small files must not mean a thousand reloads of a growing chart.
constexpr qint64 kMinRefreshInterval = 100; // ms

QString summaryText(const QString& file, const FileSummary& summary)
{
    if (summary.readFailed)
        return file + QStringLiteral(": ") + QString::fromStdString(summary.warnings.front().detail);
    if (summary.outOfMemory)
        return QFile::decodeName(QByteArray::fromStdString(summary.warnings.front().detail));
    QString text = file + QStringLiteral(": %1 records").arg(summary.records);
    if (summary.skippedShort > 0)
        text += QStringLiteral(", %1 frames skipped as too short").arg(summary.skippedShort);
    if (summary.droppedMalformed > 0)
        text += QStringLiteral(", %1 malformed frames dropped").arg(summary.droppedMalformed);
    if (summary.cutOff > 0)
        text += QStringLiteral(", last frame cut off");
    if (summary.bytesRead != summary.sizeAtOpen)
        text += summary.bytesRead > summary.sizeAtOpen ? QStringLiteral(", the file grew while it was read")
                                                       : QStringLiteral(", the file shrank while it was read");
    return text;
}

} // namespace

void MainWindow::onSelectionStarted()
{
    m_store.clear();
    // From here on the old records are gone: the chart must not name them.
    m_chart->fill(&m_store, m_chart->field());
    m_openAction->setEnabled(false);
    m_refreshPending = false;
    m_lastRefresh.invalidate();
    m_lastSummary.clear();
    m_filesNotRead.clear();
}

void MainWindow::onFileStarted(const QByteArray& path)
{
    m_status->setText(QFile::decodeName(path));
    if (path.isEmpty())
        return;
    clearValueBoxes();
    setCursor(Qt::BusyCursor);
}

void MainWindow::onFileProgress(const QByteArray& path, int percent)
{
    m_status->setText(QStringLiteral("%1  (%2 %)").arg(QFile::decodeName(path)).arg(percent));
}

void MainWindow::onFileFinished(const QByteArray& path, const std::shared_ptr<RecordStore>& records,
                                const FileSummary& summary)
{
    m_store = std::move(*records);
    m_scroll->setEnabled(true);
    unsetCursor();
    const QString text = summaryText(QFile::decodeName(path), summary);
    m_status->setText(text);
    if (summary.readFailed) {
        m_filesNotRead << text;
    } else {
        // The reports are named after the file read last, never after one that could not be.
        m_currentPath = path;
        m_currentFile = QFile::decodeName(path);
        m_lastSummary = text;
    }
    if (!m_lastRefresh.isValid() || m_lastRefresh.elapsed() >= kMinRefreshInterval)
        refreshAfterFile();
    else
        m_refreshPending = true;
}

void MainWindow::onSelectionFinished()
{
    if (m_refreshPending)
        refreshAfterFile();
    // Every file that could not be read stays named, with its reason, until the next Open.
    if (!m_filesNotRead.isEmpty()) {
        QStringList parts = m_filesNotRead;
        if (!m_lastSummary.isEmpty())
            parts.prepend(m_lastSummary);
        m_status->setText(parts.join(QStringLiteral("; ")));
        m_status->setCursorPosition(0);
        m_status->setToolTip(parts.join(QLatin1Char('\n')));
    } else {
        m_status->setToolTip(QString());
    }
    unsetCursor();
    m_openAction->setEnabled(true);
}

void MainWindow::refreshAfterFile()
{
    m_refreshPending = false;
    const int count = static_cast<int>(std::min<std::size_t>(m_store.recordCount(), INT_MAX));
    // Record 1 is shown, so the scroll bar stands at 1 too; with no record at all, at 0.
    {
        const QSignalBlocker quiet(m_scroll);
        m_scroll->setRange(count > 0 ? 1 : 0, count);
        m_scroll->setValue(count > 0 ? 1 : 0);
    }
    updateCounter();
    showRecord(static_cast<std::size_t>(m_scroll->value()));
    selectField(kDefaultChartField);
    m_lastRefresh.start();
}

} // namespace veltra::ui
