#pragma once

// "Write CSV File" in the background: all records to all_veltra.csv in the
// working folder, from a snapshot, so that the window stays usable and a new
// Open may clear its records meanwhile.

#include "decoder/record_store.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>
#include <thread>

namespace veltra::ui {

class CsvWriteJob : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~CsvWriteJob() override;

    /// Starts writing @p records with @p decimalSeparator; false while a write is going on.
    bool start(RecordStore records, std::string decimalSeparator);
    /// Drops a write in progress; the previous file stays as it was.
    void stop();
    bool isWriting() const { return m_writing; }

signals:
    void progress(int percent);
    /// The write ended: @p error is empty when the file was written.
    void finished(const QString& error, std::size_t records);

private:
    bool isCurrent(std::uint64_t writeId) const;

    std::jthread m_worker;
    std::uint64_t m_lastWriteId = 0;
    bool m_writing = false;
};

} // namespace veltra::ui
