#pragma once

// The sink of a run of files or of a live pass: each record goes on to the CSV,
// the limits and a chart as it is decoded, and none is kept but the one of the
// TLM report.

#include "decoder/frame_sink.h"
#include "decoder/record_store.h"
#include "decoder/telemetry_record.h"
#include "export/csv_writer.h"
#include "export/parallel_csv_writer.h"
#include "pipeline/limit_watch.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace veltra::exporter {

// Keeps no record but the one the TLM report asks for: memory stays flat
// whatever the size of the input.
class StreamingSink final : public FrameSink {
public:
    /// With @p lineByLine, each record's line reaches the stream as it is
    /// written; with @p watch, each record is judged against the limits.
    StreamingSink(CsvWriter* csv, std::optional<std::size_t> keptNumber, std::ostream* lineByLine = nullptr,
                  LimitWatch* watch = nullptr)
        : m_csv(csv), m_keptNumber(keptNumber), m_lineByLine(lineByLine), m_watch(watch)
    {
    }

    /// Keeps every record in @p records too, for a chart of them all.
    void keepRecordsIn(RecordStore* records) { m_records = records; }
    /// Hands the CSV's records to @p writer instead, which formats them on other threads.
    void writeCsvInParallel(ParallelCsvWriter* writer) { m_parallel = writer; }
    /// Begins each CSV line with the record's number and times; the lines of
    /// one reception time then wait for the time after them.
    void writeTimeColumns(bool on);
    /// The input ended: writes the CSV lines still waiting for their times.
    void finishCsv();

    void setTimeText(std::string_view text) override;
    void appendPayload(PayloadView payload) override;

    std::size_t recordCount() const { return m_count; }
    const std::optional<FieldValues>& keptRecord() const { return m_kept; }

private:
    CsvWriter* m_csv;
    std::optional<std::size_t> m_keptNumber;
    std::ostream* m_lineByLine;
    LimitWatch* m_watch;
    RecordStore* m_records = nullptr;
    ParallelCsvWriter* m_parallel = nullptr;
    std::string m_time;
    double m_reception = std::numeric_limits<double>::quiet_NaN(); ///< m_time in seconds since 1970
    std::optional<CsvRowTimer> m_timer;
    std::size_t m_count = 0;
    FieldValues m_values{};
    NoValueFlags m_noValue;
    std::optional<FieldValues> m_kept;
};

} // namespace veltra::exporter
