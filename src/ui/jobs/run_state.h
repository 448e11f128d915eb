#pragma once

// What the window knows of its current run, as one value: it is replaced whole
// when a run starts, so nothing of an older run (a file name, a server, a
// problem) can outlive it. Every command that writes a file asks it first, and
// the status line shows it.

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

struct RunState {
    enum class Source { None, Files, Live };

    static RunState ofFiles(const QList<QByteArray>& files);
    /// A live run from @p server; @p passName, named after the pass's UTC start,
    /// names its outputs until a recording does.
    static RunState ofServer(const QString& server, const QByteArray& passName);

    Source source = Source::None;
    QList<QByteArray> inputs; ///< the selection of a file run, in the file system's bytes
    /// The log the reports are named after, in the file system's bytes: the
    /// file read last of a file run; the recording of a live run, or its pass name.
    QByteArray log;
    QByteArray passName; ///< of a live run: named after its UTC start
    QString lastSummary;      ///< of the file read last
    QStringList filesNotRead; ///< "file: reason" of each file that could not be read

    // Of a live run.
    QString server; ///< "host:port"
    bool ended = false;
    std::optional<LinkState> link;
    QString problem; ///< why the link last failed, for the message of the next retry
    LiveCounts counts;
    QByteArray recording; ///< empty when the pass is not recorded
    std::uint64_t recordedFrames = 0;
    QString recordingProblem;
    QString lastFrameTime; ///< "10:21:05 UTC" of the newest record
    /// When the newest record arrived, for "(12 s ago)"; none before the first.
    std::optional<std::chrono::steady_clock::time_point> lastFrameArrival;
    bool hasRecords = false; ///< the pass has brought a record

    bool isLive() const { return source == Source::Live; }
    /// Where "Write TLM File" may write the report of the record on screen, or
    /// why it may not, as the status line says it.
    std::variant<QByteArray, QString> tlmReportPath(bool recordShown) const;
    /// Why "Write CSV File" may not write @p records records, as the status
    /// line says it; nothing when it may.
    std::optional<QString> csvRefusal(std::size_t records) const;
};

} // namespace veltra::ui
