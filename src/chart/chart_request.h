#pragma once

// A chart drawn without a window, as the exporter asks for one, and the
// drawing that the program that has Qt gives it.

#include "chart_series.h"

#include "decoder/record_store.h"
#include "limits/field_limits.h"

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace veltra {

/// A chart to draw of the records of a run.
struct ChartRequest {
    std::vector<std::size_t> fields;
    std::string path; ///< .png, .svg or .pdf
    ChartAxis axis = ChartAxis::RecordNumber;
    int width = 1000;
    int height = 500;
};

/// Draws @p request's chart of @p records, with @p limits' lines when not null,
/// into @p file, the bytes of request.path, and says on @p err what was left
/// out of it; false after saying why it failed, as when there is no record to draw.
using ChartRenderer = std::function<bool(const RecordSnapshot& records, const ChartRequest& request,
                                         const LimitTable* limits, std::string& file, std::ostream& err)>;

} // namespace veltra
