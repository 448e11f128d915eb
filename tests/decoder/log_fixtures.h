#pragma once

// Small KISS logs for the decoder tests, built from raw values.

#include "decoder/kiss_deframer.h"
#include "kiss_log_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace veltra::testing_support {

/// Content of a telemetry frame whose "NumResets" field (1) carries @p marker.
inline std::vector<std::uint8_t> markedFrame(std::uint32_t marker)
{
    tools::RawFields raw{};
    raw[1] = marker;
    return tools::telemetryFrameContent(raw);
}

} // namespace veltra::testing_support
