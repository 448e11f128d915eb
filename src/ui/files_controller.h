#pragma once

// Opening logs: "File / Open", "Open Recent Passes", log files dropped on the
// window and those named on the command line; the decoding of the selection,
// what the status line says of each file, and the busy cursor meanwhile.

#include "config/config_file.h"
#include "decoder/record_store.h"
#include "file_dialog.h"
#include "ui/jobs/run_state.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QWidget;

namespace veltra::ui {

class OpenCommand;
class StatusLine;

class FilesController : public QObject {
    Q_OBJECT

public:
    /// Decodes the files chosen in @p dialog with @p decode into @p records, as
    /// the run @p run; @p window wears the busy cursor.
    FilesController(RecordSnapshot& records, RunState& run, DecodeJob& decode, std::unique_ptr<OpenFileDialog> dialog,
                    StatusLine& status, QWidget& window, QObject* parent);

    /// "Open" and "Open Recent Passes".
    void addMenuItems(QMenu* menu);
    /// The recording folder, as conf.ini sets it.
    void applySettings(const config::ConfigSettings& settings);

    /// Opens @p files as an accepted selection, as dropped files do.
    void openFiles(const QStringList& files);
    /// The same with paths in the file system's own bytes, as the command line gives them.
    void openFiles(const QList<QByteArray>& paths);
    /// One file of the selection, decoded.
    void receiveDecodedFile(DecodedFile file);

    /// A drag over the window is welcome when it brings a log file.
    void dragEnter(QDragEnterEvent* event);
    /// Opens the log files dropped.
    void drop(QDropEvent* event);

signals:
    /// @p text is for a message box: the user must see it.
    void alert(const QString& text);
    /// A file run began: the records on screen are gone.
    void recordsCleared();
    /// A file is being decoded: the record on screen will be none of its records.
    void fileStarted();
    /// A file was decoded: its records and those before it are there to move between.
    void recordsReceived();
    /// The records decoded so far are to be shown from the first.
    void recordsRefreshed();

private:
    void startFiles(const QList<QByteArray>& files);
    void runOpenCommand();
    /// Opens the recordings of the last @p days days, oldest first.
    void openRecentPasses(int days);
    void onDecodeStarted();
    void clearRecords();
    void onFileStarted(const QByteArray& path);
    void onDecodeFinished();
    void refreshAfterFile();

    RecordSnapshot& m_records;
    RunState& m_run;
    DecodeJob& m_decode;
    StatusLine& m_status;
    QWidget& m_window;
    OpenCommand* m_open = nullptr;
    QAction* m_openAction = nullptr;
    QMenu* m_recentMenu = nullptr; ///< "Open Recent Passes"
    std::string m_recordDir;       ///< recordings go here, ending in "/" unless empty
    QElapsedTimer m_lastRefresh;
    bool m_refreshPending = false;
};

} // namespace veltra::ui
