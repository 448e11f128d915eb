#pragma once

// The working window: field rows on three tabs, the field chart, the record
// scroll bar and the menus. It owns the records of the last Open and is the only
// place that turns them into what the user sees.

#include "decoder/field_table.h"
#include "decoder/record_store.h"
#include "file_dialog.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <thread>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;
class QThreadPool;

namespace veltra {
struct FileSummary;
}
namespace veltra::settings {
struct ConfigSettings;
}

namespace veltra::ui {

class FieldChart;
class OpenCommand;

/// The three controls of one field.
struct FieldRow {
    QRadioButton* option = nullptr;
    QLineEdit* value = nullptr;
    QLabel* unit = nullptr;
};

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(std::unique_ptr<OpenFileDialog> dialog = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// Opens @p files as an accepted selection, as dropped files do.
    void openFiles(const QStringList& files);
    /// The same with paths in the file system's own bytes, as the command line gives them.
    void openFiles(const QList<QByteArray>& paths);
    bool isDecoding() const;
    const RecordStore& records() const { return m_store; }
    /// The path of the log file decoded last; empty before the first.
    const QString& currentFile() const { return m_currentFile; }
    const QString& imageDir() const { return m_imageDir; }
    const QString& configPath() const { return m_configPath; }

    /// Shows record @p position (counted from 1) in the value boxes and the RTC label;
    /// a position without a record empties them.
    void showRecord(std::size_t position);
    /// Charts field @p index, names it over the chart and highlights its value box.
    void selectField(std::size_t index);

    /// "Write CSV File": all records to all_veltra.csv in the working folder, written
    /// in the background from a snapshot of the records.
    void writeCsvFile();
    bool isWritingCsv() const { return m_writingCsv; }
    /// "Write TLM File": the record on screen, beside the log file decoded last.
    void writeTlmFile();
    /// "S": the window as a BMP in the screenshot folder, turned into a PNG in the background.
    void takeScreenshot();

    /// Screenshot folder and button as conf.ini sets them at start-up.
    void applySettings(const settings::ConfigSettings& settings);

    /// Replaces the message box, for tests.
    void setMessagePresenter(std::function<void(const QString&)> present) { m_presentMessage = std::move(present); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    QWidget* buildClientArea();
    void buildFieldRows(const std::array<QGroupBox*, 5>& panels);
    void setFieldLabels();
    void exitProgram();
    void readConfigFile();
    void reportWriteFailure(const QString& error);
    void stopCsvWriter();
    void onCsvFinished(const QString& error, std::size_t records);
    void showInfo();

    void onRecordScrolled(int position);
    void updateCounter();
    void clearValueBoxes();

    void onSelectionStarted();
    void onFileStarted(const QByteArray& path);
    void onFileProgress(const QByteArray& path, int percent);
    void onFileFinished(const QByteArray& path, const std::shared_ptr<RecordStore>& records, const FileSummary& summary);
    void onSelectionFinished();
    void refreshAfterFile();

    RecordStore m_store;
    QString m_currentFile;
    QByteArray m_currentPath; ///< m_currentFile in the file system's bytes
    QString m_imageDir;
    QString m_configPath;
    std::string m_decimalSeparator;

    std::array<FieldRow, kFieldCount> m_rows;
    QTabWidget* m_tabs = nullptr;
    QGroupBox* m_chartFrame = nullptr;
    FieldChart* m_chart = nullptr;
    QLabel* m_rtcLabel = nullptr;
    QPushButton* m_screenshotButton = nullptr;
    QLineEdit* m_status = nullptr;
    QLineEdit* m_counter = nullptr;
    QScrollBar* m_scroll = nullptr;
    QAction* m_openAction = nullptr;

    OpenCommand* m_open = nullptr;
    QElapsedTimer m_lastRefresh;
    bool m_refreshPending = false;
    QString m_lastSummary;      ///< of the file read last in this selection
    QStringList m_filesNotRead; ///< "file: reason" of each file that could not be read
    QThreadPool* m_shotConversions = nullptr;
    std::jthread m_csvWriter;
    bool m_writingCsv = false;
    QPointer<QWidget> m_info;
    std::function<void(const QString&)> m_presentMessage;
};

} // namespace veltra::ui
