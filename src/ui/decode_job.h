#pragma once

// Decodes a selection of log files on a thread of its own and hands each
// decoded file to its receiver as it completes.

#include "decoder/log_file_reader.h"
#include "decoder/record_store.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

namespace veltra::ui {

/// One file of a selection, decoded.
struct DecodedFile {
    QByteArray path; ///< in the file system's own bytes
    /// The records of the selection so far, this file's last. A snapshot: it
    /// shares the records with the decode that goes on behind it.
    RecordStore records;
    FileSummary summary;
};

/// Whoever shows the decoded files.
class DecodedFileReceiver {
public:
    virtual void receiveDecodedFile(DecodedFile file) = 0;

protected:
    ~DecodedFileReceiver() = default;
};

class DecodeJob : public QObject {
    Q_OBJECT

public:
    /// How a file is decoded: decodeLogFile(), or a stand-in in tests.
    using Decoder = std::function<FileSummary(const std::string& path, FrameSink& sink, const DecodeOptions& options)>;

    explicit DecodeJob(DecodedFileReceiver& receiver, QObject* parent = nullptr, Decoder decoder = decodeLogFile);
    ~DecodeJob() override;

    /// Decodes @p files, paths in the file system's own bytes, one after another
    /// into one set of records. Ignored while a run is going on.
    void start(const QList<QByteArray>& files);
    /// Ends the run and reports it finished; the files received so far stay
    /// received. Returns within half a second even when the worker is blocked in
    /// the file system: it is then left to end on its own, and nothing it
    /// reports arrives.
    void cancel();
    bool isRunning() const { return m_run != nullptr; }

signals:
    /// A run begins: what was received before belongs to an older one.
    void started();
    void fileStarted(const QByteArray& path);
    void fileProgress(const QByteArray& path, int percent);
    /// The run ended: every file decoded, or cancelled.
    void finished();

private:
    struct Run;

    DecodedFileReceiver& m_receiver;
    Decoder m_decoder;
    std::uint64_t m_lastRunId = 0;
    std::shared_ptr<Run> m_run; ///< the current run; what an older one posts is dropped
};

} // namespace veltra::ui
