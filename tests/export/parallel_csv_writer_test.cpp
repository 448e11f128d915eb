// The CSV formatted on several threads, and the line written from raw numbers,
// against the single-threaded writer of decoded values: the same bytes.

#include "export/csv_writer.h"
#include "export/parallel_csv_writer.h"

#include "decoder/telemetry_frame.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <sstream>
#include <vector>

namespace veltra {
namespace {

// Sanitizers make formatting ten times slower; the plain build takes the full
// archive and every two-byte raw number, they a tenth and every seventh.
#if defined(VELTRA_SANITIZED)
constexpr std::size_t kArchiveRecords = 100000;
constexpr std::uint64_t kRawStride = 7;
constexpr int kRandomRaws = 10000;
#else
constexpr std::size_t kArchiveRecords = 1000000;
constexpr std::uint64_t kRawStride = 1;
constexpr int kRandomRaws = 100000;
#endif

std::vector<std::uint8_t> randomPayloads(std::size_t records, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> payloads(records * kPayloadSize);
    for (std::uint8_t& byte : payloads)
        byte = static_cast<std::uint8_t>(random());
    return payloads;
}

PayloadView payloadAt(const std::vector<std::uint8_t>& payloads, std::size_t index)
{
    return PayloadView(payloads.data() + index * kPayloadSize, kPayloadSize);
}

// Keeps a file's length and an FNV-1a hash of its bytes, not the bytes: the
// CSV of a million records is most of a gigabyte.
class DigestBuffer : public std::streambuf {
public:
    std::pair<std::size_t, std::uint64_t> digest() const { return {m_length, m_hash}; }

protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            const char byte = traits_type::to_char_type(c);
            xsputn(&byte, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        for (std::streamsize i = 0; i < count; ++i)
            m_hash = (m_hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ULL;
        m_length += static_cast<std::size_t>(count);
        return count;
    }

private:
    std::size_t m_length = 0;
    std::uint64_t m_hash = 0xCBF29CE484222325ULL;
};

std::pair<std::size_t, std::uint64_t> singleThreaded(const std::vector<std::uint8_t>& payloads, std::string_view separator)
{
    DigestBuffer digest;
    std::ostream out(&digest);
    CsvWriter writer(out, separator);
    writer.writeHeader();
    FieldValues values;
    for (std::size_t i = 0; i < payloads.size() / kPayloadSize; ++i) {
        decodePayload(payloadAt(payloads, i), values);
        writer.writeRecord(values);
    }
    writer.flush();
    return digest.digest();
}

TEST(ParallelCsvWriter, SameBytesAsTheSingleThreadedWriter)
{
    const struct {
        const char* separator;
        unsigned threads;
        std::size_t records;
    } cases[] = {
        {".", 1, 3000},
        {",", 2, kArchiveRecords},
        {"\xD9\xAB", 3, 20000}, // the Arabic decimal separator, two bytes
        {".", 4, 1},
        {".", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.separator << " " << c.threads << " threads, " << c.records << " records");
        const std::vector<std::uint8_t> payloads = randomPayloads(c.records, c.threads);
        DigestBuffer digest;
        std::ostream out(&digest);
        ParallelCsvWriter writer(out, c.separator, c.threads);
        writer.writeHeader();
        for (std::size_t i = 0; i < c.records; ++i)
            writer.writeRecord(payloadAt(payloads, i));
        writer.flush();
        EXPECT_EQ(digest.digest(), singleThreaded(payloads, c.separator)) << "{length, hash}";
    }
}

TEST(ParallelCsvWriter, DiscardedRecordsAreNeverWritten)
{
    const std::vector<std::uint8_t> payloads = randomPayloads(5000, 11);
    std::ostringstream out;
    {
        ParallelCsvWriter writer(out, ".", 2);
        for (std::size_t i = 0; i < 5000; ++i)
            writer.writeRecord(payloadAt(payloads, i));
        writer.discard();
        writer.flush();
        const std::string written = out.str();
        EXPECT_TRUE(written.empty() || written.ends_with("\r\n")) << "whole lines only";
        writer.writeRecord(payloadAt(payloads, 0)); // and the destructor forgets this one
    }
}

// Every field at once carries the same raw number, so each line tries all 111
// fields; the two-byte fields see every raw number they can hold.
TEST(WriteCsvLine, FromRawNumbersAsFromDecodedValues)
{
    std::vector<std::uint64_t> raws;
    for (std::uint64_t raw = 0; raw < 65536; raw += kRawStride)
        raws.push_back(raw);
    std::mt19937 random(3);
    for (int i = 0; i < kRandomRaws; ++i)
        raws.push_back(random());
    for (const std::uint64_t extreme : {0xFFFFFFFFULL, 0xFFFFFFFEULL, 4294967295ULL / 100, 999999999ULL, 1000000000ULL})
        raws.push_back(extreme);
    std::vector<char> fromRaw(kLongestCsvLine);
    std::vector<char> fromValues(kLongestCsvLine);
    for (const char* separator : {".", ","}) {
        for (const std::uint64_t raw : raws) {
            std::array<std::uint8_t, kPayloadSize> payload{};
            for (const FieldDescriptor& field : kFieldTable)
                for (std::uint16_t byte = 0; byte < readerWidth(field.reader); ++byte)
                    payload[field.position - kPayloadFirstPosition + byte] = static_cast<std::uint8_t>(raw >> (8 * byte));
            FieldValues values;
            decodePayload(payload, values);
            const std::string_view a(fromRaw.data(), static_cast<std::size_t>(writeCsvLine(fromRaw.data(), payload, separator) - fromRaw.data()));
            const std::string_view b(fromValues.data(), static_cast<std::size_t>(writeCsvLine(fromValues.data(), values, separator) - fromValues.data()));
            ASSERT_EQ(a, b) << "raw " << raw;
        }
    }
}

} // namespace
} // namespace veltra
