#pragma once

// The window's exports: "Write CSV File" of every record in the background,
// "Write TLM File" of the record on screen, and the screenshot; their jobs and
// what the status line says of them.

#include "config/config_file.h"
#include "ui/jobs/background_work.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>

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

    /// "Write CSV File" and "Write TLM File".
    void addMenuItems(QMenu* menu);
    /// The screenshot folder and button as conf.ini sets them.
    void applySettings(const config::ConfigSettings& settings);

    /// "Write CSV File": all records to all_veltra.csv in the working folder, in the background.
    void writeCsvFile();
    bool isWritingCsv() const;
    /// "Write TLM File": the record on screen, beside the log file read last.
    void writeTlmFile();
    /// "S": the window as a BMP in the screenshot folder, turned into a PNG in the background.
    void takeScreenshot();

    /// Asks the jobs to stop, without waiting: stop() follows.
    void requestStop();
    void stop(StopDeadline deadline);

signals:
    /// @p text is for a message box: the user must see it.
    void alert(const QString& text);

private:
    void onCsvFinished(const QString& error, std::size_t records);

    const RecordSnapshot& m_records;
    const RunState& m_run;
    const RecordPanel& m_panel;
    std::function<QImage()> m_shown;
    QPushButton& m_button;
    StatusLine& m_status;
    QString m_imageDir;
    CsvWriteJob* m_csv = nullptr;
    ScreenshotTaker* m_screenshots = nullptr;
};

} // namespace veltra::ui
