#include "chart_csv.h"

#include "export/text_forms.h"

#include <algorithm>

namespace veltra {

void writeChartData(std::ostream& out, const RecordSnapshot& store, const ChartKeys& keys,
                    const std::vector<ChartedField>& fields, std::size_t begin, std::size_t end,
                    std::string_view decimalSeparator)
{
    out << "Record;Reception Time;";
    for (const ChartedField& charted : fields)
        out << fieldDescriptor(charted.field).caption << ';';
    out << "\r\n";
    end = std::min(end, keys.size());
    for (std::size_t i = begin; i < end; ++i) {
        const std::uint32_t record = keys.records[i];
        out << record << ';' << store.timeText(record) << ';';
        for (const ChartedField& charted : fields)
            out << decimalText(charted.series->values()[i], decimalSeparator) << ';';
        out << "\r\n";
    }
}

} // namespace veltra
