#pragma once

// veltra-export --chart: the window's chart, drawn without a window.

#include "chart/chart_request.h"

namespace veltra {

/// A ChartRenderer that needs no display: the chart is drawn on Qt's
/// offscreen platform unless QT_QPA_PLATFORM names another.
bool renderChartFile(const RecordSnapshot& records, const ChartRequest& request, const LimitTable* limits,
                     std::string& file, std::ostream& err);

} // namespace veltra
