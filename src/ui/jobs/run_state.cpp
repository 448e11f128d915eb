/*
 * Keeps what is known of one run. ofFiles() or ofServer() makes a fresh value, the event methods
 * then overwrite single fields, and tlmReportPath() and csvRefusal() answer from the result or the
 * caller's count. The events meet in m_log, the name the report is derived from: a file read, a
 * recording or the pass name sets it.
 */
#include "run_state.h"

#include "export/csv_writer.h"
#include "export/tlm_report.h"

#include <QFile>

namespace veltra::ui {

RunState RunState::ofFiles(const QList<QByteArray>& files)
{
    RunState run;
    run.m_source = Source::Files;
    run.m_inputs = files;
    return run;
}

RunState RunState::ofServer(const QString& server, const QByteArray& passName, bool recordsPasses)
{
    RunState run;
    run.m_source = Source::Live;
    run.m_recordsPasses = recordsPasses;
    run.m_server = server;
    run.m_passName = passName;
    // Reports have a name from the start, before any recording is there to give one.
    run.m_log = passName;
    return run;
}

void RunState::fileRead(const QByteArray& path, const QString& summary)
{
    m_log = path;
    m_lastSummary = summary;
}

void RunState::fileNotRead(const QString& summary)
{
    m_filesNotRead << summary;
}

// Only Connected, Retrying and OutOfMemory replace m_link. Dropped and AttemptFailed leave just
// their reason in m_problem, which outlasts the retries until Connected clears it.
void RunState::linkChanged(const LinkState& state)
{
    switch (state.kind) {
    case LinkState::Kind::PassBegan:
        // A pass of its own: what the last one's recording did is said already.
        ++m_passes;
        m_betweenPasses = false;
        m_recordingProblem.clear();
        break;
    case LinkState::Kind::PassEnded:
        m_betweenPasses = true;
        m_recordingOpen = false;
        break;
    case LinkState::Kind::Recording:
        m_recording = QFile::encodeName(state.detail);
        m_recordingOpen = true;
        m_recordedFrames = 0;
        ++m_recordedPasses;
        m_log = m_recording;
        break;
    case LinkState::Kind::RecordingFailed: m_recordingProblem = state.detail; break;
    case LinkState::Kind::Dropped: m_problem = QStringLiteral("Connection lost"); break;
    case LinkState::Kind::AttemptFailed:
        m_problem = QStringLiteral("Cannot connect to %1: %2").arg(m_server, state.detail);
        break;
    case LinkState::Kind::Connected:
        m_link = state;
        m_problem.clear();
        break;
    case LinkState::Kind::Retrying:
    case LinkState::Kind::OutOfMemory: m_link = state; break;
    case LinkState::Kind::SharingFailed: break;
    }
}

// Each feed carries full totals, so they replace the old ones and are not added. An empty
// recordingProblem is skipped, or it would erase a reason that linkChanged() stored.
void RunState::feedReceived(const DecodedFile& feed)
{
    m_counts = feed.counts;
    m_recording = feed.recording;
    m_recordingOpen = feed.recordingOpen;
    m_log = feed.recording.isEmpty() ? m_passName : feed.recording;
    m_recordedFrames = feed.recordedFrames;
    if (!feed.recordingProblem.isEmpty())
        m_recordingProblem = feed.recordingProblem;
}

void RunState::recordsReceived(const QString& clockTime)
{
    m_hasRecords = true;
    m_lastFrameTime = clockTime.isEmpty() ? clockTime : clockTime + QStringLiteral(" UTC");
    // A steady clock, so that setting the system time cannot falsify the record's age.
    m_lastFrameArrival = std::chrono::steady_clock::now();
}

// The order of the checks matters: a live run has its pass name in m_log from the start, so only
// the first check stops a report made from records still on screen.
std::variant<QByteArray, QString> RunState::tlmReportPath(bool recordShown) const
{
    // Until the pass brings a record, the records on screen are an older run's.
    if (isLive() && !m_hasRecords)
        return QStringLiteral("no record of the pass yet: no TLM report written");
    if (m_log.isEmpty())
        return QStringLiteral("no input file");
    // A report of nothing would replace a good one with a blank one.
    if (!recordShown)
        return QStringLiteral("no record on screen: no TLM report written");
    return QByteArray::fromStdString(veltra::tlmReportPath(m_log.toStdString()));
}

std::optional<QString> RunState::csvRefusal(std::size_t records) const
{
    if (records > 0)
        return std::nullopt;
    const QString name = QString::fromLatin1(kCsvFileName.data(), static_cast<qsizetype>(kCsvFileName.size()));
    return QStringLiteral("no records to write: %1 left as it was").arg(name);
}

} // namespace veltra::ui
