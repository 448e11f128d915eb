/*
 * Merges runs of out-of-limits records into episodes, at most one open per field in m_open. The
 * caller reports a field through inside() or outside(), in record order; a change of level or
 * side, a return into limits, or finish() leads to end(), which writes the line. Lines therefore
 * come in the order in which episodes end, not begin. printSummary() covers ended episodes only,
 * so finish() goes before it.
 */
#include "alarm_episodes.h"

#include "decoder/field_table.h"
#include "export/csv_cell.h"
#include "export/text_forms.h"

namespace veltra {

namespace {

// A value that could not be computed has no side: "none", as in the alarms file.
const char* sideText(const AlarmEpisode& episode)
{
    return episode.worst ? limitSideText(episode.side) : "none";
}

} // namespace

AlarmEpisodes::AlarmEpisodes(std::ostream* out, std::string decimalSeparator)
    : m_out(out), m_separator(std::move(decimalSeparator))
{
    if (m_out)
        *m_out << kAlarmEpisodesHeader << "\r\n";
}

void AlarmEpisodes::outside(std::size_t field, std::uint64_t number, std::string_view time, double value,
                            const Judgement& judgement)
{
    std::optional<AlarmEpisode>& open = m_open[field];
    const LimitSide side = judgement.noValue ? LimitSide::None : judgement.side;
    // One episode has one level and one side: high in records 5 to 7, then low in 8, writes a line
    // for 5 to 7 and opens a new episode at 8.
    if (open && (open->level != judgement.level || open->side != side))
        end(field);
    if (!open) {
        open.emplace();
        open->field = field;
        open->level = judgement.level;
        open->side = side;
        open->firstRecord = number;
        open->firstTime = time;
        if (!judgement.noValue)
            open->worst = value;
    }
    open->lastRecord = number;
    open->lastTime = time;
    // On the high side the values 81, 90, 84 leave 90. An episode opened without a value has side
    // None throughout, so its worst stays empty.
    if (open->worst && ((side == LimitSide::High && value > *open->worst) || (side == LimitSide::Low && value < *open->worst)))
        open->worst = value;
}

void AlarmEpisodes::finish()
{
    for (std::size_t field = 0; field < kFieldCount; ++field)
        inside(field);
}

void AlarmEpisodes::end(std::size_t field)
{
    // The field must have an open episode: inside() and outside() both test that before they call.
    AlarmEpisode& episode = *m_open[field];
    ++m_count;
    if (m_out) {
        m_line.clear();
        appendCsvCell(m_line, fieldDescriptor(field).caption, CsvCell::Text);
        m_line += ';';
        m_line += limitLevelText(episode.level);
        m_line += ';';
        m_line += sideText(episode);
        m_line += ';' + std::to_string(episode.firstRecord) + ';' + std::to_string(episode.lastRecord) + ';';
        appendCsvCell(m_line, episode.firstTime, CsvCell::ReceptionTime);
        m_line += ';';
        appendCsvCell(m_line, episode.lastTime, CsvCell::ReceptionTime);
        m_line += ';';
        m_line += episode.worst ? decimalText(*episode.worst, m_separator) : "none";
        m_line += "\r\n";
        *m_out << m_line;
    }
    // The line is written by now, so the episode can be moved from. Those past the first
    // kSummarised are only counted, which keeps memory bounded however long the run.
    if (m_summarised.size() < kSummarised)
        m_summarised.push_back(std::move(episode));
    m_open[field].reset();
}

void AlarmEpisodes::printSummary(std::ostream& err) const
{
    err << "limits: " << m_count << (m_count == 1 ? " alarm episode" : " alarm episodes") << '\n';
    for (const AlarmEpisode& episode : m_summarised) {
        err << "  " << fieldDescriptor(episode.field).caption << ' ' << limitLevelText(episode.level);
        if (episode.worst)
            err << ' ' << limitSideText(episode.side);
        err << ": #" << episode.firstRecord << " to #" << episode.lastRecord;
        if (!episode.firstTime.empty())
            err << ", " << episode.firstTime << " to " << episode.lastTime;
        err << ", worst " << (episode.worst ? decimalText(*episode.worst, m_separator) : std::string("none")) << '\n';
    }
    // 23 episodes give 20 lines and "and 3 more".
    if (m_count > m_summarised.size())
        err << "  and " << m_count - m_summarised.size() << " more\n";
}

} // namespace veltra
