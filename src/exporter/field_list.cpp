/*
 * Writes the table of fields as CSV or as aligned columns. Both forms take their rows from
 * cellsOf(), in field order, and build the whole text in memory before writing it to the stream
 * once. The headings, the cells and the column widths are matched by position alone, so a new
 * column has to be added at the same place in all of them.
 */
#include "field_list.h"

#include "decoder/field_panels.h"
#include "decoder/field_table.h"
#include "export/csv_cell.h"
#include "sharing/field_names.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace veltra::exporter {

namespace {

constexpr std::array<std::string_view, 5> kCsvHeadings{"index", "caption", "unit", "tab", "name"};
constexpr std::array<std::string_view, 5> kHeadings{"index", "caption", "unit", "tab", "InfluxDB/MQTT name"};

std::array<std::string, 5> cellsOf(std::size_t field)
{
    const FieldDescriptor& descriptor = fieldDescriptor(field);
    return {std::to_string(field), std::string(descriptor.caption), std::string(descriptor.unit),
            std::string(panels::fieldTab(field)), std::string(share::fieldName(field))};
}

void writeCsv(std::ostream& out)
{
    std::string line;
    // The last heading is recognised by its text, not its position: a heading equal to "name"
    // earlier in the row would end the line too soon.
    for (const std::string_view heading : kCsvHeadings)
        line += std::string(heading) + (heading == kCsvHeadings.back() ? "\n" : ";");
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        const std::array<std::string, 5> cells = cellsOf(field);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            appendCsvCell(line, cells[i], CsvCell::Text);
            line += i + 1 == cells.size() ? '\n' : ';';
        }
    }
    out << line;
}

void writeColumns(std::ostream& out)
{
    // The widths start from the headings and grow to the longest cell, which takes a full pass
    // over the fields before the first row can be laid out.
    std::array<std::size_t, 5> widths{};
    for (std::size_t i = 0; i < widths.size(); ++i)
        widths[i] = kHeadings[i].size();
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        const std::array<std::string, 5> cells = cellsOf(field);
        for (std::size_t i = 0; i < cells.size(); ++i)
            widths[i] = std::max(widths[i], cells[i].size());
    }
    std::string text;
    // Generic because the headings are string views while the cells are strings. The paddings
    // cannot go below zero, since widths covers every row passed here. Index 7 under the
    // five-letter "index" gets four blanks before it.
    const auto appendRow = [&](const auto& cells) {
        std::string row;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string_view cell = cells[i];
            // The index stands right, as numbers do; the last column has no padding after it.
            if (i == 0)
                row += std::string(widths[i] - cell.size(), ' ') + std::string(cell);
            else if (i + 1 == cells.size())
                row += std::string(cell);
            else
                row += std::string(cell) + std::string(widths[i] - cell.size(), ' ');
            if (i + 1 < cells.size())
                row += "  ";
        }
        // When the last cell is empty, the padding and the gap before it would otherwise end the
        // line.
        while (row.ends_with(' '))
            row.pop_back();
        text += row + '\n';
    };
    appendRow(kHeadings);
    for (std::size_t field = 0; field < kFieldCount; ++field)
        appendRow(cellsOf(field));
    out << text;
}

} // namespace

void writeFieldList(std::ostream& out, FieldListFormat format)
{
    if (format == FieldListFormat::Csv)
        writeCsv(out);
    else
        writeColumns(out);
}

} // namespace veltra::exporter
