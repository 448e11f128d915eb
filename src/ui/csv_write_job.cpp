#include "csv_write_job.h"

#include "export/atomic_file.h"
#include "export/csv_writer.h"

#include <QMetaObject>

#include <chrono>

namespace veltra::ui {

namespace {
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
}

CsvWriteJob::~CsvWriteJob()
{
    stop();
}

bool CsvWriteJob::start(RecordStore records, std::string decimalSeparator)
{
    if (m_writing)
        return false;
    if (m_worker.joinable())
        m_worker.join(); // ended, but its report may still be on its way
    m_writing = true;
    // What the worker posts runs on this object's thread and is dropped once
    // its write is no longer the current one; a worker is joined before this
    // object goes.
    m_worker = std::jthread([this, id = ++m_lastWriteId, records = std::move(records),
                             separator = std::move(decimalSeparator)](std::stop_token stopToken) {
        const std::size_t count = records.recordCount();
        auto lastReport = std::chrono::steady_clock::now();
        AtomicFile file{std::string(kCsvFileName)};
        bool complete = false;
        if (file.isOpen()) {
            complete = writeCsv(file.stream(), records, separator, [&](std::size_t written) {
                const auto now = std::chrono::steady_clock::now();
                if (count > 0 && now - lastReport >= kProgressInterval) {
                    lastReport = now;
                    const int percent = static_cast<int>(written * 100 / count);
                    QMetaObject::invokeMethod(this, [this, id, percent] {
                        if (isCurrent(id))
                            emit progress(percent);
                    }, Qt::QueuedConnection);
                }
                return !stopToken.stop_requested();
            });
        }
        if (stopToken.stop_requested() || (file.isOpen() && !complete))
            return; // not committed: the previous file stays as it was
        const QString error = QString::fromStdString(file.commit());
        QMetaObject::invokeMethod(this, [this, id, error, count] {
            if (!isCurrent(id))
                return;
            m_writing = false;
            emit finished(error, count);
        }, Qt::QueuedConnection);
    });
    return true;
}

bool CsvWriteJob::isCurrent(std::uint64_t writeId) const
{
    return m_writing && writeId == m_lastWriteId;
}

void CsvWriteJob::stop()
{
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_worker.join();
    }
    m_writing = false;
}

} // namespace veltra::ui
