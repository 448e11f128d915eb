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

RunState RunState::ofServer(const QString& server, const QByteArray& passName)
{
    RunState run;
    run.source = Source::Live;
    run.server = server;
    run.passName = passName;
    run.log = passName;
    return run;
}

std::variant<QByteArray, QString> RunState::tlmReportPath(bool recordShown) const
{
    // Until the pass brings a record, the records on screen are an older run's.
    if (isLive() && !hasRecords)
        return QStringLiteral("no record of the pass yet: no TLM report written");
    if (log.isEmpty())
        return QStringLiteral("no input file");
    // A report of nothing would replace a good one with a blank one.
    if (!recordShown)
        return QStringLiteral("no record on screen: no TLM report written");
    return QByteArray::fromStdString(veltra::tlmReportPath(log.toStdString()));
}

std::optional<QString> RunState::csvRefusal(std::size_t records) const
{
    if (records > 0)
        return std::nullopt;
    const QString name = QString::fromLatin1(kCsvFileName.data(), static_cast<qsizetype>(kCsvFileName.size()));
    return QStringLiteral("no records to write: %1 left as it was").arg(name);
}

} // namespace veltra::ui
