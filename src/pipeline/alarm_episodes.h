#pragma once

// Alarms for people: a field out of limits from one record to another is one
// episode, not a line per record. An episode ends when its field is back in
// limits or changes level or side; its line is written then.

#include "limits/field_limits.h"

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace veltra {

/// The header of an alarm episodes file; lines end with CR LF.
inline constexpr std::string_view kAlarmEpisodesHeader =
    "field;level;side;first_record;last_record;first_time;last_time;worst";

struct AlarmEpisode {
    std::size_t field = 0;
    LimitLevel level = LimitLevel::Red;
    LimitSide side = LimitSide::None; ///< None for a value that could not be computed
    std::uint64_t firstRecord = 0;
    std::uint64_t lastRecord = 0;
    std::string firstTime;
    std::string lastTime;
    std::optional<double> worst; ///< the value furthest out; none when no value was computed
};

class AlarmEpisodes {
public:
    /// The episodes shown in a summary; the rest are counted.
    static constexpr std::size_t kSummarised = 20;

    /// @p out, if any, gets the header now and a line per episode as it ends;
    /// values take @p decimalSeparator.
    AlarmEpisodes(std::ostream* out, std::string decimalSeparator);

    /// Field @p field is in limits in the record judged now: its episode, if any, ends.
    void inside(std::size_t field)
    {
        if (m_open[field])
            end(field);
    }
    /// Field @p field of record @p number, received at @p time, was judged @p judgement.
    void outside(std::size_t field, std::uint64_t number, std::string_view time, double value,
                 const Judgement& judgement);
    /// Ends every episode still open, in field order: the run is over.
    void finish();

    std::uint64_t count() const { return m_count; }
    /// "limits: 3 alarm episodes", a line for each of the first kSummarised, "and N more".
    void printSummary(std::ostream& err) const;

private:
    void end(std::size_t field);

    std::ostream* m_out;
    std::string m_separator;
    std::array<std::optional<AlarmEpisode>, kFieldCount> m_open;
    std::vector<AlarmEpisode> m_summarised;
    std::uint64_t m_count = 0;
    std::string m_line;
};

} // namespace veltra
