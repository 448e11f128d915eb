#pragma once

#include "record_texts.h"

#include <string>
#include <string_view>

namespace veltra {

/// "Veltra-2 Telemetry Decoder", three blanks and the 25-character credit: 54 characters.
inline constexpr std::string_view kTlmBanner = "Veltra-2 Telemetry Decoder   decoded by veltra-decoder";
static_assert(kTlmBanner.size() == 54);

/**
 * The TLM report: banner, rule, "Satellite Time: " line, an empty line, then the
 * fields in pairs, two to a row of fixed-width columns of caption, value and
 * unit. The odd last field gets a row of its own with an empty right half.
 * Every line ends with CR LF.
 */
std::string tlmReport(const RecordTexts& record);

/// The report's path: @p logFile with the extension of its file name replaced by
/// ".tlm", or ".tlm" appended to a name without one. Folders are never touched.
std::string tlmReportPath(std::string_view logFile);

} // namespace veltra
