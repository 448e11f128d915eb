#pragma once

// What the window knows of its current run, as one value: it is replaced whole
// when a run starts, so nothing of an older run (a file name, a server, a
// problem) can outlive it. Every command that writes a file asks it first.

#include "decode_job.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace veltra::ui {

struct RunState {
    enum class Source { None, Files, Live };

    static RunState ofFiles(const QList<QByteArray>& files);
    static RunState ofServer(const QString& server);

    Source source = Source::None;
    QList<QByteArray> inputs; ///< the selection of a file run, in the file system's bytes
    /// The log the reports are named after, in the file system's bytes: the
    /// file read last of a file run, the recording of a live run.
    QByteArray log;
    QString lastSummary;      ///< of the file read last
    QStringList filesNotRead; ///< "file: reason" of each file that could not be read

    QString server; ///< of a live run: "host:port"
    std::optional<LinkState> link;
    QString recordingProblem;
    QElapsedTimer sinceLastRecord;

    bool isLive() const { return source == Source::Live; }
    /// Where "Write TLM File" may write the report of the record on screen, or
    /// why it may not, as the status line says it.
    std::variant<QByteArray, QString> tlmReportPath(bool recordShown) const;
    /// Why "Write CSV File" may not write @p records records, as the status
    /// line says it; nothing when it may.
    std::optional<QString> csvRefusal(std::size_t records) const;
};

} // namespace veltra::ui
