/*
 * Turns the raw bytes of a telemetry payload into engineering values, either all fields of one
 * payload or one field across many. Both paths go through the same per-field template, which reads
 * the raw number and hands it to one shared conversion, so a column and a whole record agree bit
 * for bit. A value that cannot be computed becomes 0.0, and callers who must tell it from a true
 * zero pass flags to be filled.
 */
#include "telemetry_frame.h"

#include "little_endian.h"

#include <array>
#include <cmath>
#include <utility>

namespace veltra {

namespace {

// Each conversion is evaluated left to right as written (raw / 1000 * 1.47 is
// not raw * 0.00147): the decoded values must match the reference decoding bit
// for bit. The build also disables floating-point contraction for this reason.
inline std::optional<double> convert(Conversion conversion, double raw)
{
    switch (conversion) {
    case Conversion::AsRead: return raw;
    case Conversion::Div100: return raw / 100;
    case Conversion::Div10: return raw / 10;
    case Conversion::Div219: return raw / 219;
    case Conversion::Div1000: return raw / 1000;
    case Conversion::Mul0_2: return raw * 0.2;
    case Conversion::Mul0_0022: return raw * 0.0022;
    case Conversion::Mul0_00147: return raw * 0.00147;
    case Conversion::Mul0_0013: return raw * 0.0013;
    case Conversion::Mul0_73242: return raw * 0.73242;
    case Conversion::Mul100: return raw * 100;
    case Conversion::Mul1000: return raw * 1000;
    case Conversion::Div1000Mul1_47: return raw / 1000 * 1.47;
    case Conversion::Lm20Celsius: return lm20Celsius(raw);
    // A raw 1500 gives 0, and 2000 gives (2 - 1.5) * 2000 = 1000.
    case Conversion::BatteryCurrent: return (raw / 1000 - 1.5) * 2000;
    case Conversion::BatteryPolynomial: {
        const double v = raw / 1000;
        return ((v * v) * 39.87 - 249.66 * v) + 322.34;
    }
    }
    return std::nullopt;
}

template <std::size_t Index>
inline std::optional<double> convertField(const std::uint8_t* payload)
{
    constexpr FieldDescriptor field = kFieldTable[Index];
    // Table positions count from the start of the frame, not of the payload: with the payload
    // starting at position 29, a field at 31 lies at offset 2.
    const std::uint8_t* at = payload + (field.position - kPayloadFirstPosition);
    double raw = 0;
    if constexpr (field.reader == Reader::Byte)
        raw = at[0];
    else if constexpr (field.reader == Reader::UInt16)
        raw = loadUInt16(at);
    else
        raw = loadUInt32(at);
    return convert(field.conversion, raw);
}

template <std::size_t Index>
inline double decodeField(const std::uint8_t* payload)
{
    return convertField<Index>(payload).value_or(0.0);
}

template <std::size_t Index>
inline double decodeField(const std::uint8_t* payload, NoValueFlags& noValue)
{
    const std::optional<double> value = convertField<Index>(payload);
    // Writes bits only for fields that can fail, so the caller must clear the flags first; a new
    // conversion that may return nothing has to be added to canLackValue() too.
    if constexpr (canLackValue(Index))
        noValue[Index] = !value;
    return value.value_or(0.0);
}

// Unrolled at compile time: every field's reader and conversion are constants,
// so decoding a frame is straight-line code with no table walk or branch on kind.
template <std::size_t... Index>
inline void decodeAllFields(const std::uint8_t* payload, double* values, std::index_sequence<Index...>)
{
    ((values[Index] = decodeField<Index>(payload)), ...);
}

template <std::size_t... Index>
inline void decodeAllFields(const std::uint8_t* payload, double* values, NoValueFlags& noValue,
                            std::index_sequence<Index...>)
{
    ((values[Index] = decodeField<Index>(payload, noValue)), ...);
}

template <std::size_t Index>
void decodeFieldColumn(const std::uint8_t* payload, std::size_t stride, std::size_t count, double* out,
                       std::uint8_t* noValue)
{
    // Tested once outside the loops, so a caller without flags pays nothing per value.
    if (!noValue) {
        for (std::size_t i = 0; i < count; ++i, payload += stride)
            out[i] = decodeField<Index>(payload);
        return;
    }
    for (std::size_t i = 0; i < count; ++i, payload += stride) {
        const std::optional<double> value = convertField<Index>(payload);
        out[i] = value.value_or(0.0);
        // Written for every element, unlike the bitset above, so the caller's array needs no
        // clearing.
        noValue[i] = value ? 0 : 1;
    }
}

using ColumnDecoder = void (*)(const std::uint8_t*, std::size_t, std::size_t, double*, std::uint8_t*);

template <std::size_t... Index>
constexpr std::array<ColumnDecoder, kFieldCount> columnDecoders(std::index_sequence<Index...>)
{
    // Entry order follows the index pack, so entry n decodes field n.
    return {&decodeFieldColumn<Index>...};
}

// One loop per field, each with its reader and conversion built in.
constexpr std::array<ColumnDecoder, kFieldCount> kColumnDecoders =
    columnDecoders(std::make_index_sequence<kFieldCount>{});

} // namespace

std::optional<double> lm20Celsius(double millivolts)
{
    constexpr double kOffset = 2.1962 * 1000000;
    constexpr double kSlope = 3.88 / 1000000;
    const double argument = kOffset + (1.8639 - millivolts / 1000) / kSlope;
    // The argument falls to 0 near 10385.16 mV, and beyond that sqrt would give NaN. At 1863.9 mV
    // the result is about -0.002 deg C.
    if (argument < 0)
        return std::nullopt;
    return -1481.96 + std::sqrt(argument);
}

void decodePayload(PayloadView payload, FieldValues& values)
{
    decodeAllFields(payload.data(), values.data(), std::make_index_sequence<kFieldCount>{});
}

void decodePayload(PayloadView payload, FieldValues& values, NoValueFlags& noValue)
{
    noValue.reset();
    decodeAllFields(payload.data(), values.data(), noValue, std::make_index_sequence<kFieldCount>{});
}

void decodeColumn(std::size_t field, const std::uint8_t* firstPayload, std::size_t stride, std::size_t count,
                  double* out, std::uint8_t* noValue)
{
    // No range check here: field must be below kFieldCount.
    kColumnDecoders[field](firstPayload, stride, count, out, noValue);
}

bool decodeTelemetryFrame(std::span<const std::uint8_t> frame, FieldValues& values)
{
    // Must come before payloadOf(), which takes a piece of fixed size and needs the frame to hold
    // it. Longer frames pass, and their extra bytes are ignored.
    if (frame.size() < kTelemetryFrameMinLength)
        return false;
    decodePayload(payloadOf(frame), values);
    return true;
}

} // namespace veltra
