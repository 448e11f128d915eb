#pragma once

// An archive of three passes on three days for the chart's tests: a record the
// station heard before its clock was set, then 20 records a pass, 10 s apart,
// of the bus battery voltage and a solar panel temperature.

#include "decoder/field_table.h"
#include "decoder/time_frame.h"
#include "kiss_log_builder.h"
#include "raw_values.h"

#include <cmath>
#include <cstdint>

namespace veltra::testing_support {

inline constexpr std::size_t kChartBattery = fieldIndex("Bus VBatt Voltage");
inline constexpr std::size_t kChartPanel = fieldIndex("+X Temp 0");
inline constexpr int kPasses = 3;
inline constexpr int kRecordsAPass = 20;
/// 2026-03-14 10:00, 2026-03-15 13:00 and 2026-03-16 16:00 UTC.
inline constexpr std::uint64_t kPassStarts[kPasses] = {1773482400, 1773579600, 1773676800};

inline tools::KissLogBuilder threeDayPasses()
{
    tools::KissLogBuilder log;
    const auto record = [&log](std::uint64_t clock, int index) {
        tools::RawFields raw{};
        raw[fieldIndex("RTC Unix Time")] = static_cast<std::uint32_t>(clock);
        raw[kChartBattery] = tools::rawValueFor(kChartBattery, 7.8 + 0.01 * (index % 20));
        raw[kChartPanel] = tools::rawValueFor(kChartPanel, 20 + 10 * std::sin(index / 3.0));
        log.telemetry(raw);
    };
    record(kPassStarts[0] - 600, 0); // no time frame before it
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int i = 0; i < kRecordsAPass; ++i) {
            const std::uint64_t clock = kPassStarts[pass] + 10 * static_cast<std::uint64_t>(i);
            log.timeText(formatUtcMilliseconds(clock * 1000));
            record(clock, pass * kRecordsAPass + i + 1);
        }
    }
    return log;
}

} // namespace veltra::testing_support
