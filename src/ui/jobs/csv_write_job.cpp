/*
 * Writes a file on a worker thread and commits it only when its content is complete and no stop
 * was asked for. The record overload of start() wraps its snapshot in a writer for the general
 * one, which runs it through BackgroundWork; progress and the outcome come back as signals on the
 * owner's thread.
 */
#include "csv_write_job.h"

#include "export/atomic_file.h"
#include "export/csv_writer.h"

#include <chrono>

namespace veltra::ui {

namespace {
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
}

bool CsvWriteJob::start(RecordSnapshot records, std::string decimalSeparator, std::string path,
                        bool timeColumns)
{
    // Counted before the move below empties the parameter.
    const std::size_t count = records.recordCount();
    // Shared, so that copies of the writer's std::function copy a pointer and not the snapshot.
    auto snapshot = std::make_shared<RecordSnapshot>(std::move(records));
    return start(std::move(path), count,
                 [snapshot, separator = std::move(decimalSeparator), timeColumns](std::ostream& out,
                                                                                  const Progress& progress) {
                     return writeCsv(out, *snapshot, separator, progress, timeColumns);
                 });
}

bool CsvWriteJob::start(std::string path, std::size_t lines, Writer write)
{
    auto work = [this, path = std::move(path), lines, write = std::move(write)](const BackgroundWork<Outcome>::Run& run) {
        const std::stop_token stopToken = run.stopToken();
        auto lastReport = std::chrono::steady_clock::now();
        AtomicFile file{path};
        bool complete = false;
        if (file.isOpen()) {
            complete = write(file.stream(), [&](std::size_t written) {
                const auto now = std::chrono::steady_clock::now();
                // No lines means no percentage, which also keeps the division below from zero;
                // 5000 of 20000 lines give 25.
                if (lines > 0 && now - lastReport >= kProgressInterval) {
                    lastReport = now;
                    const int percent = static_cast<int>(written * 100 / lines);
                    // The worker touches this object only through post(), which drops the call
                    // once the run is no longer current.
                    run.post([this, percent] { emit progress(percent); });
                }
                return !stopToken.stop_requested();
            });
        }
        // A file that did not open passes on to commit(), whose text becomes the error.
        if (stopToken.stop_requested() || (file.isOpen() && !complete))
            return Outcome{true, {}, lines}; // not committed: the previous file stays as it was
        return Outcome{false, QString::fromStdString(file.commit()), lines};
    };
    if (m_work.start(std::move(work), [this](std::optional<Outcome> outcome) {
            // An abandoned worker gives no outcome, so it ends as silently as a stopped one.
            if (outcome && !outcome->stopped)
                emit finished(outcome->error, outcome->lines);
        }) != 0)
        return true;
    // Empty when a write is already going on: that refusal emits nothing.
    if (!m_work.startFailure().empty())
        emit finished(QString::fromStdString(m_work.startFailure()), 0);
    return false;
}

void CsvWriteJob::stop(StopDeadline deadline)
{
    m_work.stop(deadline);
}

} // namespace veltra::ui
