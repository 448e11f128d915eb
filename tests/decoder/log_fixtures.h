#pragma once

// Small KISS logs for the decoder tests, built from raw values.

#include "decoder/kiss_deframer.h"
#include "decoder/log_file_reader.h"
#include "decoder/record_store.h"
#include "decoder/telemetry_frame.h"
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

/// Appends to @p store a record whose on-board clock ("RTC Unix Time") reads @p rtc.
inline void appendWithClock(RecordStore& store, std::uint32_t rtc)
{
    tools::RawFields raw{};
    raw[fieldIndex("RTC Unix Time")] = rtc;
    store.appendPayload(payloadOf(tools::telemetryFrameContent(raw)));
}

/// The records of log file @p path as it is now; 0 for a file not there yet.
inline std::size_t recordsIn(const std::string& path)
{
    RecordStore records;
    decodeLogFile(path, records);
    return records.recordCount();
}

} // namespace veltra::testing_support
