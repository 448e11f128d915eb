#pragma once

// What the window shows of the limits: each field of a record marked with its
// level and why, the stretches out of limits, a field that turned red.

#include "decoder/record_store.h"
#include "limits/field_limits.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <optional>

namespace veltra::ui {

struct RecordMarks {
    std::array<LimitLevel, kFieldCount> levels{};
    /// "red: above 8.60 V", "red: no value (conversion failed)"; empty in limits
    std::array<QString, kFieldCount> toolTips;
};

RecordMarks markRecord(const TelemetryRecord& record, const LimitTable& limits, const QLocale& locale);

/// Sets @p flags[i] when record @p first + i has any field out of limits.
void markOutOfLimits(const RecordSnapshot& records, const LimitTable& limits, std::size_t first,
                     std::span<std::uint8_t> flags);

/// The start of the next stretch out of limits after @p from, or, unless
/// @p forward, of the last one that starts before it: from inside a stretch,
/// its own start. A stretch is a run of records with any field out of limits
/// whose record before is in limits or is none. @p known, where it reaches,
/// holds those records' flags from markOutOfLimits() from record 1 on, so
/// that a search is a scan.
std::optional<std::size_t> findStretchStart(const RecordSnapshot& records, const LimitTable& limits,
                                            std::size_t from, bool forward,
                                            std::span<const std::uint8_t> known = {});

/// The last record of the stretch out of limits that holds record @p from;
/// @p from itself when it is in limits.
std::size_t stretchEnd(const RecordSnapshot& records, const LimitTable& limits, std::size_t from,
                       std::span<const std::uint8_t> known = {});

/// A field red in @p now that was not red in @p before, if any: the first in
/// the field table.
std::optional<std::size_t> newlyRed(const TelemetryRecord& before, const TelemetryRecord& now,
                                    const LimitTable& limits);

} // namespace veltra::ui
