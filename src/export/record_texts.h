#pragma once

#include "decoder/field_table.h"
#include "decoder/telemetry_record.h"

#include <array>
#include <functional>
#include <string>

namespace veltra {

/// One record as the user reads it: the on-board clock as a date and the text
/// of each of the 111 values. The record view, the window's TLM report and the
/// exporter's all show these same texts.
struct RecordTexts {
    std::string satelliteTime;
    std::array<std::string, kFieldCount> values;
};

/// How the user's locale writes numbers and a record's texts. The programs form
/// it from their locale at the edge (locale/); the exports know none.
struct TextLocale {
    std::string decimalSeparator{"."};
    std::function<RecordTexts(const FieldValues&)> recordTexts;
};

} // namespace veltra
