#pragma once

#include "csv_time_columns.h"
#include "decoder/record_store.h"
#include "text_forms.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace veltra {

inline constexpr std::string_view kCsvFileName = "all_veltra.csv";

/// The header line: the 111 captions, each followed by ";", without the line
/// end; with @p timeColumns, kTimeColumnsHeader before them.
std::string csvHeaderLine(bool timeColumns = false);

/// Separators up to this many bytes take the fast form of a line.
inline constexpr std::size_t kMaxFastCsvSeparator = 8;
/// Room that writeCsvLine() may need.
inline constexpr std::size_t kLongestCsvLine = kFieldCount * (kMaxDecimalTextLength + kMaxFastCsvSeparator + 1) + 2;
/// Writes the line of @p values at @p out, which has room for kLongestCsvLine
/// characters, and returns its end. The separator must not be longer than
/// kMaxFastCsvSeparator.
char* writeCsvLine(char* out, const FieldValues& values, std::string_view decimalSeparator);
/// The same line from the record's payload, faster: the fields whose
/// conversion keeps whole hundredths (read as is, tenths, thousandths, ...)
/// are written from their raw numbers, the others from their decoded values.
char* writeCsvLine(char* out, PayloadView payload, std::string_view decimalSeparator);

/**
 * Writes the CSV file line by line: the header, then one line per record with
 * every value in the pattern "0.00" followed by ";", each line ended by CR LF.
 * Lines are gathered and handed to the stream in large blocks.
 */
class CsvWriter {
public:
    CsvWriter(std::ostream& out, std::string_view decimalSeparator);
    ~CsvWriter();
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    void writeHeader(bool timeColumns = false);
    void writeRecord(const FieldValues& values);
    /// The same line from the record's payload, faster.
    void writeRecord(PayloadView payload);
    /// The line with the time columns in front of the values.
    void writeRecord(PayloadView payload, const CsvRowTime& time);
    /// Hands what is gathered to the stream; also done on destruction.
    void flush();
    /// Forgets what is gathered and not yet handed to the stream.
    void discard();

private:
    std::ostream& m_out;
    std::string m_separator;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
};

/// Called every few thousand records with the number written so far; false stops the writing.
using CsvProgress = std::function<bool(std::size_t recordsWritten)>;

/// Writes the header and every record of @p store, with @p timeColumns the
/// record numbers and times in front of the values.
/// @return false when @p progress asked to stop, leaving the file incomplete.
bool writeCsv(std::ostream& out, const RecordSnapshot& store, std::string_view decimalSeparator,
              const CsvProgress& progress = {}, bool timeColumns = false);

} // namespace veltra
