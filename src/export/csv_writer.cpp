#include "csv_writer.h"

#include "decoder/telemetry_frame.h"
#include "text_forms.h"

#include <algorithm>

namespace veltra {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr std::size_t kProgressInterval = 16384; // records
// Separators are one or two UTF-8 characters; anything longer goes the slow way.
constexpr std::size_t kMaxFastSeparator = 8;

} // namespace

std::string csvHeaderLine()
{
    std::string line;
    for (const FieldDescriptor& field : kFieldTable) {
        line += field.caption;
        line += ';';
    }
    return line;
}

CsvWriter::CsvWriter(std::ostream& out, std::string_view decimalSeparator)
    : m_out(out), m_separator(decimalSeparator), m_buffer(std::make_unique<char[]>(kBufferSize))
{
}

CsvWriter::~CsvWriter()
{
    flush();
}

void CsvWriter::writeHeader()
{
    const std::string header = csvHeaderLine() + std::string(kLineEnd);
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
    constexpr std::size_t kLongestLine = kFieldCount * (kMaxDecimalTextLength + kMaxFastSeparator + 1) + 2;
    if (m_separator.size() > kMaxFastSeparator) {
        flush();
        for (const double value : values)
            m_out << decimalText(value, m_separator) << ';';
        m_out << kLineEnd;
        return;
    }
    if (kBufferSize - m_used < kLongestLine)
        flush();
    char* at = m_buffer.get() + m_used;
    for (const double value : values) {
        at = writeDecimalText(at, value, m_separator);
        *at++ = ';';
    }
    at = std::copy(kLineEnd.begin(), kLineEnd.end(), at);
    m_used = static_cast<std::size_t>(at - m_buffer.get());
}

void CsvWriter::flush()
{
    if (m_used > 0)
        m_out.write(m_buffer.get(), static_cast<std::streamsize>(m_used));
    m_used = 0;
}

bool writeCsv(std::ostream& out, const RecordSnapshot& store, std::string_view decimalSeparator,
              const CsvProgress& progress)
{
    CsvWriter writer(out, decimalSeparator);
    writer.writeHeader();
    FieldValues values;
    for (std::size_t number = 1; number <= store.recordCount(); ++number) {
        decodePayload(store.payload(number), values);
        writer.writeRecord(values);
        if (progress && number % kProgressInterval == 0 && !progress(number))
            return false;
    }
    writer.flush();
    if (progress)
        progress(store.recordCount());
    return true;
}

} // namespace veltra
