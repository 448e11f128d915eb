#pragma once

// What the files of FieldChart share and nothing else sees: the state of a
// charted field, and the small helpers more than one of them uses.

#include "field_chart.h"

#include <string_view>

namespace veltra::chart {

struct FieldChart::Slot {
    std::size_t field = 0;
    QColor colour;
    ChartSeries series;
    SeriesPlottable* plottable = nullptr; ///< owned by the chart
};

/// The keys of a chart without a store.
inline const RecordSnapshot kNoRecords;

inline QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace veltra::chart
