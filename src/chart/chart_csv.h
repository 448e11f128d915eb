#pragma once

// The values a chart shows, as a CSV file: what a station pastes into its own
// plotting tool or report.

#include "decoder/record_store.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

namespace veltra {

/// Writes "Record;Reception Time;" and the captions of @p fields, then a line
/// per record of @p records, in their order: the record's number, its reception
/// time text and each field's value in the "0.00" form; every item ends in ";"
/// and every line in CR LF, as in the CSV of all records. @p progress, when
/// given, is called every few thousand lines with the count written, and
/// returning false stops the writing.
/// @return false when stopped.
bool writeChartData(std::ostream& out, const RecordSnapshot& store, std::span<const std::uint32_t> records,
                    const std::vector<std::size_t>& fields, std::string_view decimalSeparator,
                    const std::function<bool(std::size_t)>& progress = {});

} // namespace veltra
