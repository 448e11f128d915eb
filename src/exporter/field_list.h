#pragma once

// veltra-export --list-fields: every field with what a user needs to name it
// anywhere: its caption (--chart, limits.ini), its unit, the window's tab that
// shows it, and its name in InfluxDB points and MQTT telemetry.

#include <ostream>

namespace veltra::exporter {

enum class FieldListFormat {
    Columns, ///< aligned columns under a heading line, for a person
    Csv,     ///< "index;caption;unit;tab;name" and a line per field, as our other CSV files
};

/// Writes the 111 fields in their order, with their index from 0.
void writeFieldList(std::ostream& out, FieldListFormat format);

} // namespace veltra::exporter
