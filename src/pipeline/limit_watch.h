#pragma once

// The exporter's watch over the limits: every record of a run judged as it
// passes, each field out of limits written as an alarm line, and a count per
// field for the summary. Nothing is kept per record: memory stays flat.

#include "alarm_episodes.h"
#include "limits/field_limits.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace veltra {

/// The header of an alarms file; lines end with CR LF.
inline constexpr std::string_view kAlarmsHeader = "record;time;field;value;level;bound";

class LimitWatch {
public:
    /// @p alarms, if any, gets the header now and a line per field out of limits;
    /// values take @p decimalSeparator.
    LimitWatch(const LimitTable& table, std::ostream* alarms, std::string decimalSeparator);

    /// Judges record @p number, received at @p time; a value flagged in
    /// @p noValue is red, and its alarm line says "none" for value and bound.
    void judge(std::uint64_t number, std::string_view time, const FieldValues& values, const NoValueFlags& noValue);
    /// Tells @p episodes, from now on, where each field stands in each record.
    void setEpisodes(AlarmEpisodes* episodes) { m_episodes = episodes; }
    /// The worst level any record reached.
    LimitLevel worst() const { return m_worst; }
    /// The fields that were red in the last record judged, in field order.
    const std::vector<std::size_t>& redFields() const { return m_redFields; }
    /// The values judged red and yellow so far, every field of every record.
    std::uint64_t redValues() const { return m_redValues; }
    std::uint64_t yellowValues() const { return m_yellowValues; }
    /// A line per field with any record out of limits: how many red and
    /// yellow, and the first and last record of each.
    void printSummary(std::ostream& err) const;

private:
    struct Count {
        std::uint64_t records = 0;
        std::uint64_t first = 0;
        std::uint64_t last = 0;
    };
    struct FieldCounts {
        Count red;
        Count yellow;
    };

    const LimitTable& m_table;
    std::vector<InLimitsBand> m_bands;
    std::ostream* m_alarms;
    std::string m_separator;
    std::array<FieldCounts, kFieldCount> m_counts{};
    LimitLevel m_worst = LimitLevel::InLimits;
    AlarmEpisodes* m_episodes = nullptr;
    std::vector<std::size_t> m_redFields;
    std::uint64_t m_redValues = 0;
    std::uint64_t m_yellowValues = 0;
    std::string m_line;
};

} // namespace veltra
