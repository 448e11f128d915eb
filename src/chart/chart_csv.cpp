/*
 * Streams the chosen records as semicolon-separated text, a line at a time. The same field
 * indices, in the same order, pick the captions and then each record's values, so the columns stay
 * under their captions; with no records, only the header is written.
 */
#include "chart_csv.h"

#include "export/csv_cell.h"
#include "export/text_forms.h"

namespace veltra {

bool writeChartData(std::ostream& out, const RecordSnapshot& store, std::span<const std::uint32_t> records,
                    const std::vector<std::size_t>& fields, std::string_view decimalSeparator,
                    const std::function<bool(std::size_t)>& progress)
{
    constexpr std::size_t kProgressInterval = 16384; // lines
    out << "Record;Reception Time;";
    for (const std::size_t field : fields)
        out << csvCell(fieldDescriptor(field).caption, CsvCell::Text) << ';';
    out << "\r\n";
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint32_t record = records[i];
        const FieldValues values = store.values(record);
        out << record << ';' << csvCell(store.timeText(record), CsvCell::ReceptionTime) << ';';
        for (const std::size_t field : fields)
            out << decimalText(values[field], decimalSeparator) << ';';
        out << "\r\n";
        if (progress && (i + 1) % kProgressInterval == 0 && !progress(i + 1))
            return false;
    }
    return true;
}

} // namespace veltra
