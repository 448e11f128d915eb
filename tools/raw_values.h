#pragma once

// Raw field values from engineering values, through the field table and the
// decoder's own conversions: a log meant to show 20 deg C says so in the code.

#include "decoder/field_table.h"

#include <cstdint>

namespace veltra::tools {

/// The value the decoder gives field @p field for the raw value @p raw.
double decodedValue(std::size_t field, std::uint32_t raw);

/// The raw value of field @p field whose decoded value lies nearest @p value;
/// of two equally near, the smaller. Searched among the raw values from 0 up
/// to where the conversion turns back or has no value, so that a field with
/// two raw values for one value (a polynomial) takes the branch nearer 0, and
/// a value beyond the field's range takes the nearest end.
std::uint32_t rawValueFor(std::size_t field, double value);

} // namespace veltra::tools
