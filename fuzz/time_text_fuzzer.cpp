// A time frame's bytes, text or binary stamp, into the reception time text:
// stamps in the usual form read back to the same milliseconds, and a store
// gives back every text exactly.

#include "require.h"

#include "decoder/record_store.h"
#include "decoder/time_frame.h"

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace veltra;
    const std::string text = timeTextOf({data, size});
    if (size == kBinaryTimeFrameLength)
        require(text.size() >= 27 && text.ends_with(" UTC"));

    for (const std::string_view candidate : {std::string_view(text),
                                             std::string_view(reinterpret_cast<const char*>(data), size)}) {
        if (const auto milliseconds = parseUtcMilliseconds(candidate))
            require(formatUtcMilliseconds(*milliseconds) == candidate);
    }

    static const std::array<std::uint8_t, kPayloadSize> payload{};
    RecordStore store;
    store.setTimeText(text);
    store.appendPayload(payload);
    store.setTimeText(text);
    store.appendPayload(payload);
    require(store.timeText(1) == text && store.timeText(2) == text);
    return 0;
}
