#pragma once

// A record as InfluxDB takes it: a line of its line protocol, and the write
// URL that says how its times are read.

#include "decoder/telemetry_record.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace veltra::share {

/// The measurement that every record is a point of.
inline constexpr std::string_view kInfluxMeasurement = "veltra2";

/// Records that share one reception time are told apart by this many
/// nanoseconds at most: their order within that millisecond.
inline constexpr std::uint32_t kMaxOrdinal = 999'999;

/**
 * Appends the point of one record to @p out, "\n" ended: measurement veltra2,
 * tag station=@p station (none when empty), a field per value named by
 * fieldName(), each a float in its shortest exact form, the values flagged in
 * @p noValue left out, never written as 0. Its time, in nanoseconds, is
 * @p receivedMs plus @p ordinal (at most kMaxOrdinal) nanoseconds: InfluxDB keeps
 * one point per series and time, and several records share a reception time.
 */
void appendInfluxLine(std::string& out, const FieldValues& values, const NoValueFlags& noValue, std::string_view station,
                      std::uint64_t receivedMs, std::uint32_t ordinal);

/// The write URL @p url with its precision set to nanoseconds, whatever its
/// query said; empty when libcurl takes it for no http or https URL. Without
/// @p withCredentials its query keeps only where points go (db, rp, org,
/// bucket): the form that is shown, and by which the outbox knows the server.
std::string influxWriteUrl(std::string_view url, bool withCredentials = true);

} // namespace veltra::share
