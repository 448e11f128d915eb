#pragma once

// Text forms of field values, shared by the record view, the CSV file and the
// TLM report. Locale-free: the caller passes the locale's decimal separator.

#include "decoder/field_table.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltra {

/// The value rounded to a whole number, a half going to the even neighbour: 2.5 gives "2".
std::string integerText(double value);

/// "&H" and the rounded value in upper-case hex digits without leading zeros: 255 gives "&HFF".
std::string hexText(double value);

/// Pattern "0.00": two decimals, an exact half rounded away from zero (1.125 gives "1.13"),
/// no grouping, a leading "-" for negatives. The value is first taken to 15
/// significant digits, so 1.005 (stored just below it) gives "1.01" as a person expects.
std::string decimalText(double value, std::string_view decimalSeparator);

/// The longest text writeDecimalText() gives, decimal separator excluded (-DBL_MAX).
inline constexpr std::size_t kMaxDecimalTextLength = 320;

/// Writes decimalText(value, decimalSeparator) at @p out, which has room for
/// kMaxDecimalTextLength characters plus the separator, and returns its end.
/// Written for the CSV file: a few nanoseconds a value.
char* writeDecimalText(char* out, double value, std::string_view decimalSeparator);

/// Writes @p hundredths in the "0.00" form at @p out, as writeDecimalText()
/// writes a value of that many hundredths, and returns its end.
char* writeHundredthsText(char* out, std::uint64_t hundredths, std::string_view decimalSeparator);
/// decimalText() worked out digit by digit from the shortest exact decimal form:
/// slow, and the reference that the fast form is proven against.
std::string decimalTextExact(double value, std::string_view decimalSeparator);

/// The text of @p value in @p displayClass.
std::string fieldText(double value, DisplayClass displayClass, std::string_view decimalSeparator);

/// @p text followed by blanks up to @p width characters; a longer text comes back whole.
std::string padRight(std::string_view text, std::size_t width);

} // namespace veltra
