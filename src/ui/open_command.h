#pragma once

// The Open command: chooses log files and decodes them one after another on a
// thread of their own, handing each file's records to the window when complete.

#include "decoder/log_file_reader.h"
#include "decoder/record_store.h"
#include "file_dialog.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace veltra::ui {

class OpenCommand : public QObject {
    Q_OBJECT

public:
    /// How a file is decoded: decodeLogFile(), or a stand-in in tests.
    using Decoder = std::function<FileSummary(const std::string& path, FrameSink& sink, const DecodeOptions& options)>;

    /// @p dialogParent owns the command and parents its file dialog.
    OpenCommand(std::unique_ptr<OpenFileDialog> dialog, QWidget* dialogParent, Decoder decoder = decodeLogFile);
    ~OpenCommand() override;

    /// The menu command: the dialog, then the decode of the choice; a cancelled
    /// dialog decodes the previous selection again.
    void run();
    /// Decodes @p files, paths in the file system's own bytes, as an accepted
    /// selection (command line, dropped files). Bytes, because a name that is
    /// not UTF-8 would not survive a QString.
    void openSelection(const QList<QByteArray>& files);
    /// Ends a running decode and reports the selection finished; the records of
    /// the files completed so far stay. Returns within half a second even when
    /// the worker is blocked in the file system: it is then left to end on its
    /// own, and nothing it reports arrives.
    void stop();

    bool isDecoding() const { return m_decoding; }
    /// The files of the last accepted selection, in the file system's bytes.
    const QList<QByteArray>& selection() const { return m_selection; }

signals:
    void namesTooLong();
    /// Decoding of the selection begins: the window forgets its records.
    void selectionStarted();
    void fileStarted(const QByteArray& file);
    void fileProgress(const QByteArray& file, int percent);
    /// One file is done; @p records holds the records of the selection so far,
    /// sharing them with the decode that goes on behind them.
    void fileFinished(const QByteArray& file, const std::shared_ptr<veltra::RecordStore>& records,
                      const veltra::FileSummary& summary);
    void selectionFinished();

private:
    void decodeSelection();

    struct Run;

    std::unique_ptr<OpenFileDialog> m_dialog;
    Decoder m_decoder;
    QList<QByteArray> m_selection;
    bool m_decoding = false;
    std::shared_ptr<Run> m_run; ///< the current run; what an older one posts is dropped
};

} // namespace veltra::ui
