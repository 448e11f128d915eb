#pragma once

// Text from a file or a peer, shown to a person on a terminal or in a log: an
// escape sequence in it must not drive the terminal, a line break must not
// forge a line.

#include <string>
#include <string_view>

namespace veltra {

/// @p text fit to show on one line: valid UTF-8 as it is, every control
/// character and every byte that is no UTF-8 as \xNN.
std::string printableText(std::string_view text);

} // namespace veltra
