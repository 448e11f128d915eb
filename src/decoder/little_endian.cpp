/*
 * Assembles little-endian numbers from byte spans, checking the bounds before a byte is read.
 * readLittleEndian() takes a range of indices and signals failure through its return value, while
 * the two position readers return an empty optional and leave the assembly to the inline loaders.
 */
#include "little_endian.h"

namespace veltra {

double readLittleEndian(std::span<const std::uint8_t> bytes, int first, int last,
                        bool isUnsigned, const RangeErrorHandler& onRangeError, int lowerIndex)
{
    const long long highestIndex = static_cast<long long>(lowerIndex) + static_cast<long long>(bytes.size()) - 1;
    long long lastIndex = last;
    if (lastIndex <= 0)
        lastIndex = highestIndex;
    // An empty span read with last 0 ends here too: with lowerIndex 0 its highest index is -1.
    if (lastIndex < first || first < 0) {
        if (onRangeError)
            onRangeError(kBadRangeMessage);
        return -1.0;
    }
    if (first < lowerIndex || lastIndex > highestIndex)
        return 0.0;

    auto byteAt = [&](long long index) { return bytes[static_cast<std::size_t>(index - lowerIndex)]; };
    double result = byteAt(first);
    double weight = 1.0;
    for (long long i = static_cast<long long>(first) + 1; i <= lastIndex; ++i) {
        weight *= 256.0;
        const int byte = byteAt(i);
        // The top byte carries the sign: FE FF gives 254 + (255 - 256) * 256 = -2.
        if (i == lastIndex && byte >= 128 && !isUnsigned)
            result += (byte - 256) * weight;
        else
            result += byte * weight;
    }
    return result;
}

std::optional<std::uint32_t> readUInt16At(std::span<const std::uint8_t> frame, int position)
{
    // Position 1 is index 0, so position 3 needs a frame of at least 4 bytes.
    if (position < 1 || static_cast<std::size_t>(position) + 1 > frame.size())
        return std::nullopt;
    return loadUInt16(frame.data() + position - 1);
}

std::optional<std::uint32_t> readUInt32At(std::span<const std::uint8_t> frame, int position)
{
    if (position < 1 || static_cast<std::size_t>(position) + 3 > frame.size())
        return std::nullopt;
    return loadUInt32(frame.data() + position - 1);
}

} // namespace veltra
