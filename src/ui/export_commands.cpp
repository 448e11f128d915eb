// The window's exports: CSV of all records, TLM report of the record on screen,
// and the screenshot.

#include "main_window.h"

#include "export/atomic_file.h"
#include "export/csv_writer.h"
#include "export/screenshot.h"
#include "export/tlm_report.h"
#include "open_command.h"

#include <QApplication>
#include <QFile>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QThreadPool>

#include <chrono>
#include <vector>

namespace veltra::ui {

namespace {
constexpr auto kCsvProgressInterval = std::chrono::milliseconds(100);
}

void MainWindow::reportWriteFailure(const QString& error)
{
    m_presentMessage(error);
}

void MainWindow::writeCsvFile()
{
    const QString name = QString::fromLatin1(kCsvFileName.data(), static_cast<qsizetype>(kCsvFileName.size()));
    if (m_writingCsv) {
        m_status->setText(name + QStringLiteral(" is still being written; wait until it is done"));
        return;
    }
    m_writingCsv = true;
    m_status->setText(QStringLiteral("Writing %1").arg(name));

    // The worker reads a snapshot: a new Open may clear the window's records meanwhile.
    m_csvWriter = std::jthread([this, name, records = m_store.snapshot(),
                                separator = m_decimalSeparator](std::stop_token stopToken) {
        const std::size_t count = records.recordCount();
        auto lastReport = std::chrono::steady_clock::now();
        AtomicFile file{std::string(kCsvFileName)};
        bool complete = false;
        if (file.isOpen()) {
            complete = writeCsv(file.stream(), records, separator, [&](std::size_t written) {
                const auto now = std::chrono::steady_clock::now();
                if (count > 0 && now - lastReport >= kCsvProgressInterval) {
                    lastReport = now;
                    const int percent = static_cast<int>(written * 100 / count);
                    QMetaObject::invokeMethod(this, [this, name, percent] {
                        if (m_writingCsv)
                            m_status->setText(QStringLiteral("Writing %1  (%2 %)").arg(name).arg(percent));
                    }, Qt::QueuedConnection);
                }
                return !stopToken.stop_requested();
            });
        }
        if (stopToken.stop_requested() || (file.isOpen() && !complete))
            return; // not committed: the previous file stays as it was
        const QString error = QString::fromStdString(file.commit());
        QMetaObject::invokeMethod(this, [this, error, count] { onCsvFinished(error, count); }, Qt::QueuedConnection);
    });
}

void MainWindow::onCsvFinished(const QString& error, std::size_t records)
{
    m_writingCsv = false;
    if (m_csvWriter.joinable())
        m_csvWriter.join();
    if (!error.isEmpty()) {
        m_status->clear();
        reportWriteFailure(error);
        return;
    }
    m_status->setText(QStringLiteral("%1 written (%2 records)")
                          .arg(QString::fromLatin1(kCsvFileName.data(), static_cast<qsizetype>(kCsvFileName.size())))
                          .arg(records));
}

// Exit and close do not wait for a long CSV file: it is dropped, the old one kept.
void MainWindow::stopCsvWriter()
{
    if (m_csvWriter.joinable()) {
        m_csvWriter.request_stop();
        m_csvWriter.join();
    }
    m_writingCsv = false;
}

void MainWindow::writeTlmFile()
{
    if (m_currentFile.isEmpty()) {
        m_status->setText(QStringLiteral("no input file"));
        return;
    }
    // The report shows exactly what the window shows.
    std::vector<FieldTexts> texts;
    texts.reserve(kFieldCount);
    for (const FieldRow& row : m_rows)
        texts.push_back({row.option->text().toStdString(), row.value->text().toStdString(), row.unit->text().toStdString()});
    const std::string report = tlmReport(m_rtcLabel->text().toStdString(), texts);

    const std::string nativePath = tlmReportPath(m_currentPath.toStdString());
    const QString path = QFile::decodeName(QByteArray::fromStdString(nativePath));
    std::vector<std::string> inputs;
    for (const QByteArray& input : m_open->selection())
        inputs.push_back(input.toStdString());
    if (const std::string* input = sameFileAmong(nativePath, inputs)) {
        reportWriteFailure(QStringLiteral("The TLM report %1 is the input file %2; not overwriting it.")
                               .arg(path, QFile::decodeName(QByteArray::fromStdString(*input))));
        return;
    }
    const std::string error = writeFileAtomically(nativePath, [&](std::ostream& out) { out << report; });
    if (!error.empty()) {
        reportWriteFailure(QString::fromStdString(error));
        return;
    }
    m_status->setText(path + QStringLiteral(" written"));
}

void MainWindow::takeScreenshot()
{
    const QString name = screenshotName(m_imageDir, m_currentFile);
    // On a scaled display the grab has more pixels than the window has points;
    // the shot keeps the window's own size, as the crop expects.
    QImage shot = centralWidget()->grab().toImage();
    if (shot.size() != centralWidget()->size()) {
        shot = shot.scaled(centralWidget()->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        shot.setDevicePixelRatio(1);
    }
    QImageWriter writer(name, "bmp");
    if (!writer.write(shot)) {
        m_status->setText(name + QStringLiteral(" could not be saved: ") + writer.errorString());
        return;
    }
    m_status->setText(name + QStringLiteral(" saved"));

    // The reduction to a PNG takes a moment; the window does not wait for it.
    // Shots are reduced one at a time, each from its own picture: quick clicks
    // rewrite the one BMP while an earlier shot would still be reading it.
    QPointer<MainWindow> window(this);
    m_shotConversions->start([window, shot, name] {
        const QString error = convertScreenshot(shot, name);
        if (error.isEmpty())
            return;
        // qApp outlives every window; the pointer is only looked at back on the window's thread.
        QMetaObject::invokeMethod(qApp, [window, error] {
            if (window)
                window->m_status->setText(error);
        }, Qt::QueuedConnection);
    });
}

} // namespace veltra::ui
