/*
 * Judges telemetry records against a table of limits. markRecord() explains each field of one
 * record, while markOutOfLimits() boils many records down to one flag each, reading column by
 * column. findStretchStart() and stretchEnd() walk such flags through OutOfLimitsFlags, which
 * judges blocks on demand. Record numbers start at 1, flag indexes at 0.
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
        // A missing value is told first, since it has no bound to name. A bound of 3.3 broken from
        // below, in a field with unit V, reads "below 3.3 V" after the level's text.
        QString why = judgement.noValue              ? QStringLiteral("no value (conversion failed)")
                      : judgement.side == LimitSide::None
                          ? QStringLiteral("not a number")
                          : QStringLiteral("%1 %2")
                                .arg(judgement.side == LimitSide::Low ? QStringLiteral("below") : QStringLiteral("above"),
                                     QString::fromStdString(decimalText(judgement.bound, separator)));
        if (!unit.empty() && judgement.side != LimitSide::None)
            why += QLatin1Char(' ') + QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size()));
        marks.toolTips[field] = QString::fromLatin1(limitLevelText(judgement.level)) + QStringLiteral(": ") + why;
    }
    return marks;
}

// flags[i] stands for record first + i, and the caller keeps that range within the snapshot. With
// no bands every flag stays 0.
void markOutOfLimits(const RecordSnapshot& records, const LimitTable& limits, std::size_t first,
                     std::span<std::uint8_t> flags)
{
    std::fill(flags.begin(), flags.end(), 0);
    // The buffers are reused for every block and band: 10000 flags are judged as 4096, 4096 and
    // 1808.
    std::vector<double> column(std::min(flags.size(), kSearchBlock));
    std::vector<std::uint8_t> noValue(column.size());
    for (const InLimitsBand& band : limits.bands()) {
        const bool mayLack = canLackValue(band.field);
        // A block of one field's column at a time.
        for (std::size_t at = 0; at < flags.size(); at += column.size()) {
            const std::size_t size = std::min(column.size(), flags.size() - at);
            records.column(band.field, first + at, std::span(column.data(), size),
                           mayLack ? std::span(noValue.data(), size) : std::span<std::uint8_t>());
            // Flags are ORed, so one field out of limits marks the record and a later band cannot
            // clear it. The mayLack test also keeps noValue, left over from another band, from
            // being read.
            for (std::size_t i = 0; i < size; ++i)
                flags[at + i] |= static_cast<std::uint8_t>(!band.holds(column[i]) || (mayLack && noValue[i]));
        }
    }
}

namespace {

// Whether a record has any field out of limits: from the flags judged in the
// background where they reach, else judged here a block at a time.
class OutOfLimitsFlags {
public:
    // Keeps references and a span, so it must not outlive the search that makes it.
    OutOfLimitsFlags(const RecordSnapshot& records, const LimitTable& limits,
                     std::span<const std::uint8_t> known)
        : m_records(records), m_limits(limits), m_known(known)
    {
    }

    /// Record @p number, 1 to recordCount().
    bool operator()(std::size_t number)
    {
        // The known flags start at record 1 and may end before the last record.
        if (number <= m_known.size())
            return m_known[number - 1] != 0;
        if (number < m_first || number >= m_first + m_block.size()) {
            // Blocks lie on fixed borders, so a walk in either direction judges a new one only
            // when it crosses a border. Record 5000 loads the block from 4999 / 4096 * 4096 + 1 =
            // 4097.
            m_first = (number - 1) / kSearchBlock * kSearchBlock + 1;
            m_block.resize(std::min(kSearchBlock, m_records.recordCount() - m_first + 1));
            markOutOfLimits(m_records, m_limits, m_first, m_block);
        }
        return m_block[number - m_first] != 0;
    }

private:
    const RecordSnapshot& m_records;
    const LimitTable& m_limits;
    std::span<const std::uint8_t> m_known;
    std::size_t m_first = 0;
    std::vector<std::uint8_t> m_block;
};

} // namespace

// A stretch is a run of neighbouring records out of limits. Record from itself is never the
// answer. With records 3 to 5 and 8 out, forward from 4 gives 8, and backward from 8 or from 5
// gives 3.
std::optional<std::size_t> findStretchStart(const RecordSnapshot& records, const LimitTable& limits,
                                            std::size_t from, bool forward,
                                            std::span<const std::uint8_t> known)
{
    const std::size_t count = records.recordCount();
    if (limits.empty() || count == 0)
        return std::nullopt;
    OutOfLimitsFlags out(records, limits, known);
    if (forward) {
        // Starting inside a stretch counts as being out already, so its remainder is passed over.
        // A from of 0 lets record 1 be found.
        bool before = from >= 1 && from <= count && out(from);
        for (std::size_t number = from + 1; number <= count; ++number) {
            const bool now = out(number);
            if (now && !before)
                return number;
            before = now;
        }
        return std::nullopt;
    }
    // Backward: the last record before @p from whose record before is in limits or none.
    std::size_t number = std::min(from, count + 1);
    // Nothing lies before record 1. A from past the end was cut to count + 1, so the search begins
    // with the last record.
    if (number <= 1)
        return std::nullopt;
    bool now = out(--number);
    for (;;) {
        const bool before = number > 1 && out(number - 1);
        if (now && !before)
            return number;
        // Must come before the decrement: record 0 does not exist, and the number is unsigned.
        if (number == 1)
            return std::nullopt;
        --number;
        now = before;
    }
}

// Gives the last record of the stretch that holds from: with 3 to 5 out, 3 gives 5. It returns
// from unchanged when that record is in limits or out of range, so the result alone does not prove
// a stretch.
std::size_t stretchEnd(const RecordSnapshot& records, const LimitTable& limits, std::size_t from,
                       std::span<const std::uint8_t> known)
{
    const std::size_t count = records.recordCount();
    if (limits.empty() || from < 1 || from > count)
        return from;
    OutOfLimitsFlags out(records, limits, known);
    if (!out(from))
        return from;
    while (from < count && out(from + 1))
        ++from;
    return from;
}

// A field that was red before does not count again, and one that rises to red from any other level
// does. When several turn red together, the lowest field index is returned.
std::optional<std::size_t> newlyRed(const TelemetryRecord& before, const TelemetryRecord& now,
                                    const LimitTable& limits)
{
    const auto red = [&limits](const TelemetryRecord& record, std::size_t field) {
        return limits.judge(field, record.values[field], record.noValue[field]).level == LimitLevel::Red;
    };
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        if (red(now, field) && !red(before, field))
            return field;
    }
    return std::nullopt;
}

} // namespace veltra::ui
