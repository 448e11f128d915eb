#include "csv_cell.h"

#include "decoder/time_frame.h"

namespace veltra {

void appendCsvCell(std::string& line, std::string_view text, CsvCell kind)
{
    if (kind == CsvCell::ReceptionTime) {
        // The form holds none of the characters below; anything else is no
        // time, as it is to sharing.
        if (parseUtcMilliseconds(text))
            line += text;
        return;
    }
    for (const char c : text)
        line += c == ';' || c == '"' || c == '\r' || c == '\n' ? '_' : c;
}

std::string csvCell(std::string_view text, CsvCell kind)
{
    std::string cell;
    appendCsvCell(cell, text, kind);
    return cell;
}

} // namespace veltra
