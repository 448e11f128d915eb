#pragma once

// A value as the dashboards take it: the shortest text that reads back as the
// same double.

#include <string>

namespace veltra::share {

/// Appends @p value in its shortest exact form: integers below 2^53 as
/// integers ("62124"), others as std::to_chars gives them ("0.33", "1e+20").
/// @p value must be finite.
void appendExactNumber(std::string& out, double value);

} // namespace veltra::share
