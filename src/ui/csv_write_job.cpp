/*
 * Writes a snapshot of records to a CSV file in the background and signals progress and the end.
 * start() packs the snapshot and the separator into a task for m_work; the task writes through an
 * AtomicFile, which it commits at the end unless stopped, and its Outcome comes back to the second
 * lambda, which emits finished().
 */
#include "csv_write_job.h"

#include "export/atomic_file.h"
#include "export/csv_writer.h"

#include <chrono>

namespace veltra::ui {

namespace {
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
}

bool CsvWriteJob::start(RecordSnapshot records, std::string decimalSeparator)
{
    auto work = [this, records = std::move(records),
                 separator = std::move(decimalSeparator)](const BackgroundWork<Outcome>::Run& run) {
        const std::stop_token stopToken = run.stopToken();
        const std::size_t count = records.recordCount();
        auto lastReport = std::chrono::steady_clock::now();
        AtomicFile file{std::string(kCsvFileName)};
        bool complete = false;
        if (file.isOpen()) {
            complete = writeCsv(file.stream(), records, separator, [&](std::size_t written) {
                const auto now = std::chrono::steady_clock::now();
                // The percent below divides by count, so zero is kept out. Multiplying first keeps
                // the integer result from staying 0 until the end: 250 of 1000 gives 25.
                if (count > 0 && now - lastReport >= kProgressInterval) {
                    lastReport = now;
                    const int percent = static_cast<int>(written * 100 / count);
                    run.post([this, percent] { emit progress(percent); });
                }
                return !stopToken.stop_requested();
            });
        }
        if (stopToken.stop_requested() || (file.isOpen() && !complete))
            return Outcome{true, {}, count}; // not committed: the previous file stays as it was
        return Outcome{false, QString::fromStdString(file.commit()), count};
    };
    return m_work.start(std::move(work), [this](std::optional<Outcome> outcome) {
        if (outcome && !outcome->stopped)
            emit finished(outcome->error, outcome->records);
    }) != 0;
}

void CsvWriteJob::stop()
{
    m_work.stop();
}

} // namespace veltra::ui
