#pragma once

// What the window knows of its current run, as one value: it is replaced whole
// when a run starts, so nothing of an older run (a file name, a server, a
// problem) can outlive it. Its methods say what happened to the run; every
// command that writes a file asks it first, and the status line shows it.

#include "decode_job.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace veltra::ui {

class RunState {
public:
    enum class Source { None, Files, Live };
    using TimePoint = std::chrono::steady_clock::time_point;

    static RunState ofFiles(const QList<QByteArray>& files);
    /// A live run from @p server; @p passName, named after the pass's UTC start,
    /// names its outputs until a recording does.
    static RunState ofServer(const QString& server, const QByteArray& passName, bool recordsPasses = false);

    // What happens to a file run.
    /// File @p path was read, as @p summary says: the reports are named after it.
    void fileRead(const QByteArray& path, const QString& summary);
    /// A file could not be read, as @p summary ("file: reason") says.
    void fileNotRead(const QString& summary);

    // What happens to a live run.
    /// Where the link stands, a recording that starts or fails, or why the link failed.
    void linkChanged(const LinkState& state);
    /// The counts and the recording of the feed so far, as the decode job hands it over.
    void feedReceived(const DecodedFile& feed);
    /// The pass brought records, the newest received at @p clockTime ("10:21:05"; empty: unknown).
    void recordsReceived(const QString& clockTime);
    /// The run is over.
    void end() { m_ended = true; }

    bool isLive() const { return m_source == Source::Live; }
    /// The selection of a file run, in the file system's bytes.
    const QList<QByteArray>& inputs() const { return m_inputs; }
    /// The log the reports are named after, in the file system's bytes: the
    /// file read last of a file run; the recording of a live run, or its pass name.
    const QByteArray& log() const { return m_log; }
    const QString& lastSummary() const { return m_lastSummary; } ///< of the file read last
    /// "file: reason" of each file that could not be read.
    const QStringList& filesNotRead() const { return m_filesNotRead; }

    // Of a live run.
    const QString& server() const { return m_server; } ///< "host:port"
    bool ended() const { return m_ended; }
    const std::optional<LinkState>& link() const { return m_link; }
    /// Why the link last failed, for the message of the next retry.
    const QString& problem() const { return m_problem; }
    const LiveCounts& counts() const { return m_counts; }
    /// The recording of the pass going on, or of the last; empty when it is not recorded.
    const QByteArray& recording() const { return m_recording; }
    /// The recording still grows: its pass goes on.
    bool recordingOpen() const { return m_recordingOpen && !m_ended; }
    std::uint64_t recordedFrames() const { return m_recordedFrames; }
    /// Each pass is recorded; none may have begun yet.
    bool recordsPasses() const { return m_recordsPasses; }
    /// The passes begun, and those of them recorded.
    int passes() const { return m_passes; }
    int recordedPasses() const { return m_recordedPasses; }
    /// The last pass ended, and the next has not begun: the retries are no trouble.
    bool betweenPasses() const { return m_betweenPasses; }
    const QString& recordingProblem() const { return m_recordingProblem; }
    const QString& lastFrameTime() const { return m_lastFrameTime; } ///< "10:21:05 UTC" of the newest record
    /// When the newest record arrived, for "(12 s ago)"; none before the first.
    const std::optional<TimePoint>& lastFrameArrival() const { return m_lastFrameArrival; }
    bool hasRecords() const { return m_hasRecords; } ///< the pass has brought a record

    /// Where "Write TLM File" may write the report of the record on screen, or
    /// why it may not, as the status line says it.
    std::variant<QByteArray, QString> tlmReportPath(bool recordShown) const;
    /// Why "Write CSV File" may not write @p records records, as the status
    /// line says it; nothing when it may.
    std::optional<QString> csvRefusal(std::size_t records) const;

private:
    Source m_source = Source::None;
    QList<QByteArray> m_inputs;
    QByteArray m_log;
    QByteArray m_passName; ///< of a live run: named after its UTC start
    QString m_lastSummary;
    QStringList m_filesNotRead;
    QString m_server;
    bool m_ended = false;
    std::optional<LinkState> m_link;
    QString m_problem;
    LiveCounts m_counts;
    QByteArray m_recording;
    bool m_recordingOpen = false;
    std::uint64_t m_recordedFrames = 0;
    bool m_recordsPasses = false;
    int m_passes = 0;
    int m_recordedPasses = 0;
    bool m_betweenPasses = false;
    QString m_recordingProblem;
    QString m_lastFrameTime;
    std::optional<TimePoint> m_lastFrameArrival;
    bool m_hasRecords = false;
};

} // namespace veltra::ui
