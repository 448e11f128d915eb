/*
 * Gathers one pass's records and leaves two files beside its recording: a TLM report made from the
 * last record alone, and an alarms file fed with each record as it comes. add() takes the records
 * in order, then write() puts both files in place. readRecording() decodes a stored recording into
 * that same add(), so records read back go through the same judging and counting as live ones.
 */
#include "pass_report.h"

#include "decoder/log_file_reader.h"
#include "decoder/telemetry_frame.h"
#include "export/tlm_report.h"

namespace veltra::station {

namespace {

// The records of a recording read back, handed to its report.
class ReportSink final : public FrameSink {
public:
    explicit ReportSink(PassReport& report) : m_report(report) {}
    // Copied and held: each payload is added under the time text set last before it.
    void setTimeText(std::string_view text) override { m_time = text; }
    void appendPayload(PayloadView payload) override
    {
        decodePayload(payload, m_values, m_noValue);
        m_report.add(m_time, m_values, m_noValue);
    }

private:
    PassReport& m_report;
    std::string m_time;
    FieldValues m_values{};
    NoValueFlags m_noValue;
};

} // namespace

// "a.kss" gives "a.alarms.csv"; a name without that ending is kept whole, so "a.log" gives
// "a.log.alarms.csv".
std::string alarmsPathOf(const std::string& recording)
{
    const std::string stem =
        recording.ends_with(".kss") ? recording.substr(0, recording.size() - 4) : recording;
    return stem + ".alarms.csv";
}

PassReport::PassReport(std::string recording, const LimitTable* limits, const TextLocale& locale,
                       StationLog& log)
    : m_recording(std::move(recording)), m_locale(locale), m_log(log)
{
    if (!limits)
        return;
    m_alarms = std::make_unique<AtomicFile>(alarmsPathOf(m_recording));
    if (!m_alarms->isOpen())
        m_log.error("no alarms for this pass: " + m_alarms->error());
    // Made even when the alarms file did not open: with a null stream the records are still
    // judged, so the counts of red and yellow values stay available.
    m_watch.emplace(*limits, m_alarms->isOpen() ? &m_alarms->stream() : nullptr, m_locale.decimalSeparator);
}

void PassReport::add(std::string_view time, const FieldValues& values, const NoValueFlags& noValue)
{
    // Counted before judging, so the first record is number 1.
    ++m_records;
    m_last = values;
    if (m_watch)
        m_watch->judge(m_records, time, values, noValue);
}

std::string PassReport::valuesOutOfLimits() const
{
    if (!m_watch)
        return {};
    return ", " + std::to_string(m_watch->redValues()) + " red and " +
           std::to_string(m_watch->yellowValues()) + " yellow values";
}

bool PassReport::write(bool withReport)
{
    bool written = true;
    // A pass without a single record has no last values: no report is written, and that alone is
    // no failure.
    if (m_last && withReport) {
        AtomicFile report(tlmReportPath(m_recording));
        if (report.isOpen())
            report.stream() << tlmReport(m_locale.recordTexts(*m_last));
        if (const std::string error = report.isOpen() ? report.commit() : report.error(); !error.empty()) {
            m_log.error("no TLM report for this pass: " + error);
            written = false;
        }
    }
    // A failure of one file does not keep the other from being tried.
    if (m_alarms && !m_alarms->isOpen()) {
        written = false; // said when the pass began
    } else if (m_alarms) {
        if (const std::string error = m_alarms->commit(); !error.empty()) {
            m_log.error("no alarms for this pass: " + error);
            written = false;
        }
    }
    return written;
}

RecordingRead readRecording(const std::string& recording, PassReport& report)
{
    ReportSink sink(report);
    const FileSummary summary = decodeLogFile(recording, sink);
    RecordingRead read;
    // Counts what was met in the file, not only what was decoded: 10 records, 3 time frames and 1
    // short one make 14 frames, while the report holds 10 records.
    read.frames = summary.records + summary.timeFrames + summary.skippedShort + summary.droppedMalformed;
    // A failure that brought no warning still gets a text, since an empty problem means that the
    // recording was read.
    if (summary.failed())
        read.problem =
            summary.warnings.empty() ? std::string("cannot read it") : summary.warnings.front().detail;
    return read;
}

} // namespace veltra::station
