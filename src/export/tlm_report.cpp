/*
 * Lays out one record's ready-made texts as a report, two fields to a row with captions and units
 * from the field table, and derives the report's path from the log file's.
 */
#include "tlm_report.h"

#include "text_forms.h"

#include <filesystem>

namespace veltra {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// padRight() does not cut, so a value longer than 10 characters pushes the rest of its row to the
// right.
void appendHalf(std::string& row, std::string_view caption, std::string_view value, std::string_view unit,
                std::size_t unitWidth)
{
    row += padRight(caption, 32);
    row += padRight(value, 10);
    row += padRight(unit, unitWidth);
}

} // namespace

std::string tlmReport(const RecordTexts& record)
{
    std::string report;
    report.append(kTlmBanner).append(kLineEnd);
    report.append(kTlmBanner.size(), '=').append(kLineEnd);
    report.append("Satellite Time: ").append(record.satelliteTime).append(kLineEnd);
    report.append(kLineEnd);
    for (std::size_t i = 0; i < kFieldCount; i += 2) {
        const FieldDescriptor& left = fieldDescriptor(i);
        appendHalf(report, left.caption, record.values[i], left.unit, 10);
        report += " |  ";
        if (i + 1 < kFieldCount) {
            const FieldDescriptor& right = fieldDescriptor(i + 1);
            appendHalf(report, right.caption, record.values[i + 1], right.unit, 8);
        } else {
            // An odd field count leaves the last row without a right field; blanks keep its width.
            appendHalf(report, {}, {}, {}, 8);
        }
        report += kLineEnd;
    }
    return report;
}

std::string tlmReportPath(std::string_view logFile)
{
    std::filesystem::path path{std::string(logFile)};
    // Replaces the last extension alone: "a.b.log" becomes "a.b.tlm".
    path.replace_extension(".tlm");
    return path.string();
}

} // namespace veltra
