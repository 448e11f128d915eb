/*
 * Judges records against the limit table in two ways. For one record on screen it gives every
 * field a level and a tooltip; for many it reads only the limited fields, column by column, and
 * reduces each record to one flag. The search walks those flags in blocks, copying ones computed
 * earlier where they cover a block and computing the others. Record numbers start at 1, flag
 * indexes at 0.
 */
#include "limit_marks.h"

#include "export/text_forms.h"
#include "locale/locale_text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace veltra::ui {

namespace {
// Records judged at a time while searching: one column of each limited field.
constexpr std::size_t kSearchBlock = 4096;
} // namespace

RecordMarks markRecord(const TelemetryRecord& record, const LimitTable& limits, const QLocale& locale)
{
    RecordMarks marks;
    const std::string separator = decimalSeparator(locale);
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        const Judgement judgement = limits.judge(field, record.values[field], record.noValue[field]);
        marks.levels[field] = judgement.level;
        if (judgement.level == LimitLevel::InLimits)
            continue;
        const std::string_view unit = fieldDescriptor(field).unit;
        // The order matters: a missing value is named first, then a value with no side, which has
        // no bound to quote. Only what is left has a bound to print.
        QString why = judgement.noValue              ? QStringLiteral("no value (conversion failed)")
                      : judgement.side == LimitSide::None
                          ? QStringLiteral("not a number")
                          : QStringLiteral("%1 %2")
                                .arg(judgement.side == LimitSide::Low ? QStringLiteral("below") : QStringLiteral("above"),
                                     QString::fromStdString(decimalText(judgement.bound, separator)));
        // A unit belongs after a bound, so a reason without a side gets none.
        if (!unit.empty() && judgement.side != LimitSide::None)
            why += QLatin1Char(' ') + QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size()));
        marks.toolTips[field] = QString::fromLatin1(limitLevelText(judgement.level)) + QStringLiteral(": ") + why;
    }
    return marks;
}

void markOutOfLimits(const RecordSnapshot& records, const LimitTable& limits, std::size_t first,
                     std::span<std::uint8_t> flags)
{
    std::fill(flags.begin(), flags.end(), 0);
    // The buffers are no larger than the request. With no flags they are empty, and the loop
    // below, whose step would then be 0, is not entered.
    std::vector<double> column(std::min(flags.size(), kSearchBlock));
    std::vector<std::uint8_t> noValue(column.size());
    for (const InLimitsBand& band : limits.bands()) {
        const bool mayLack = canLackValue(band.field);
        // A block of one field's column at a time.
        for (std::size_t at = 0; at < flags.size(); at += column.size()) {
            // The last block may be short: 10000 flags are read as 4096, 4096 and 1808.
            const std::size_t size = std::min(column.size(), flags.size() - at);
            records.column(band.field, first + at, std::span(column.data(), size),
                           mayLack ? std::span(noValue.data(), size) : std::span<std::uint8_t>());
            // Flags are only added to across the bands, so one field out of limits is enough to
            // mark a record.
            for (std::size_t i = 0; i < size; ++i)
                flags[at + i] |= static_cast<std::uint8_t>(!band.holds(column[i]) || (mayLack && noValue[i]));
        }
    }
}

std::optional<std::size_t> findOutOfLimits(const RecordSnapshot& records, const LimitTable& limits, std::size_t from,
                                           bool forward, std::span<const std::uint8_t> known)
{
    const std::size_t count = records.recordCount();
    if (limits.empty() || count == 0)
        return std::nullopt;
    std::vector<std::uint8_t> flags(kSearchBlock);
    // The records still to search: [low, high].
    std::size_t low = forward ? from + 1 : 1;
    // Backward, a start past the end is pulled in: with 10 records, 50 becomes 11 and the search
    // begins at 10. A start of 0 leaves an empty range.
    std::size_t high = forward ? count : std::min(from, count + 1) - (from > 0 ? 1 : 0);
    while (low <= high && high >= 1) {
        const std::size_t size = std::min(kSearchBlock, high - low + 1);
        // Backward blocks end at the high mark: from 5000 the first covers 905 to 5000, and the
        // next ends at 904.
        const std::size_t first = forward ? low : high - size + 1;
        const std::span<std::uint8_t> block(flags.data(), size);
        // Known flags are used only if they cover the whole block; records added since they were
        // computed are judged here.
        if (first - 1 + size <= known.size())
            std::copy_n(known.begin() + static_cast<std::ptrdiff_t>(first - 1), size, block.begin());
        else
            markOutOfLimits(records, limits, first, block);
        for (std::size_t k = 0; k < size; ++k) {
            // Reading from the near end makes the first hit the closest record.
            const std::size_t i = forward ? k : size - 1 - k;
            if (block[i])
                return first + i;
        }
        if (forward)
            low += size;
        else
            high -= size;
    }
    return std::nullopt;
}

std::optional<std::size_t> newlyRed(const TelemetryRecord& before, const TelemetryRecord& now,
                                    const LimitTable& limits)
{
    const auto red = [&limits](const TelemetryRecord& record, std::size_t field) {
        return limits.judge(field, record.values[field], record.noValue[field]).level == LimitLevel::Red;
    };
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        // A field red in both records is not new.
        if (red(now, field) && !red(before, field))
            return field;
    }
    return std::nullopt;
}

} // namespace veltra::ui
