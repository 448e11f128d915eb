/*
 * Hands the milliseconds unchanged to isoUtcMilliseconds, which forms the text.
 */
#include "iso_time.h"

#include "decoder/time_frame.h"

namespace veltra::share {

std::string isoTimestamp(std::uint64_t milliseconds)
{
    return isoUtcMilliseconds(milliseconds);
}

} // namespace veltra::share
