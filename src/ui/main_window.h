#pragma once

// The working window: the record panel, the field chart, the status line, the
// record counter and scroll bar, and the menus. It lays them out, holds what
// its controllers share (the records, the run they come from, the limits, the
// decode job and sharing) and wires the controllers together; each controller
// owns its menu items, its state, its jobs and its messages.

#include "chart_controller.h"
#include "exports_controller.h"
#include "file_dialog.h"
#include "files_controller.h"
#include "limits_controller.h"
#include "live_controller.h"
#include "navigation_controller.h"
#include "sharing_controller.h"
#include "ui/jobs/run_state.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace veltra::config {
struct StartPaths;
}

namespace veltra::chart {
class FieldChart;
}

namespace veltra::ui {

class BottomRow;
class LayoutView;
class MessagesWindow;
class RecordPanel;
class Sharing;
class StatusLine;
class WindowPlace;

class MainWindow : public QMainWindow, private DecodedFileReceiver {
    Q_OBJECT

public:
    explicit MainWindow(std::unique_ptr<OpenFileDialog> dialog = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// Decodes live from @p server, as "Connect to KISS Server..." does;
    /// @p record records the pass in the recording folder.
    void connectToServer(const ServerAddress& server, bool record) { m_live->connectToServer(server, record); }
    /// "Disconnect": ends the live run; its records stay.
    void disconnectFromServer() { m_live->disconnectFromServer(); }

    /// Opens @p files as an accepted selection, as dropped files do.
    void openFiles(const QStringList& files) { m_files->openFiles(files); }
    /// The same with paths in the file system's own bytes, as the command line gives them.
    void openFiles(const QList<QByteArray>& paths) { m_files->openFiles(paths); }
    bool isDecoding() const { return m_decode->isRunning(); }
    const RecordSnapshot& records() const { return m_store; }
    /// The log the reports are named after: the file read last, or the
    /// recording of a live run; empty when there is none.
    QString currentFile() const;

    /// Shows record @p position (counted from 1) in the record panel; a position
    /// without a record empties it.
    void showRecord(std::size_t position) { m_navigation->showRecord(position); }
    /// Charts field @p index alone, names it over the chart and highlights its value box.
    void selectField(std::size_t index) { m_charts->selectField(index); }
    /// Adds field @p index to the chart, or takes it out (Ctrl+click on its option button).
    void toggleChartField(std::size_t index) { m_charts->toggleChartField(index); }

    /// "Write CSV File...": all records, in the background, where the save dialog says.
    void writeCsvFile() { m_exports->writeCsvFile(); }
    bool isWritingCsv() const { return m_exports->isWritingCsv(); }
    /// The folders last chosen for the exports are still being written down.
    bool isRememberingFolders() const { return m_exports->isRememberingFolders(); }
    /// Whether "Save Chart Data..." is writing in the background.
    bool isSavingChartData() const { return m_charts->isSavingChartData(); }
    /// "Write TLM File...": the record on screen, where the save dialog says.
    void writeTlmFile() { m_exports->writeTlmFile(); }
    /// "S": the window as a PNG, where the save dialog says, reduced in the background.
    void takeScreenshot() { m_exports->takeScreenshot(); }
    /// Replaces the save dialog of the exports, for tests.
    void setSaveFileDialog(std::unique_ptr<SaveFileDialog> dialog)
    {
        m_exports->setSaveDialog(std::move(dialog));
    }

    /// What conf.ini sets, as it is read at start-up: each controller takes its part.
    void applySettings(const config::ConfigSettings& settings);

    /// Judges the records against the limits file @p path from now on.
    void loadLimits(const QString& path) { m_limits->loadLimits(path); }
    /// "View / Reload Limits": reads the limits file again.
    void reloadLimits() { m_limits->reloadLimits(); }
    /// "View / Next Out of Limits" (F8) and "Previous" (Shift+F8).
    void showNextOutOfLimits(bool forward) { m_limits->showNextOutOfLimits(forward); }
    /// Whether the records are being judged in the background for F8.
    bool isJudgingLimits() const { return m_limits->isJudgingLimits(); }

    /// Replaces the save dialog of "Save Chart..." and "Save Chart Data...", for tests.
    void setChartSaveDialog(std::unique_ptr<SaveFileDialog> dialog)
    {
        m_charts->setSaveDialog(std::move(dialog));
    }

    /// Keeps the frames to share in the outbox at @p path instead of the one in
    /// the user's data folder, for tests; takes effect with the next applySettings().
    void setOutboxPath(const std::string& path) { m_sharing->setOutboxPath(path); }

    /// Replaces the message box, for tests.
    void setMessagePresenter(std::function<void(const QString&)> present) { m_presentMessage = std::move(present); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildCentralWidget();
    QWidget* buildClientArea();
    BottomRow* buildBottomRow(QWidget* parent);
    /// The controllers, each given the widgets and the shared state it works on.
    void makeControllers(std::unique_ptr<OpenFileDialog> dialog);
    void connectControllers();
    void buildMenus();
    void readConfigFile(const config::StartPaths& paths);
    void stopBackgroundWork();
    void showInfo();
    void showMessages();
    void receiveDecodedFile(DecodedFile file) override;
    /// The title, marked while a record that turned a field red awaits the user's eye.
    void showTitle(bool unseenRed);

    // What the controllers share.
    RecordSnapshot m_store;
    RunState m_run;
    LimitTable m_limitTable;
    DecodeJob* m_decode = nullptr;
    Sharing* m_sharingService = nullptr;

    // The layout.
    LayoutView* m_view = nullptr; ///< the fixed layout, scrolled in a window smaller than it
    BottomRow* m_bottomRow = nullptr;
    WindowPlace* m_place = nullptr;
    RecordPanel* m_panel = nullptr;
    QGroupBox* m_chartFrame = nullptr;
    chart::FieldChart* m_chart = nullptr;
    QPushButton* m_screenshotButton = nullptr;
    StatusLine* m_status = nullptr;
    QLineEdit* m_counter = nullptr;
    QScrollBar* m_scroll = nullptr;
    MessagesWindow* m_messages = nullptr; ///< made when first asked for
    QPointer<QWidget> m_info;

    FilesController* m_files = nullptr;
    ChartController* m_charts = nullptr;
    NavigationController* m_navigation = nullptr;
    LimitsController* m_limits = nullptr;
    LiveController* m_live = nullptr;
    SharingController* m_sharing = nullptr;
    ExportsController* m_exports = nullptr;

    std::function<void(const QString&)> m_presentMessage;
};

} // namespace veltra::ui
