#include "csv_writer.h"

#include "text_forms.h"

namespace veltra {

namespace {
constexpr std::string_view kLineEnd = "\r\n";
}

std::string csvHeaderLine()
{
    std::string line;
    for (const FieldDescriptor& field : kFieldTable) {
        line += field.caption;
        line += ';';
    }
    return line;
}

void writeCsv(std::ostream& out, const RecordStore& store, std::string_view decimalSeparator)
{
    out << csvHeaderLine() << kLineEnd;
    std::string line;
    for (std::size_t number = 1; number <= store.recordCount(); ++number) {
        line.clear();
        for (const double value : store.record(number).values) {
            line += decimalText(value, decimalSeparator);
            line += ';';
        }
        line += kLineEnd;
        out << line;
    }
}

} // namespace veltra
