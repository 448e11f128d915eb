#include "tlm_report.h"

#include "text_forms.h"

#include <filesystem>

namespace veltra {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

void appendHalf(std::string& row, const FieldTexts& field, std::size_t unitWidth)
{
    row += padRight(field.caption, 32);
    row += padRight(field.value, 10);
    row += padRight(field.unit, unitWidth);
}

} // namespace

std::string tlmReport(std::string_view satelliteTime, std::span<const FieldTexts> fields)
{
    std::string report;
    report.append(kTlmBanner).append(kLineEnd);
    report.append(kTlmBanner.size(), '=').append(kLineEnd);
    report.append("Satellite Time: ").append(satelliteTime).append(kLineEnd);
    report.append(kLineEnd);
    for (std::size_t i = 0; i < fields.size(); i += 2) {
        appendHalf(report, fields[i], 10);
        report += " |  ";
        appendHalf(report, i + 1 < fields.size() ? fields[i + 1] : FieldTexts{}, 8);
        report += kLineEnd;
    }
    return report;
}

std::string tlmReportPath(std::string_view logFile)
{
    std::filesystem::path path{std::string(logFile)};
    path.replace_extension(".tlm");
    return path.string();
}

} // namespace veltra
