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

/// The most nanoseconds that a point lies past its reception millisecond.
inline constexpr std::uint32_t kMaxPointNanoseconds = 999'999;

/**
 * Where the point of @p record lies within its reception millisecond, in
 * nanoseconds, taken from the record alone: the on-board clock ("RTC Unix
 * Time" as read, in seconds) modulo 1000 gives the microseconds, the digest of
 * the record's bytes modulo 1000 the nanoseconds. InfluxDB keeps one point per
 * series and time, and several records share a reception time. So the same
 * record lands on the same point whoever sends it, from whichever outbox;
 * records of one reception time whose clocks differ, by anything but a
 * multiple of 1000 s, never share a point; two different records whose
 * clocks agree modulo 1000 share one only when their digests agree modulo
 * 1000 too, once in a thousand such pairs.
 */
std::uint32_t pointNanoseconds(PayloadView record);

/**
 * Appends the point of one record to @p out, "\n" ended: measurement veltra2,
 * tag station=@p station (none when empty), a field per value named by
 * fieldName(), each a float in its shortest exact form, the values flagged in
 * @p noValue left out, never written as 0. Its time, in nanoseconds, is
 * @p receivedMs plus @p nanoseconds (pointNanoseconds(), at most kMaxPointNanoseconds).
 */
void appendInfluxLine(std::string& out, const FieldValues& values, const NoValueFlags& noValue,
                      std::string_view station, std::uint64_t receivedMs, std::uint32_t nanoseconds);

/// The write URL @p url with its precision set to nanoseconds, whatever its
/// query said, and without its credentials (user information, u, p, token,
/// password), which a request carries in its Authorization header; empty when
/// libcurl takes it for no http or https URL.
std::string influxWriteUrl(std::string_view url);

/// The same, its query keeping only where points go (db, rp, org, bucket):
/// the form by which the outbox knows the server, the same for every password
/// or token.
std::string influxKeyUrl(std::string_view url);

} // namespace veltra::share
