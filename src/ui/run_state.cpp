/*
 * Builds the starting state of a run and decides whether its reports may be written, answering
 * with the go-ahead or with the sentence that explains the refusal.
 */
#include "run_state.h"

#include "export/csv_writer.h"
#include "export/tlm_report.h"

#include <QFile>

namespace veltra::ui {

RunState RunState::ofFiles(const QList<QByteArray>& files)
{
    RunState run;
    run.source = Source::Files;
    run.inputs = files;
    return run;
}

RunState RunState::ofServer(const QString& server)
{
    RunState run;
    run.source = Source::Live;
    run.server = server;
    return run;
}

// The type held tells the outcome: a QByteArray is the path, a QString the refusal. The missing
// log is checked first, so an unrecorded live run gets that reason even with a record on screen.
std::variant<QByteArray, QString> RunState::tlmReportPath(bool recordShown) const
{
    if (log.isEmpty())
        return isLive() ? QStringLiteral("the pass is not recorded: no log file to name the TLM report after")
                        : QStringLiteral("no input file");
    // A report of nothing would replace a good one with a blank one.
    if (!recordShown)
        return QStringLiteral("no record on screen: no TLM report written");
    return QByteArray::fromStdString(veltra::tlmReportPath(log.toStdString()));
}

std::optional<QString> RunState::csvRefusal(std::size_t records) const
{
    if (records > 0)
        return std::nullopt;
    // The name is passed with its length, so it needs no terminating null.
    const QString name = QString::fromLatin1(kCsvFileName.data(), static_cast<qsizetype>(kCsvFileName.size()));
    return QStringLiteral("no records to write: %1 left as it was").arg(name);
}

} // namespace veltra::ui
