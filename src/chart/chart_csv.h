#pragma once

// The values a chart shows, as a CSV file: what a station pastes into its own
// plotting tool or report.

#include "chart_series.h"

#include <ostream>
#include <string_view>
#include <vector>

namespace veltra {

/// One charted field and its values at the chart's keys.
struct ChartedField {
    std::size_t field;
    const ChartSeries* series;
};

/// Writes "Record;Reception Time;" and the fields' captions, then a line per
/// position @p begin to @p end (excluded) of @p keys: the record's number, its
/// reception time text and each field's value in the "0.00" form; every item
/// ends in ";" and every line in CR LF, as in the CSV of all records.
void writeChartData(std::ostream& out, const RecordSnapshot& store, const ChartKeys& keys,
                    const std::vector<ChartedField>& fields, std::size_t begin, std::size_t end,
                    std::string_view decimalSeparator);

} // namespace veltra
