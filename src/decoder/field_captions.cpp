/*
 * Finds a field by the caption a person typed, and words the answer when there is none. Typed text
 * and table captions are both folded first, so a lookup is plain string equality and the position
 * found is the field's index. Suggestions are ranked by edit distance over the same folded
 * strings, but quoted in the table's own spelling.
 */
#include "field_captions.h"

#include "field_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <numeric>

namespace veltra {

namespace {

// Levenshtein's distance, one row at a time: captions are short.
std::size_t editDistance(std::string_view a, std::string_view b)
{
    // Before any letter of a is read, row[j] is the cost of making the first j letters of b from
    // nothing. For "ab" and "b" the row goes 0 1, then 1 1, then 2 1, so the distance is 1.
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is the diagonal of the next column, so it is kept before being
            // overwritten.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

const std::array<std::string, kFieldCount>& foldedCaptions()
{
    // Built on the first call and kept; element i belongs to field i, which both searches rely on.
    static const std::array<std::string, kFieldCount> folded = [] {
        std::array<std::string, kFieldCount> made;
        for (std::size_t i = 0; i < kFieldCount; ++i)
            made[i] = foldedCaption(kFieldTable[i].caption);
        return made;
    }();
    return folded;
}

} // namespace

std::string foldedCaption(std::string_view text)
{
    std::string folded;
    // A blank is only noted, and written before the next letter, so blanks at the end never reach
    // the result.
    bool blank = false;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = true;
            continue;
        }
        if (blank && !folded.empty())
            folded += ' ';
        blank = false;
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

std::optional<std::size_t> fieldByCaption(std::string_view text)
{
    const std::string folded = foldedCaption(text);
    const auto& captions = foldedCaptions();
    const auto found = std::find(captions.begin(), captions.end(), folded);
    if (found == captions.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - captions.begin());
}

std::vector<std::string_view> nearestCaptions(std::string_view text)
{
    const std::string folded = foldedCaption(text);
    const auto& captions = foldedCaptions();
    struct Near {
        std::size_t distance;
        std::size_t field;
    };
    std::vector<Near> near;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        // The lengths alone part them by more than a third: a long text costs
        // nothing to answer.
        const std::size_t longer = std::max(folded.size(), captions[i].size());
        const std::size_t shorter = std::min(folded.size(), captions[i].size());
        // The length gap is a lower bound on the distance: 5 against 8 letters gives 9 > 8 and is
        // skipped, 6 against 9 gives 9 > 9 and is measured.
        if ((longer - shorter) * 3 > longer)
            continue;
        const std::size_t distance = editDistance(folded, captions[i]);
        if (distance * 3 <= std::max(folded.size(), captions[i].size()))
            near.push_back({distance, i});
    }
    // Equally near captions in the table's order, as the window shows them.
    std::stable_sort(near.begin(), near.end(),
                     [](const Near& a, const Near& b) { return a.distance < b.distance; });
    std::vector<std::string_view> nearest;
    for (std::size_t i = 0; i < near.size() && i < 3; ++i)
        nearest.push_back(kFieldTable[near[i].field].caption);
    return nearest;
}

std::string unknownCaptionText(std::string_view text, bool suggest)
{
    std::string message = "no field is captioned \"" + std::string(text) + '"';
    const std::vector<std::string_view> nearest =
        suggest ? nearestCaptions(text) : std::vector<std::string_view>();
    for (std::size_t i = 0; i < nearest.size(); ++i) {
        // The first is tested before the last, so a lone suggestion gets no "or".
        message += i == 0 ? "; did you mean \"" : i + 1 == nearest.size() ? " or \"" : ", \"";
        message += nearest[i];
        message += '"';
    }
    if (!nearest.empty())
        message += '?';
    return message;
}

} // namespace veltra
