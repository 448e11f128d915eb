#pragma once

// Fields named by a person: on a command line, in limits.ini. Captions are
// matched in any case and with any blanks, and a caption that names no field
// is answered with the captions nearest to it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra {

/// @p text as captions are compared: lower case, no blanks at either end,
/// every run of blanks inside as one space. "  Battery   TEMP " is "battery temp".
std::string foldedCaption(std::string_view text);

/// The field whose caption folds to what @p text folds to.
std::optional<std::size_t> fieldByCaption(std::string_view text);

/// Up to three captions near @p text, nearest first: those whose folded form
/// is a third or less of the longer one's length away in edits (a letter
/// added, dropped or changed). None when nothing is that close.
std::vector<std::string_view> nearestCaptions(std::string_view text);

/// "no field is captioned \"TEXT\"", followed by "; did you mean \"A\", \"B\"
/// or \"C\"?" when some captions are near and @p suggest is true.
std::string unknownCaptionText(std::string_view text, bool suggest = true);

} // namespace veltra
