// The window's exports: CSV of all records, TLM report of the record on screen,
// and the screenshot.

#include "main_window.h"

#include "export/atomic_file.h"
#include "export/csv_writer.h"
#include "export/screenshot.h"
#include "export/tlm_report.h"

#include <QApplication>
#include <QFile>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QThreadPool>

#include <vector>

namespace veltra::ui {

void MainWindow::reportWriteFailure(const QString& error)
{
    m_presentMessage(error);
}

void MainWindow::writeCsvFile()
{
    const std::string error = writeFileAtomically(std::string(kCsvFileName), [this](std::ostream& out) {
        writeCsv(out, m_store, m_decimalSeparator);
    });
    if (!error.empty())
        reportWriteFailure(QString::fromStdString(error));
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

    const QString path = QFile::decodeName(QByteArray::fromStdString(tlmReportPath(QFile::encodeName(m_currentFile).toStdString())));
    const std::string error =
        writeFileAtomically(QFile::encodeName(path).toStdString(), [&](std::ostream& out) { out << report; });
    if (!error.empty()) {
        reportWriteFailure(QString::fromStdString(error));
        return;
    }
    m_status->setText(path + QStringLiteral(" written"));
}

void MainWindow::takeScreenshot()
{
    const QString name = screenshotName(m_imageDir, m_currentFile);
    QImageWriter writer(name, "bmp");
    if (!writer.write(centralWidget()->grab().toImage())) {
        m_status->setText(name + QStringLiteral(" could not be saved: ") + writer.errorString());
        return;
    }
    m_status->setText(name + QStringLiteral(" saved"));

    // The reduction to a PNG takes a moment; the window does not wait for it.
    QPointer<MainWindow> window(this);
    QThreadPool::globalInstance()->start([window, name] {
        const QString error = convertScreenshot(name);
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
