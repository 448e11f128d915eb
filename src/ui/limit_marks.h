#pragma once

// What the window shows of the limits: each field of a record marked with its
// level and why, the next record out of limits, a field that turned red.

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

/// The first record after @p from (or before it, unless @p forward) with any
/// field out of limits. @p known, where it reaches, holds those records' flags
/// from markOutOfLimits() from record 1 on, so that a search is a scan.
std::optional<std::size_t> findOutOfLimits(const RecordSnapshot& records, const LimitTable& limits, std::size_t from,
                                           bool forward, std::span<const std::uint8_t> known = {});

/// A field red in @p now that was not red in @p before, if any: the first in
/// the field table.
std::optional<std::size_t> newlyRed(const TelemetryRecord& before, const TelemetryRecord& now,
                                    const LimitTable& limits);

} // namespace veltra::ui
