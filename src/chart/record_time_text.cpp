#include "record_time_text.h"

#include "decoder/time_frame.h"

#include <cmath>
#include <span>

namespace veltra {

namespace {

// Time texts are 8-bit text as the station wrote it; Latin-1 maps every byte.
std::string utf8OfLatin1(std::string_view text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

} // namespace

std::string recordTimeText(const RecordTime& time, std::string_view received)
{
    if (!time.estimated || !(time.seconds >= 0))
        return utf8OfLatin1(received);
    const auto milliseconds = static_cast<std::uint64_t>(std::floor(time.seconds)) * 1000;
    const std::string text = formatUtcMilliseconds(milliseconds);
    return "\u2248 " + text.substr(0, text.find('.')) +
           " UTC"; // the ".000" would claim what the clock cannot tell
}

std::string recordTimeText(const RecordSnapshot& records, std::size_t number)
{
    RecordTime time;
    recordTimes(records, number, std::span(&time, 1));
    return recordTimeText(time, records.timeText(number));
}

} // namespace veltra
