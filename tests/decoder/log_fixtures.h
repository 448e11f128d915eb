#pragma once

// Small KISS logs for the decoder tests, built from raw values.

#include "decoder/kiss_deframer.h"
#include "kiss_log_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace veltra::testing_support {

/// The field that tells the records of a test apart.
inline constexpr std::size_t kMarkerField = fieldIndex("NumResets");

/// Content of a telemetry frame whose "NumResets" field carries @p marker.
inline std::vector<std::uint8_t> markedFrame(std::uint32_t marker)
{
    tools::RawFields raw{};
    raw[kMarkerField] = marker;
    return tools::telemetryFrameContent(raw);
}

} // namespace veltra::testing_support
