/*
 * Numbers records, puts a reception time and an estimated time beside each, and formats these as
 * cells. add() gathers records in three buffers that grow and empty together; handOn() works out
 * their times and delivers them in input order. It is a change of reception time that sets this
 * off, so the last records stay held until finish() is called.
 */
#include "csv_time_columns.h"

#include "decoder/field_table.h"
#include "decoder/telemetry_frame.h"
#include "decoder/time_frame.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace veltra {

namespace {

constexpr std::size_t kRtcField = fieldIndex("RTC Unix Time");

char* writeTime(char* at, double seconds)
{
    // NaN, an infinity or a time before 1970 leaves the cell empty; the separator still follows,
    // so later columns keep their place.
    if (std::isfinite(seconds) && seconds >= 0) {
        const std::string text =
            isoUtcMilliseconds(static_cast<std::uint64_t>(std::llround(seconds * 1000.0)));
        at = std::copy(text.begin(), text.end(), at);
    }
    *at++ = ';';
    return at;
}

double clockOf(PayloadView payload)
{
    double clock = 0;
    decodeColumn(kRtcField, payload.data(), kPayloadSize, 1, &clock);
    return clock;
}

} // namespace

char* writeTimeCells(char* at, const CsvRowTime& time)
{
    at = std::to_chars(at, at + 20, time.number).ptr;
    *at++ = ';';
    at = writeTime(at, time.reception);
    return writeTime(at, time.estimate);
}

void CsvRowTimer::add(PayloadView payload, double reception)
{
    // Records without a time after a group wait with it for the next time
    // received, which bounds its estimate, as far as estimateTimes() looks.
    const bool untimed = std::isnan(reception);
    const bool groupHeld = !m_clock.empty() && !std::isnan(m_shared) && !m_passing &&
                           m_clock.size() - m_untimed <= kMostGroupRecords;
    if (untimed && groupHeld && m_untimed < kMostGroupRecords) {
        hold(payload, reception);
        ++m_untimed;
        return;
    }
    // NaN never equals itself: records without a time form no group.
    if (reception != m_shared || m_untimed > 0) {
        // A timed record also closes a group that untimed ones follow, even at the same time: with
        // 5, none, 5 the second 5 ends the first group and starts another.
        handOn(untimed ? std::numeric_limits<double>::quiet_NaN() : reception, true);
        m_shared = reception;
        m_passing = false;
    }
    if (m_passing) {
        ++m_count;
        m_deliver(payload, {m_count, reception, reception});
        return;
    }
    hold(payload, reception);
    if (m_clock.size() == kMaxHeldGroup) {
        handOn(reception, false);
        // m_shared stays as it is, so later records of this time are delivered at once until
        // another time, or none, arrives.
        m_passing = true;
    }
}

void CsvRowTimer::hold(PayloadView payload, double reception)
{
    m_payloads.insert(m_payloads.end(), payload.begin(), payload.end());
    m_clock.push_back(clockOf(payload));
    m_reception.push_back(reception);
}

// NaN stands for no following time. Numbering runs on afterwards; only discard() restarts it.
void CsvRowTimer::finish()
{
    handOn(std::numeric_limits<double>::quiet_NaN(), true);
    m_shared = std::numeric_limits<double>::quiet_NaN();
}

void CsvRowTimer::discard()
{
    m_payloads.clear();
    m_clock.clear();
    m_reception.clear();
    m_untimed = 0;
    m_count = 0;
    m_shared = std::numeric_limits<double>::quiet_NaN();
    m_passing = false;
}

void CsvRowTimer::handOn(double following, bool estimate)
{
    const std::size_t held = m_clock.size();
    if (held == 0)
        return;
    std::vector<RecordTime> times(held);
    if (estimate)
        estimateTimes(m_reception, m_clock, following, times);
    else
        std::transform(m_reception.begin(), m_reception.end(), times.begin(),
                       [](double reception) { return RecordTime{reception, false}; });
    for (std::size_t i = 0; i < held; ++i) {
        ++m_count;
        // The view points into m_payloads, which is emptied below, so the receiver must neither
        // keep it nor call add() from here.
        m_deliver(PayloadView(m_payloads.data() + i * kPayloadSize, kPayloadSize),
                  {m_count, m_reception[i], times[i].seconds});
    }
    m_payloads.clear();
    m_clock.clear();
    m_reception.clear();
    m_untimed = 0;
}

} // namespace veltra
