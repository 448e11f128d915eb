/*
 * Edits the text from formatUtcMilliseconds in place, relying on its four-character ending and the
 * blank after the date.
 */
#include "iso_time.h"

#include "decoder/time_frame.h"

namespace veltra::share {

std::string isoTimestamp(std::uint64_t milliseconds)
{
    // "YYYY-MM-DD hh:mm:ss.fff UTC" -> "YYYY-MM-DDThh:mm:ss.fffZ"
    std::string text = formatUtcMilliseconds(milliseconds);
    text.resize(text.size() - 4);
    text[text.find(' ')] = 'T';
    return text + 'Z';
}

} // namespace veltra::share
