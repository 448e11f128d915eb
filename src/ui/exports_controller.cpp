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

#include <string>
#include <vector>

namespace veltra::ui {

namespace {

// The names of the kinds in the file that remembers their folders.
constexpr std::array<const char*, 3> kKindNames = {"CSV", "TLM", "SCREENSHOT"};

QString csvFileName()
{
    // The size is passed explicitly, so the name needs no terminating NUL.
    return QString::fromLatin1(kCsvFileName.data(), static_cast<qsizetype>(kCsvFileName.size()));
}

QString fromNative(const QByteArray& path)
{
    return QFile::decodeName(path);
}

std::string toNative(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

ExportsController::ExportsController(const RecordSnapshot& records, const RunState& run,
                                     const RecordPanel& panel, std::function<QImage()> shown, QPushButton& button,
                                     StatusLine& status, QObject* parent)
    : QObject(parent), m_records(records), m_run(run), m_panel(panel), m_shown(std::move(shown)), m_button(button),
      m_status(status), m_saveDialog(std::make_unique<SystemSaveFileDialog>())
{
    m_csv = new CsvWriteJob(this);
    // A "Write CSV File..." killed half way leaves hundreds of megabytes beside it.
    removeLeftoverTemporaries(std::string(kCsvFileName));
    connect(m_csv, &CsvWriteJob::progress, this, [this](int percent) {
        m_status.showMessage(QStringLiteral("Writing %1  (%2 %)")
                                 .arg(QFileInfo(fromNative(m_csvPath)).fileName())
                                 .arg(percent));
    });
    connect(m_csv, &CsvWriteJob::finished, this, &ExportsController::onCsvFinished);
    m_screenshots = new ScreenshotTaker({layout::kScreenshotCrop, layout::kWindowGrey}, this);
    connect(m_screenshots, &ScreenshotTaker::converted, this,
            [this](const QString& png) { m_status.showMessage(png + QStringLiteral(" saved")); });
    connect(m_screenshots, &ScreenshotTaker::conversionFailed, this,
            [this](const QString& error) { m_status.showMessage(error); });
    connect(&m_button, &QPushButton::clicked, this, &ExportsController::takeScreenshot);
}

ExportsController::~ExportsController() = default;

void ExportsController::addMenuItems(QMenu* menu)
{
    menu->addAction(QStringLiteral("Write CSV File..."), this, &ExportsController::writeCsvFile)
        ->setObjectName(QStringLiteral("WriteCSVFile"));
    menu->addAction(QStringLiteral("Write TLM File..."), this, &ExportsController::writeTlmFile)
        ->setObjectName(QStringLiteral("WriteTLMFile"));
}

void ExportsController::applySettings(const config::ConfigSettings& settings)
{
    m_imageDir = fromNative(QByteArray::fromStdString(settings.imageDir));
    m_button.setVisible(settings.screenshotButtonVisible);
    m_askWhere = settings.saveDialogs;
}

void ExportsController::setSaveDialog(std::unique_ptr<SaveFileDialog> dialog)
{
    m_saveDialog = std::move(dialog);
}

void ExportsController::setStateFolder(const QString& folder)
{
    m_stateFile = folder.isEmpty() ? QString() : folder + QStringLiteral("export-folders");
    m_folderWriter.setPath(m_stateFile);
    if (m_stateFile.isEmpty())
        return;
    // A damaged or missing file leaves the usual places.
    const std::optional<std::string> text = readStateFile(m_stateFile);
    if (!text)
        return;
    for (const config::ConfigLine& line : config::configLines(*text))
        for (std::size_t kind = 0; kind < kKindNames.size(); ++kind)
            if (line.key == kKindNames[kind] && !line.value.empty())
                m_lastFolder[kind] =
                    fromNative(QByteArray(line.value.data(), static_cast<qsizetype>(line.value.size())));
}

void ExportsController::rememberFolder(Kind kind, const QString& folder)
{
    m_lastFolder[kind] = folder;
    if (m_stateFile.isEmpty())
        return;
    // A folder whose name the file cannot hold as a line is remembered only while the program runs.
    auto fitsALine = [](const QString& name) {
        return !name.isEmpty() && !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r')) &&
               !name.startsWith(QLatin1Char(' ')) && !name.endsWith(QLatin1Char(' '));
    };
    std::string text;
    for (std::size_t i = 0; i < m_lastFolder.size(); ++i)
        if (fitsALine(m_lastFolder[i]))
            text += std::string(kKindNames[i]) + " = " + toNative(m_lastFolder[i]) + '\n';
    // Forgetting a folder is no reason to bother the user: a write that fails keeps the last file.
    m_folderWriter.write(std::move(text));
}

std::optional<ExportsController::Target>
ExportsController::whereToSave(Kind kind, const QByteArray& defaultPath, SaveRequest request)
{
    if (!m_askWhere)
        return Target{defaultPath, request.filter};
    const QFileInfo usual(fromNative(defaultPath));
    const QString& last = m_lastFolder[kind];
    const QString folder = !last.isEmpty() && QFileInfo(last).isDir() ? last : usual.absolutePath();
    request.path = QDir(folder).filePath(usual.fileName());
    const SaveChoice choice = m_saveDialog->choose(m_button.window(), request);
    if (choice.path.isEmpty())
        return std::nullopt;
    const QFileInfo chosen(choice.path);
    // The usual folder taken again goes back to following the log (or the
    // settings), as it did before any other folder was chosen.
    rememberFolder(kind, chosen.absolutePath() == usual.absolutePath() ? QString() : chosen.absolutePath());
    // The usual place taken as offered keeps its own bytes, which a name that is no UTF-8 needs.
    if (chosen.absoluteFilePath() == usual.absoluteFilePath())
        return Target{defaultPath, choice.filter};
    return Target{QFile::encodeName(chosen.absoluteFilePath()), choice.filter};
}

bool ExportsController::refusesInput(const QByteArray& path, const QString& what)
{
    std::vector<std::string> inputs;
    for (const QByteArray& input : m_run.inputs())
        inputs.push_back(input.toStdString());
    if (!m_run.recording().isEmpty())
        inputs.push_back(m_run.recording().toStdString());
    const std::string* input = sameFileAmong(path.toStdString(), inputs);
    if (!input)
        return false;
    emit alert(QStringLiteral("The %1 %2 is the input file %3; not overwriting it.")
                   .arg(what, fromNative(path), fromNative(QByteArray::fromStdString(*input))));
    return true;
}

void ExportsController::requestStop()
{
    // Both jobs are asked before either is stopped, so they can wind down side by side instead of
    // one after the other.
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
        m_status.showMessage(QFileInfo(fromNative(m_csvPath)).fileName() +
                             QStringLiteral(" is still being written; wait until it is done"));
        return;
    }
    // The two types write the same values: the second puts the record number and its times before them.
    const std::optional<Target> target = whereToSave(
        Csv, QFile::encodeName(QDir::current().absoluteFilePath(csvFileName())),
        {QStringLiteral("Write CSV File"),
         QString(),
         {QStringLiteral("CSV Files (*.csv)"), QStringLiteral("CSV Files with Time Columns (*.csv)")},
         m_csvFilter,
         QStringLiteral("csv")});
    if (!target || refusesInput(target->path, QStringLiteral("CSV file")))
        return;
    m_csvFilter = target->filter;
    m_csvPath = target->path;
    if (!m_csv->start(m_records.snapshot(), decimalSeparator(QLocale::system()), m_csvPath.toStdString(),
                      m_csvFilter == 1))
        return; // it has said why
    m_status.showMessage(QStringLiteral("Writing %1").arg(QFileInfo(fromNative(m_csvPath)).fileName()));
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
    // The whole path: the user may not know the folder the program was started in.
    m_status.showMessage(QStringLiteral("%1 written (%2 records)").arg(fromNative(m_csvPath)).arg(records));
}

void ExportsController::writeTlmFile()
{
    const std::variant<QByteArray, QString> usual = m_run.tlmReportPath(m_panel.hasTexts());
    if (const QString* refusal = std::get_if<QString>(&usual)) {
        m_status.showMessage(*refusal);
        return;
    }
    // The report holds exactly the texts on screen, as they were at the click.
    const std::string report = tlmReport(m_panel.texts());
    // A pass that was not recorded names its report in the passes folder, which
    // a fresh install has not made yet; the dialog opens there too.
    QDir().mkpath(QFileInfo(fromNative(std::get<QByteArray>(usual))).absolutePath());
    const std::optional<Target> target = whereToSave(Tlm, std::get<QByteArray>(usual),
                                                     {QStringLiteral("Write TLM File"),
                                                      QString(),
                                                      {QStringLiteral("TLM Reports (*.tlm)")},
                                                      0,
                                                      QStringLiteral("tlm")});
    if (!target || refusesInput(target->path, QStringLiteral("TLM report")))
        return;
    const QString path = fromNative(target->path);
    const std::string error =
        writeFileAtomically(target->path.toStdString(), [&](std::ostream& out) { out << report; });
    if (!error.empty()) {
        emit alert(QString::fromStdString(error));
        return;
    }
    m_status.showMessage(path + QStringLiteral(" written"));
}

void ExportsController::takeScreenshot()
{
    // The window as it was at the click, whatever arrives while the dialog is open.
    const QImage shot = ScreenshotTaker::inPoints(m_shown());
    const std::optional<Target> target =
        whereToSave(Screenshot, QFile::encodeName(screenshotName(m_imageDir, fromNative(m_run.log()))),
                    {QStringLiteral("Save Screenshot"),
                     QString(),
                     {QStringLiteral("PNG Images (*.png)")},
                     0,
                     QStringLiteral("png")});
    if (!target)
        return;
    const QString path = fromNative(target->path);
    if (refusesInput(target->path, QStringLiteral("screenshot")) ||
        refusesInput(QFile::encodeName(screenshotBmpPath(path)), QStringLiteral("screenshot's picture")))
        return;
    m_status.showMessage(m_screenshots->save(shot, path));
}

} // namespace veltra::ui
