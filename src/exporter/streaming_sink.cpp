/*
 * Counts each record, passes its raw payload to the chart store and the parallel writer, and
 * decodes it here only when the CSV writer, the limit watch or the kept record needs the values.
 */
#include "streaming_sink.h"

#include "decoder/telemetry_frame.h"

namespace veltra::exporter {

void StreamingSink::appendPayload(PayloadView payload)
{
    ++m_count;
    if (m_records)
        m_records->appendPayload(payload);
    if (m_parallel)
        m_parallel->writeRecord(payload);
    const bool kept = m_keptNumber == m_count;
    if (!m_csv && !kept && !m_watch)
        return;
    decodePayload(payload, m_values, m_noValue);
    if (m_csv)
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
