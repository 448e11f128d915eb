#pragma once

// The MQTT messages, each one JSON object: a record's values, an alarm of the
// limits, and the station's status. Values go by the same names as in
// InfluxDB (fieldName()); a value without one is null, never 0.

#include "decoder/telemetry_record.h"
#include "limits/field_limits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::share {

/// The topics under the base topic.
inline constexpr std::string_view kTelemetryTopic = "/telemetry";
inline constexpr std::string_view kAlarmsTopic = "/alarms";
inline constexpr std::string_view kStatusTopic = "/status";

/// {"time":"2026-12-14T00:48:47.123Z","record":12,"bus_vbatt_voltage":7.81,...,
/// "levels":{"bus_vbatt_voltage":"in limits",...}}: time null when the record
/// has none; levels, of each field with limits, only when @p limits is given.
std::string telemetryMessage(std::uint64_t record, std::optional<std::uint64_t> receivedMs, const FieldValues& values,
                             const NoValueFlags& noValue, const LimitTable* limits);

/// An alarm line as JSON: {"record":12,"time":...,"field":"Bus VBatt Voltage",
/// "value":7.81,"level":"red","bound":"low"}; value and bound null for a
/// value that has none.
std::string alarmMessage(std::uint64_t record, std::optional<std::uint64_t> receivedMs, std::size_t field,
                         std::optional<double> value, LimitLevel level, LimitSide bound);

/// {"state":"online","link":"connected","last_frame":"2026-...Z"}; "offline"
/// alone in the last will and the goodbye. @p link: "connecting",
/// "connected", "disconnected" or "files"; last_frame null before any.
std::string statusMessage(std::string_view state, std::string_view link = {},
                          std::optional<std::uint64_t> lastFrameMs = std::nullopt);

} // namespace veltra::share
