#pragma once

// The one way a text enters a cell of our CSV files. They never quote, so a
// cell must not hold what would end it or the line: a text from a log (a
// reception time above all) could otherwise forge cells and lines.

#include <string>
#include <string_view>

namespace veltra {

/// What a cell holds.
enum class CsvCell {
    ReceptionTime, ///< in the form "YYYY-MM-DD hh:mm:ss.fff UTC", or else no time: an empty cell
    Text,          ///< anything: each ";", '"', CR and LF becomes "_"
};

/// Appends @p text to @p line as a cell of kind @p kind, without its separator.
void appendCsvCell(std::string& line, std::string_view text, CsvCell kind);

/// The cell alone.
std::string csvCell(std::string_view text, CsvCell kind);

} // namespace veltra
