/*
 * Passes each decoded record on to the outputs attached to it. The time set by setTimeText() is
 * held in m_time and m_reception and applies to the payloads appended after it. With time columns
 * on, CSV rows go through m_timer, so finishCsv() must follow the last record.
 */
#include "streaming_sink.h"

#include "decoder/telemetry_frame.h"
#include "decoder/time_frame.h"

namespace veltra::exporter {

void StreamingSink::writeTimeColumns(bool on)
{
    if (!on) {
        m_timer.reset();
        return;
    }
    // The writer is looked up when a row is released, so one attached after this call is still
    // used.
    m_timer.emplace([this](PayloadView payload, const CsvRowTime& time) {
        if (m_parallel)
            m_parallel->writeRecord(payload, time);
        if (m_csv)
            m_csv->writeRecord(payload, time);
    });
}

void StreamingSink::finishCsv()
{
    if (!m_timer)
        return;
    m_timer->finish();
    if (m_lineByLine) {
        if (m_csv)
            m_csv->flush();
        m_lineByLine->flush();
    }
}

void StreamingSink::setTimeText(std::string_view text)
{
    m_time = text;
    // As the record store reads it: a text in another form gives no time.
    const std::optional<std::uint64_t> milliseconds = parseUtcMilliseconds(text);
    m_reception =
        milliseconds ? static_cast<double>(*milliseconds) / 1000.0 : std::numeric_limits<double>::quiet_NaN();
    if (m_records)
        m_records->setTimeText(text);
}

void StreamingSink::appendPayload(PayloadView payload)
{
    ++m_count;
    if (m_records)
        m_records->appendPayload(payload);
    if (m_timer)
        m_timer->add(payload, m_reception);
    else if (m_parallel)
        m_parallel->writeRecord(payload);
    // m_count is already raised, so numbers start at 1: a kept number of 3 picks the third record.
    const bool kept = m_keptNumber == m_count;
    if (!m_csv && !kept && !m_watch)
        return;
    decodePayload(payload, m_values, m_noValue);
    if (m_csv && !m_timer)
        m_csv->writeRecord(m_values);
    if (m_watch)
        m_watch->judge(m_count, m_time, m_values, m_noValue);
    if (m_lineByLine) {
        if (m_csv)
            m_csv->flush();
        m_lineByLine->flush();
    }
    if (kept)
        m_kept = m_values;
}

} // namespace veltra::exporter
