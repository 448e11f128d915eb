/*
 * Runs two tables of cases through the little-endian readers. The first covers readLittleEndian,
 * which takes a run of bytes by first and last index, returns a double and reports bad ranges
 * through a callback. The second covers readUInt16At and readUInt32At, which return an empty
 * optional when bytes are missing. SCOPED_TRACE puts the case name into each failure.
 */
#include "decoder/little_endian.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veltra {
namespace {

struct RunCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int first;
    int last;
    bool isUnsigned;
    // The index that bytes[0] goes by: with 1, a run from 1 starts at bytes[0], and a first of 0
    // lies before the array.
    int lowerIndex;
    double expected;
    bool reportsBadRange;
};

TEST(ReadLittleEndian, ReadsRunsAsTheTableSays)
{
    // A last of 0 means the end of the array, so 1 to 0 is a good range while 3 to 2 is refused.
    // Six bytes give 0x060504030201, which is below 2^53 and so exact in a double.
    const RunCase cases[] = {
        {"unsigned pair", {0x34, 0x12}, 0, 1, true, 0, 4660, false},
        {"all ones unsigned", {0xFF, 0xFF}, 0, 1, true, 0, 65535, false},
        {"all ones signed", {0xFF, 0xFF}, 0, 1, false, 0, -1, false},
        {"most negative", {0x00, 0x80}, 0, 1, false, 0, -32768, false},
        {"most positive", {0xFF, 0x7F}, 0, 1, false, 0, 32767, false},
        {"single byte is never signed", {0xFF}, 0, 0, false, 0, 255, false},
        {"last 0 reads to the end", {0x01, 0x00, 0x00, 0x01}, 1, 0, true, 1, 16777217, false},
        {"six bytes exact", {1, 2, 3, 4, 5, 6}, 0, 5, true, 0, 6618611909121.0, false},
        {"last before first", {1, 2, 3, 4}, 3, 2, true, 0, -1, true},
        {"negative first", {1, 2, 3, 4}, -1, 2, true, 0, -1, true},
        {"first below the array", {1, 2, 3, 4}, 0, 2, true, 1, 0, false},
        {"last beyond the array", {1, 2}, 0, 5, true, 0, 0, false},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        const double value = readLittleEndian(c.bytes, c.first, c.last, c.isUnsigned,
                                              [&](std::string_view m) { message = m; }, c.lowerIndex);
        EXPECT_EQ(value, c.expected);
        // The value -1 is also the right signed result for FF FF, so it takes the message to tell
        // a refused range from it.
        EXPECT_EQ(message, c.reportsBadRange ? std::string(kBadRangeMessage) : std::string());
    }
}

struct FieldReaderCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int position;
    std::optional<std::uint32_t> uint16;
    std::optional<std::uint32_t> uint32;
};

TEST(FieldReaders, ReadUnsignedAndRefuseMissingBytes)
{
    // The two widths can differ at one position: from position 3 of four bytes, 16 bits can be
    // read but 32 cannot.
    const FieldReaderCase cases[] = {
        {"low byte first", {0x78, 0x56, 0x34, 0x12}, 1, 0x5678, 305419896},
        {"16 bits never negative", {0xFF, 0xFF, 0xFF, 0x7F}, 1, 65535, 2147483647},
        {"32 bits with the top bit", {0x00, 0x00, 0x00, 0x80}, 1, 0, 2147483648u},
        {"32 bits all ones", {0xFF, 0xFF, 0xFF, 0xFF}, 1, 65535, 4294967295u},
        {"position counts from 1", {0x00, 0x34, 0x12, 0x00, 0x00}, 2, 4660, 4660},
        {"last two bytes", {0x00, 0x00, 0x34, 0x12}, 3, 4660, std::nullopt},
        {"position 0", {0x01, 0x02, 0x03, 0x04}, 0, std::nullopt, std::nullopt},
        {"beyond the end", {0x01, 0x02}, 2, std::nullopt, std::nullopt},
    };
    for (const FieldReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readUInt16At(c.bytes, c.position), c.uint16);
        EXPECT_EQ(readUInt32At(c.bytes, c.position), c.uint32);
    }
}

} // namespace
} // namespace veltra
