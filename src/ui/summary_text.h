#pragma once

#include <QString>

namespace veltra {
struct FileSummary;
}

namespace veltra::ui {

/// What the status line says of a decoded file: its records and what did not
/// become one, or why the file could not be read.
QString summaryText(const QString& file, const FileSummary& summary);

} // namespace veltra::ui
