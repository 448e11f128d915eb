#pragma once

// "Write CSV File" in the background: all records to all_veltra.csv in the
// working folder, from a snapshot, so that the window stays usable and a new
// Open may clear its records meanwhile.

#include "background_work.h"
#include "decoder/record_store.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <string>

namespace veltra::ui {

class CsvWriteJob : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// Starts writing @p records with @p decimalSeparator; false while a write is going on.
    bool start(RecordSnapshot records, std::string decimalSeparator);
    /// Drops a write in progress; the previous file stays as it was. A write
    /// blocked in the file system (a FIFO without a reader, a stalled network
    /// folder) is left behind after a moment, its temporary file never committed.
    void stop();
    bool isWriting() const { return m_work.isRunning(); }

signals:
    void progress(int percent);
    /// The write ended: @p error is empty when the file was written. Not
    /// emitted for a stopped write.
    void finished(const QString& error, std::size_t records);

private:
    struct Outcome {
        bool stopped = false;
        QString error;
        std::size_t records = 0;
    };
    BackgroundWork<Outcome> m_work{this};
};

} // namespace veltra::ui
