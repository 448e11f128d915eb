#pragma once

#include "field_table.h"
#include "telemetry_record.h"

#include <cstdint>
#include <optional>
#include <span>

namespace veltra {

/// A frame (content after un-escaping, command byte first) must reach this
/// position to carry a whole payload.
inline constexpr std::size_t kTelemetryFrameMinLength = kPayloadLastPosition;

/// Temperature in deg C of an LM20 sensor whose output is @p millivolts;
/// nothing for readings above 10385 mV, where the transfer function has no value.
std::optional<double> lm20Celsius(double millivolts);

/// The payload of a frame of at least kTelemetryFrameMinLength bytes.
inline PayloadView payloadOf(std::span<const std::uint8_t> frame)
{
    return frame.subspan<kPayloadFirstPosition - 1, kPayloadSize>();
}

/// Fills all 111 values from a payload. A value that cannot be computed is set to 0.0.
void decodePayload(PayloadView payload, FieldValues& values);
/// The same, and flags each value that could not be computed in @p noValue.
void decodePayload(PayloadView payload, FieldValues& values, NoValueFlags& noValue);

/// Whether field @p field's conversion can fail to give a value.
constexpr bool canLackValue(std::size_t field)
{
    return kFieldTable[field].conversion == Conversion::Lm20Celsius;
}

/**
 * Field @p field of @p count payloads that lie @p stride bytes apart, the first at
 * @p firstPayload, into out[0] to out[count - 1]; the same values as decodePayload().
 * With @p noValue, noValue[i] is set to 1 where out[i] could not be computed, else to 0.
 */
void decodeColumn(std::size_t field, const std::uint8_t* firstPayload, std::size_t stride, std::size_t count,
                  double* out, std::uint8_t* noValue = nullptr);

/**
 * Fills all 111 values from a telemetry frame.
 *
 * @param frame the frame's content, position 1 (the KISS command byte) first.
 * @return false, leaving @p values untouched, when the frame is shorter than
 *         kTelemetryFrameMinLength. A value that cannot be computed is set to 0.0.
 */
bool decodeTelemetryFrame(std::span<const std::uint8_t> frame, FieldValues& values);

} // namespace veltra
