#pragma once

// Logs whose records carry chosen values of two fields with limits: the bus
// battery voltage (on the EPS tab) and a solar panel temperature (the charted
// field, on the first tab).

#include "decoder/field_table.h"
#include "kiss_log_builder.h"
#include "raw_values.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace veltra::testing_support {

inline constexpr std::size_t kBattery = fieldIndex("Bus VBatt Voltage");
inline constexpr std::size_t kPanel = fieldIndex("+X Temp 0");

/// One record per {battery volts, panel deg C}, each after a time frame a second later.
inline tools::KissLogBuilder batteryAndPanelPass(std::initializer_list<std::pair<double, double>> values)
{
    tools::KissLogBuilder log;
    int second = 0;
    for (const auto& [battery, panel] : values) {
        tools::RawFields raw{};
        raw[kBattery] = tools::rawValueFor(kBattery, battery);
        raw[kPanel] = tools::rawValueFor(kPanel, panel);
        log.timeText("2026-03-14 10:21:0" + std::to_string(second++) + ".000 UTC").telemetry(raw);
    }
    return log;
}

/// Raw 60000 for the panel temperature: beyond the LM20's transfer function, a
/// broken sensor whose value reads 0.00, well inside any limits.
inline constexpr std::uint32_t kBrokenPanelRaw = 60000;

/// One record with a healthy battery and a broken panel sensor.
inline tools::KissLogBuilder brokenPanelPass()
{
    tools::RawFields raw{};
    raw[kBattery] = tools::rawValueFor(kBattery, 8.0);
    raw[kPanel] = kBrokenPanelRaw;
    tools::KissLogBuilder log;
    log.timeText("2026-03-14 10:21:00.000 UTC").telemetry(raw);
    return log;
}

} // namespace veltra::testing_support
