/*
 * Words the result of reading a file as one line for the user, and cuts the clock time out of a
 * reception time.
 */
#include "summary_text.h"

#include "decoder/log_file_reader.h"

#include <QFile>

namespace veltra::ui {

QString summaryText(const QString& file, const FileSummary& summary)
{
    // Both early returns use the first warning, so there must be one whenever either flag is set.
    if (summary.readFailed)
        return file + QStringLiteral(": ") + QString::fromStdString(summary.warnings.front().detail);
    if (summary.outOfMemory)
        return QFile::decodeName(QByteArray::fromStdString(summary.warnings.front().detail));
    QString text = file + QStringLiteral(": %1 records").arg(summary.records);
    if (summary.skippedShort > 0)
        text += QStringLiteral(", %1 frames skipped as too short").arg(summary.skippedShort);
    if (summary.droppedMalformed > 0)
        text += QStringLiteral(", %1 malformed frames dropped").arg(summary.droppedMalformed);
    if (summary.cutOff > 0)
        text += QStringLiteral(", last frame cut off");
    if (summary.bytesRead != summary.sizeAtOpen)
        text += summary.bytesRead > summary.sizeAtOpen ? QStringLiteral(", the file grew while it was read")
                                                       : QStringLiteral(", the file shrank while it was read");
    return text;
}

QString clockTime(const std::string& time)
{
    // The size is tested first, which keeps the indexes in range. Only the separators are checked,
    // not the digits; the 8 characters from 11 on are the time.
    const bool usual = time.size() >= 19 && time[10] == ' ' && time[13] == ':' && time[16] == ':';
    return usual ? QString::fromStdString(time.substr(11, 8)) : QString();
}

} // namespace veltra::ui
