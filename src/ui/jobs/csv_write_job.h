#pragma once

// A CSV file written in the background from a snapshot, so that the window
// stays usable and a new Open may clear its records meanwhile: "Write CSV
// File..." (all records) and "Save Chart Data...".

#include "background_work.h"
#include "decoder/record_store.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace veltra::ui {

class CsvWriteJob : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// Called every few thousand lines with the count written; false stops the writing.
    using Progress = std::function<bool(std::size_t written)>;
    /// Writes the file's content; false when stopped through the progress.
    using Writer = std::function<bool(std::ostream& out, const Progress& progress)>;

    /// Starts writing all of @p records to @p path with @p decimalSeparator, with
    /// @p timeColumns each record's number and times first; false while a write
    /// is going on, or when its thread could not be started (then finished() has
    /// said why).
    bool start(RecordSnapshot records, std::string decimalSeparator, std::string path, bool timeColumns);
    /// Starts writing the @p lines lines of @p write to @p path, through a
    /// temporary file; false as above.
    bool start(std::string path, std::size_t lines, Writer write);
    /// Drops a write in progress; the previous file stays as it was. A write
    /// blocked in the file system (a FIFO without a reader, a stalled network
    /// folder) is left behind after a moment, its temporary file never committed.
    void stop(StopDeadline deadline = std::nullopt);
    /// Asks a write in progress to stop, without waiting: stop() follows.
    void requestStop() { m_work.requestStop(); }
    bool isWriting() const { return m_work.isRunning(); }

signals:
    void progress(int percent);
    /// The write ended: @p error is empty when the file was written. Not
    /// emitted for a stopped write.
    void finished(const QString& error, std::size_t lines);

private:
    struct Outcome {
        bool stopped = false;
        QString error;
        std::size_t lines = 0;
    };
    BackgroundWork<Outcome> m_work{this};
};

} // namespace veltra::ui
