#include "exports_controller.h"

#include "export/atomic_file.h"
#include "export/csv_writer.h"
#include "export/tlm_report.h"
#include "locale/locale_text.h"
#include "record_panel.h"
#include "screenshot/screenshot.h"
#include "status_line.h"
#include "ui/jobs/csv_write_job.h"
#include "ui/jobs/run_state.h"
#include "ui/jobs/screenshot_taker.h"
#include "window_layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>

namespace veltra::ui {

namespace {

QString csvFileName()
{
    return QString::fromLatin1(kCsvFileName.data(), static_cast<qsizetype>(kCsvFileName.size()));
}

} // namespace

ExportsController::ExportsController(const RecordSnapshot& records, const RunState& run, const RecordPanel& panel,
                                     std::function<QImage()> shown, QPushButton& button, StatusLine& status,
                                     QObject* parent)
    : QObject(parent), m_records(records), m_run(run), m_panel(panel), m_shown(std::move(shown)), m_button(button),
      m_status(status)
{
    m_csv = new CsvWriteJob(this);
    // A "Write CSV File" killed half way leaves hundreds of megabytes beside it.
    removeLeftoverTemporaries(std::string(kCsvFileName));
    connect(m_csv, &CsvWriteJob::progress, this,
            [this](int percent) { m_status.showMessage(QStringLiteral("Writing %1  (%2 %)").arg(csvFileName()).arg(percent)); });
    connect(m_csv, &CsvWriteJob::finished, this, &ExportsController::onCsvFinished);
    m_screenshots = new ScreenshotTaker({layout::kScreenshotCrop, layout::kWindowGrey}, this);
    connect(m_screenshots, &ScreenshotTaker::conversionFailed, this,
            [this](const QString& error) { m_status.showMessage(error); });
    connect(&m_button, &QPushButton::clicked, this, &ExportsController::takeScreenshot);
}

void ExportsController::addMenuItems(QMenu* menu)
{
    menu->addAction(QStringLiteral("Write CSV File"), this, &ExportsController::writeCsvFile)
        ->setObjectName(QStringLiteral("WriteCSVFile"));
    menu->addAction(QStringLiteral("Write TLM File"), this, &ExportsController::writeTlmFile)
        ->setObjectName(QStringLiteral("WriteTLMFile"));
}

void ExportsController::applySettings(const config::ConfigSettings& settings)
{
    m_imageDir = QFile::decodeName(QByteArray::fromStdString(settings.imageDir));
    m_button.setVisible(settings.screenshotButtonVisible);
}

void ExportsController::requestStop()
{
    m_csv->requestStop();
    m_screenshots->requestStop();
}

void ExportsController::stop(StopDeadline deadline)
{
    m_csv->stop(deadline);
    m_screenshots->stop(deadline);
}

void ExportsController::writeCsvFile()
{
    if (const std::optional<QString> refusal = m_run.csvRefusal(m_records.recordCount())) {
        m_status.showMessage(*refusal);
        return;
    }
    if (m_csv->isWriting()) {
        m_status.showMessage(csvFileName() + QStringLiteral(" is still being written; wait until it is done"));
        return;
    }
    if (!m_csv->start(m_records.snapshot(), decimalSeparator(QLocale::system())))
        return; // it has said why
    m_status.showMessage(QStringLiteral("Writing %1").arg(csvFileName()));
}

bool ExportsController::isWritingCsv() const
{
    return m_csv->isWriting();
}

void ExportsController::onCsvFinished(const QString& error, std::size_t records)
{
    if (!error.isEmpty()) {
        m_status.showMessage(QString());
        emit alert(error);
        return;
    }
    // The whole path: the file goes to the folder the program was started in, which the user may not know.
    m_status.showMessage(
        QStringLiteral("%1 written (%2 records)").arg(QDir::current().absoluteFilePath(csvFileName())).arg(records));
}

void ExportsController::writeTlmFile()
{
    const std::variant<QByteArray, QString> target = m_run.tlmReportPath(m_panel.hasTexts());
    if (const QString* refusal = std::get_if<QString>(&target)) {
        m_status.showMessage(*refusal);
        return;
    }
    // The report holds exactly the texts on screen.
    const std::string report = tlmReport(m_panel.texts());

    const std::string nativePath = std::get<QByteArray>(target).toStdString();
    const QString path = QFile::decodeName(QByteArray::fromStdString(nativePath));
    std::vector<std::string> inputs;
    for (const QByteArray& input : m_run.inputs())
        inputs.push_back(input.toStdString());
    if (const std::string* input = sameFileAmong(nativePath, inputs)) {
        emit alert(QStringLiteral("The TLM report %1 is the input file %2; not overwriting it.")
                       .arg(path, QFile::decodeName(QByteArray::fromStdString(*input))));
        return;
    }
    // A pass that was not recorded names its report in the passes folder, which
    // a fresh install has not made yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const std::string error = writeFileAtomically(nativePath, [&](std::ostream& out) { out << report; });
    if (!error.empty()) {
        emit alert(QString::fromStdString(error));
        return;
    }
    m_status.showMessage(path + QStringLiteral(" written"));
}

void ExportsController::takeScreenshot()
{
    m_status.showMessage(m_screenshots->take(m_shown(), screenshotName(m_imageDir, QFile::decodeName(m_run.log()))));
}

} // namespace veltra::ui
