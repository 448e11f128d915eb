/*
 * Judges the fields of each record against the limits and spreads the result to the episodes, the
 * counters for the summary and the alarm lines. judge() walks the bands taken from the table at
 * construction, so a field without a band is not judged. Records have to come in order, since
 * first and last simply take the number at hand. With episodes set, a judged field is reported to
 * them as inside or outside, once per band and record.
 */
#include "limit_watch.h"

#include "export/csv_cell.h"
#include "export/text_forms.h"

namespace veltra {

LimitWatch::LimitWatch(const LimitTable& table, std::ostream* alarms, std::string decimalSeparator)
    : m_table(table), m_bands(table.bands()), m_alarms(alarms), m_separator(std::move(decimalSeparator))
{
    if (m_alarms)
        *m_alarms << kAlarmsHeader << "\r\n";
}

void LimitWatch::judge(std::uint64_t number, std::string_view time, const FieldValues& values,
                       const NoValueFlags& noValue)
{
    // Cleared first, so that it holds this record's fields only.
    m_redFields.clear();
    for (const InLimitsBand& band : m_bands) {
        const std::size_t field = band.field;
        if (band.holds(values[field]) && !noValue[field]) {
            if (m_episodes)
                m_episodes->inside(field);
            continue; // most values, at the cost of two comparisons
        }
        // The band is only a shortcut: a value it does not hold may still be judged in limits, and
        // a value flagged in noValue comes here whatever it contains.
        const Judgement judgement = m_table.judge(field, values[field], noValue[field]);
        if (judgement.level == LimitLevel::InLimits) {
            if (m_episodes)
                m_episodes->inside(field);
            continue;
        }
        if (m_episodes)
            m_episodes->outside(field, number, time, values[field], judgement);
        const bool red = judgement.level == LimitLevel::Red;
        if (red)
            m_redFields.push_back(field);
        ++(red ? m_redValues : m_yellowValues);
        // A level that is neither in limits nor red is counted as yellow. Red in records 12, 13
        // and 40 gives 3 records, first 12, last 40.
        Count& count = red ? m_counts[field].red : m_counts[field].yellow;
        if (count.records++ == 0)
            count.first = number;
        count.last = number;
        // Needs LimitLevel's enumerators to rise with severity.
        if (judgement.level > m_worst)
            m_worst = judgement.level;
        // The counters above are kept even without an alarms stream; only the line is skipped.
        if (!m_alarms)
            continue;
        m_line.clear();
        m_line += std::to_string(number);
        m_line += ';';
        appendCsvCell(m_line, time, CsvCell::ReceptionTime);
        m_line += ';';
        appendCsvCell(m_line, fieldDescriptor(field).caption, CsvCell::Text);
        m_line += ';';
        m_line += judgement.noValue ? "none" : decimalText(values[field], m_separator);
        m_line += ';';
        m_line += limitLevelText(judgement.level);
        m_line += ';';
        m_line += judgement.noValue ? "none" : limitSideText(judgement.side);
        m_line += "\r\n";
        *m_alarms << m_line;
    }
}

void LimitWatch::printSummary(std::ostream& err) const
{
    std::size_t fields = 0;
    // A field that was both red and yellow counts once.
    for (const FieldCounts& counts : m_counts)
        fields += counts.red.records + counts.yellow.records > 0 ? 1 : 0;
    err << "limits: " << fields << (fields == 1 ? " field" : " fields") << " out of limits\n";
    auto print = [&err](const char* level, const Count& count) {
        err << level << ' ' << count.records << (count.records == 1 ? " record" : " records");
        if (count.records > 0)
            err << " (#" << count.first << " to #" << count.last << ')';
    };
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        const FieldCounts& counts = m_counts[field];
        if (counts.red.records + counts.yellow.records == 0)
            continue;
        err << "  " << fieldDescriptor(field).caption << ": ";
        print("red", counts.red);
        err << ", ";
        print("yellow", counts.yellow);
        err << '\n';
    }
}

} // namespace veltra
