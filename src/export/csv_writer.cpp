/*
 * Turns records into lines of two-decimal cells and gathers them in a buffer that goes to the
 * stream when it runs short of room. The field table is condensed at compile time into kCsvFields,
 * by which the payload form of writeCsvLine() writes power-of-ten fields with integer arithmetic
 * alone. The line functions check no bounds, so each CsvWriter method makes room before it calls
 * them. writeCsv() feeds a whole snapshot through, by way of a CsvRowTimer when time columns are
 * wanted.
 */
#include "csv_writer.h"

#include "csv_cell.h"

#include "decoder/little_endian.h"
#include "decoder/telemetry_frame.h"
#include "text_forms.h"

#include <algorithm>
#include <array>

namespace veltra {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Must hold the header, and also the longest line with its time cells, since nothing checks the
// room again after a flush().
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr std::size_t kProgressInterval = 16384; // records

// How a field's text follows from its raw number: a conversion by a power of
// ten gives a double whose 15-digit form is the exact decimal of the raw
// number, and the "0.00" form rounds that decimal, so no floating-point step
// is needed for these fields.
enum class RawForm : std::uint8_t {
    // Raw 253 in tenths has multiplier 10: 2530 hundredths, written "25.30".
    Hundredths, ///< raw * multiplier hundredths
    // Raw 1235 gives (1235 + 5) / 10 = 124, written "1.24"; raw 1234 gives 123, "1.23".
    HalfTenths, ///< raw thousandths, rounded to hundredths half up
    Decoded,    ///< through the decoded value
};

struct CsvField {
    std::uint16_t offset; ///< in the payload
    Reader reader;
    RawForm form;
    std::uint32_t multiplier;
};

constexpr CsvField csvField(const FieldDescriptor& field)
{
    CsvField csv{static_cast<std::uint16_t>(field.position - kPayloadFirstPosition), field.reader, RawForm::Hundredths, 0};
    switch (field.conversion) {
    case Conversion::AsRead: csv.multiplier = 100; break;
    case Conversion::Div10: csv.multiplier = 10; break;
    case Conversion::Div100: csv.multiplier = 1; break;
    case Conversion::Div1000: csv.form = RawForm::HalfTenths; break;
    case Conversion::Mul100: csv.multiplier = 10000; break;
    case Conversion::Mul1000: csv.multiplier = 100000; break;
    // A conversion without a case here still gets its text, from the decoded value, only without
    // the integer shortcut.
    default: csv.form = RawForm::Decoded; break;
    }
    return csv;
}

constexpr std::array<CsvField, kFieldCount> kCsvFields = [] {
    std::array<CsvField, kFieldCount> fields{};
    for (std::size_t i = 0; i < kFieldCount; ++i)
        fields[i] = csvField(kFieldTable[i]);
    return fields;
}();

// Returns 64 bits because the largest 32-bit reading times 100000, about 4.3e14, would overflow
// 32.
std::uint64_t rawNumber(const std::uint8_t* at, Reader reader)
{
    switch (reader) {
    case Reader::Byte: return at[0];
    case Reader::UInt16: return loadUInt16(at);
    case Reader::UInt32: return loadUInt32(at);
    }
    return 0;
}

} // namespace

char* writeCsvLine(char* at, PayloadView payload, std::string_view decimalSeparator)
{
    FieldValues values;
    decodePayload(payload, values);
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        const CsvField& field = kCsvFields[i];
        const std::uint8_t* raw = payload.data() + field.offset;
        switch (field.form) {
        case RawForm::Hundredths:
            at = writeHundredthsText(at, rawNumber(raw, field.reader) * field.multiplier, decimalSeparator);
            break;
        case RawForm::HalfTenths:
            at = writeHundredthsText(at, (rawNumber(raw, field.reader) + 5) / 10, decimalSeparator);
            break;
        case RawForm::Decoded: at = writeDecimalText(at, values[i], decimalSeparator); break;
        }
        *at++ = ';';
    }
    return std::copy(kLineEnd.begin(), kLineEnd.end(), at);
}

std::string csvHeaderLine(bool timeColumns)
{
    std::string line(timeColumns ? kTimeColumnsHeader : std::string_view());
    for (const FieldDescriptor& field : kFieldTable) {
        // A ";" inside a caption becomes "_", so the header keeps as many cells as the lines below
        // it.
        appendCsvCell(line, field.caption, CsvCell::Text);
        line += ';';
    }
    return line;
}

char* writeCsvLine(char* at, const FieldValues& values, std::string_view decimalSeparator)
{
    for (const double value : values) {
        at = writeDecimalText(at, value, decimalSeparator);
        *at++ = ';';
    }
    return std::copy(kLineEnd.begin(), kLineEnd.end(), at);
}

CsvWriter::CsvWriter(std::ostream& out, std::string_view decimalSeparator)
    : m_out(out), m_separator(decimalSeparator), m_buffer(std::make_unique<char[]>(kBufferSize))
{
}

// The stream must outlive the writer, as gathered text is written here. Call discard() first to
// drop that text instead.
CsvWriter::~CsvWriter()
{
    flush();
}

void CsvWriter::writeHeader(bool timeColumns)
{
    const std::string header = csvHeaderLine(timeColumns) + std::string(kLineEnd);
    if (kBufferSize - m_used < header.size())
        flush();
    std::copy(header.begin(), header.end(), m_buffer.get() + m_used);
    m_used += header.size();
}

void CsvWriter::discard()
{
    m_used = 0;
}

void CsvWriter::writeRecord(const FieldValues& values)
{
    // Separators are one or two UTF-8 characters; anything longer goes the slow way.
    if (m_separator.size() > kMaxFastCsvSeparator) {
        // Gathered lines go first, because the values below bypass the buffer and would otherwise
        // land ahead of them.
        flush();
        for (const double value : values)
            m_out << decimalText(value, m_separator) << ';';
        m_out << kLineEnd;
        return;
    }
    if (kBufferSize - m_used < kLongestCsvLine)
        flush();
    char* const at = writeCsvLine(m_buffer.get() + m_used, values, m_separator);
    m_used = static_cast<std::size_t>(at - m_buffer.get());
}

void CsvWriter::writeRecord(PayloadView payload)
{
    if (m_separator.size() > kMaxFastCsvSeparator) {
        FieldValues values;
        decodePayload(payload, values);
        writeRecord(values);
        return;
    }
    if (kBufferSize - m_used < kLongestCsvLine)
        flush();
    char* const at = writeCsvLine(m_buffer.get() + m_used, payload, m_separator);
    m_used = static_cast<std::size_t>(at - m_buffer.get());
}

void CsvWriter::writeRecord(PayloadView payload, const CsvRowTime& time)
{
    if (kBufferSize - m_used < kLongestTimeCells + kLongestCsvLine)
        flush();
    // With a separator too long for the fast form, writeRecord() flushes these cells before it
    // streams the values, so they still open the line.
    m_used = static_cast<std::size_t>(writeTimeCells(m_buffer.get() + m_used, time) - m_buffer.get());
    writeRecord(payload);
}

// Empties the buffer into m_out but does not flush that stream itself.
void CsvWriter::flush()
{
    if (m_used > 0)
        m_out.write(m_buffer.get(), static_cast<std::streamsize>(m_used));
    m_used = 0;
}

bool writeCsv(std::ostream& out, const RecordSnapshot& store, std::string_view decimalSeparator,
              const CsvProgress& progress, bool timeColumns)
{
    CsvWriter writer(out, decimalSeparator);
    writer.writeHeader(timeColumns);
    CsvRowTimer timer(
        [&](PayloadView payload, const CsvRowTime& time) { writer.writeRecord(payload, time); });
    for (std::size_t number = 1; number <= store.recordCount(); ++number) {
        if (timeColumns) {
            timer.add(store.payload(number), store.receptionSeconds(number));
        } else {
            writer.writeRecord(store.payload(number));
        }
        // On a stop the writer's destructor still writes the gathered lines, while records held by
        // the timer are dropped. The number counts records read, which with time columns may be
        // ahead of the lines.
        if (progress && number % kProgressInterval == 0 && !progress(number))
            return false;
    }
    // Must come before flush(), as it hands the last held records to the writer.
    timer.finish();
    writer.flush();
    // The answer is ignored, as no record is left to write. An empty store gets this call too,
    // with 0.
    if (progress)
        progress(store.recordCount());
    return true;
}

} // namespace veltra
