#pragma once

#include "decoder/record_store.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace veltra {

inline constexpr std::string_view kCsvFileName = "all_veltra.csv";

/// The header line: the 111 captions, each followed by ";", without the line end.
std::string csvHeaderLine();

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

    void writeHeader();
    void writeRecord(const FieldValues& values);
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

/// Writes the header and every record of @p store.
/// @return false when @p progress asked to stop, leaving the file incomplete.
bool writeCsv(std::ostream& out, const RecordSnapshot& store, std::string_view decimalSeparator,
              const CsvProgress& progress = {});

} // namespace veltra
