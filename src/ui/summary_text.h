#pragma once

#include <QString>

#include <string>

namespace veltra {
struct FileSummary;
}

namespace veltra::ui {

/// What the status line says of a decoded file: its records and what did not
/// become one, or why the file could not be read.
QString summaryText(const QString& file, const FileSummary& summary);

/// "10:21:05" of a reception time in the usual form "2026-03-14 10:21:05.123 UTC";
/// empty for any other text.
QString clockTime(const std::string& time);

} // namespace veltra::ui
