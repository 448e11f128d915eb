#pragma once

#include "decoder/field_table.h"

#include <array>
#include <string>

namespace veltra {

/// One record as the user reads it: the on-board clock as a date and the text
/// of each of the 111 values. The record view, the window's TLM report and the
/// exporter's all show these same texts.
struct RecordTexts {
    std::string satelliteTime;
    std::array<std::string, kFieldCount> values;
};

} // namespace veltra
