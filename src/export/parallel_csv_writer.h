#pragma once

// The CSV of an archive on every core: the decoding thread hands records over
// in blocks, other threads turn them into lines, and the decoding thread writes
// the blocks in their order. The file is the same, byte for byte, as
// CsvWriter's.

#include "csv_time_columns.h"
#include "decoder/telemetry_record.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltra {

class ParallelCsvWriter {
public:
    /// Formats on @p threads threads, at least 1. The separator must not be
    /// longer than kMaxFastCsvSeparator.
    ParallelCsvWriter(std::ostream& out, std::string_view decimalSeparator, unsigned threads);
    /// Forgets the records not yet written.
    ~ParallelCsvWriter();
    ParallelCsvWriter(const ParallelCsvWriter&) = delete;
    ParallelCsvWriter& operator=(const ParallelCsvWriter&) = delete;

    /// Writes the header, with @p timeColumns their captions first; before any record.
    void writeHeader(bool timeColumns = false);
    void writeRecord(PayloadView payload);
    /// The line with the time columns in front of the values.
    void writeRecord(PayloadView payload, const CsvRowTime& time);
    /// Writes every record handed over so far.
    void flush();
    /// Forgets the records not yet written.
    void discard();

private:
    enum class State { Free, Ready, Formatting, Done };
    struct Block {
        std::vector<std::uint8_t> payloads;
        std::size_t count = 0;
        std::vector<CsvRowTime> times; ///< empty, or one for each record
        std::string text;
        State state = State::Free;
    };

    void format();
    void handOver();
    /// Waits until block @p index is formatted, writes it and frees it.
    void writeOut(std::size_t index, std::unique_lock<std::mutex>& lock);

    std::ostream& m_out;
    std::string m_separator;
    std::vector<Block> m_blocks; ///< a ring, in the order of the records
    std::size_t m_filling = 0;   ///< the block the next record goes into
    std::size_t m_oldest = 0;    ///< the oldest block not yet written
    std::mutex m_mutex;
    std::condition_variable m_formatted;
    std::condition_variable m_ready;
    bool m_stopping = false;
    std::vector<std::jthread> m_threads;
};

/// The threads worth formatting on here: one a core, up to four.
unsigned csvFormattingThreads();

} // namespace veltra
