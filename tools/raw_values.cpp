#include "raw_values.h"

#include "decoder/telemetry_frame.h"

#include <array>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace veltra::tools {

namespace {

std::uint64_t largestRaw(std::size_t field)
{
    return (std::uint64_t{1} << (8 * readerWidth(fieldDescriptor(field).reader))) - 1;
}

// Raw values 0 to last, whose values all rise or all fall.
struct MonotoneRun {
    std::uint64_t last = 0;
    bool rising = true;
};

// Ends where the direction turns or the value stops changing (an LM20
// reading beyond its range gives no temperature), looked at every @p step.
MonotoneRun firstMonotoneRun(std::size_t field, std::uint64_t step)
{
    const std::uint64_t limit = largestRaw(field);
    double previous = decodedValue(field, 0);
    std::optional<bool> rising;
    for (std::uint64_t raw = step; raw <= limit; raw += step) {
        const double value = decodedValue(field, static_cast<std::uint32_t>(raw));
        const bool up = value > previous;
        if (value == previous || (rising && *rising != up))
            return {raw - step, rising.value_or(true)};
        rising = up;
        previous = value;
    }
    return {limit, rising.value_or(true)};
}

// What a field's values are looked up in: its run, and for an 8- or 16-bit
// field the values of the run times the run's sign, so that they rise.
struct Inverse {
    MonotoneRun run;
    double sign = 1;
    const std::vector<double>* values = nullptr;
};

const Inverse& inverse(std::size_t field)
{
    static std::array<std::optional<Inverse>, kFieldCount> inverses;
    static std::map<std::pair<Reader, Conversion>, std::vector<double>> tables; // shared by alike fields
    if (inverses[field])
        return *inverses[field];
    const FieldDescriptor& descriptor = fieldDescriptor(field);
    Inverse& made = inverses[field].emplace();
    if (readerWidth(descriptor.reader) > 2) {
        // About a thousand samples of a 32-bit field.
        made.run = firstMonotoneRun(field, (largestRaw(field) + 1) >> 10);
        made.sign = made.run.rising ? 1 : -1;
        return made;
    }
    made.run = firstMonotoneRun(field, 1);
    made.sign = made.run.rising ? 1 : -1;
    std::vector<double>& values = tables[{descriptor.reader, descriptor.conversion}];
    if (values.empty())
        for (std::uint64_t raw = 0; raw <= made.run.last; ++raw)
            values.push_back(made.sign * decodedValue(field, static_cast<std::uint32_t>(raw)));
    made.values = &values;
    return made;
}

} // namespace

double decodedValue(std::size_t field, std::uint32_t raw)
{
    std::array<std::uint8_t, kPayloadSize> payload{};
    const FieldDescriptor& descriptor = fieldDescriptor(field);
    for (std::uint16_t b = 0; b < readerWidth(descriptor.reader); ++b)
        payload[descriptor.position - kPayloadFirstPosition + b] = static_cast<std::uint8_t>(raw >> (8 * b));
    double value = 0;
    decodeColumn(field, payload.data(), payload.size(), 1, &value);
    return value;
}

std::uint32_t rawValueFor(std::size_t field, double value)
{
    const Inverse& lookup = inverse(field);
    const double target = lookup.sign * value;
    auto at = [&](std::uint64_t raw) {
        return lookup.values ? (*lookup.values)[raw] : lookup.sign * decodedValue(field, static_cast<std::uint32_t>(raw));
    };
    // The first raw value at or beyond the target, then whichever of it and
    // the one before lies nearer.
    std::uint64_t low = 0;
    std::uint64_t high = lookup.run.last + 1;
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (at(middle) >= target)
            high = middle;
        else
            low = middle + 1;
    }
    if (low > lookup.run.last || (low > 0 && target - at(low - 1) <= at(low) - target))
        --low;
    return static_cast<std::uint32_t>(low);
}

} // namespace veltra::tools
