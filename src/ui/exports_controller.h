#pragma once

// The window's exports: "Write CSV File..." of every record in the background,
// "Write TLM File..." of the record on screen, and the screenshot; where each
// goes (a save dialog that remembers its folder, or the usual place at one
// click), their jobs and what the status line says of them.

#include "config/config_file.h"
#include "file_dialog.h"
#include "state_file.h"
#include "ui/jobs/background_work.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QPushButton;

namespace veltra {
class RecordSnapshot;
}

namespace veltra::ui {

class CsvWriteJob;
class RecordPanel;
class ScreenshotTaker;
class StatusLine;
class RunState;

class ExportsController : public QObject {
    Q_OBJECT

public:
    /// Exports @p records of @p run; a TLM report holds the texts of @p panel,
    /// a screenshot is the picture @p shown paints, and @p button takes one.
    ExportsController(const RecordSnapshot& records, const RunState& run, const RecordPanel& panel,
                      std::function<QImage()> shown, QPushButton& button, StatusLine& status, QObject* parent);
    ~ExportsController() override;

    /// "Write CSV File..." and "Write TLM File...".
    void addMenuItems(QMenu* menu);
    /// The screenshot folder and button, and whether the exports ask where, as conf.ini sets them.
    void applySettings(const config::ConfigSettings& settings);
    /// Replaces the save dialog, for tests.
    void setSaveDialog(std::unique_ptr<SaveFileDialog> dialog);
    /// Remembers the folder last chosen for each kind of export in @p folder
    /// (ending in "/"), and takes the ones remembered there; empty: only while
    /// the program runs.
    void setStateFolder(const QString& folder);

    /// "Write CSV File...": all records to all_veltra.csv in the working folder,
    /// or where the save dialog says, in the background.
    void writeCsvFile();
    bool isWritingCsv() const;
    bool isRememberingFolders() const { return m_folderWriter.isWriting(); }
    /// "Write TLM File...": the record on screen, beside the log file read last
    /// or where the save dialog says.
    void writeTlmFile();
    /// "S": the window as a PNG in the screenshot folder, or where the save
    /// dialog says, reduced in the background.
    void takeScreenshot();

    /// Asks the jobs to stop, without waiting: stop() follows.
    void requestStop();
    void stop(StopDeadline deadline);

signals:
    /// @p text is for a message box: the user must see it.
    void alert(const QString& text);

private:
    enum Kind { Csv, Tlm, Screenshot, KindCount };

    /// Where an export goes, in the file system's bytes.
    struct Target {
        QByteArray path;
        int filter = 0; ///< the file type chosen
    };
    /// Where an export of @p kind goes: @p defaultPath at one click, else what
    /// the save dialog gives, opened in the folder last chosen for @p kind
    /// unless that was the usual one. Nothing when the user cancelled.
    std::optional<Target> whereToSave(Kind kind, const QByteArray& defaultPath, SaveRequest request);
    void rememberFolder(Kind kind, const QString& folder);
    /// Whether @p path is one of the run's inputs or its recording; then the user is told.
    bool refusesInput(const QByteArray& path, const QString& what);
    void onCsvFinished(const QString& error, std::size_t records);

    const RecordSnapshot& m_records;
    const RunState& m_run;
    const RecordPanel& m_panel;
    std::function<QImage()> m_shown;
    QPushButton& m_button;
    StatusLine& m_status;
    QString m_imageDir;
    bool m_askWhere = true;
    std::unique_ptr<SaveFileDialog> m_saveDialog;
    std::array<QString, KindCount> m_lastFolder;
    QString m_stateFile; ///< where m_lastFolder outlives the run; empty: it does not
    StateFileWriter m_folderWriter;
    int m_csvFilter = 0; ///< the CSV's file type chosen last: with time columns or not
    QByteArray m_csvPath; ///< of the CSV being written
    CsvWriteJob* m_csv = nullptr;
    ScreenshotTaker* m_screenshots = nullptr;
};

} // namespace veltra::ui
