#pragma once

#include "decoder/record_store.h"

#include <ostream>
#include <string>
#include <string_view>

namespace veltra {

inline constexpr std::string_view kCsvFileName = "all_veltra.csv";

/// The header line: the 111 captions, each followed by ";", without the line end.
std::string csvHeaderLine();

/// Writes the header and one line per record, every value in the pattern "0.00"
/// followed by ";", each line ended by CR LF.
void writeCsv(std::ostream& out, const RecordStore& store, std::string_view decimalSeparator);

} // namespace veltra
