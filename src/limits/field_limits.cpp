/*
 * Turns a plain text of field limits into a LimitTable and judges values against it.
 * readLimitsFile() loads the bytes and hands them to parseLimitsText(), which finds each line's
 * field, parses its four bounds and checks their order before storing them. A line that fails any
 * of these steps adds a problem and leaves the table as it was. LimitTable::judge() settles fields
 * without limits and missing values itself and leaves the comparison to the free judge().
 */
#include "field_limits.h"

#include "decoder/field_captions.h"
#include "decoder/log_file_reader.h"
#include "decoder/printable_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <unistd.h>

namespace veltra {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view text)
{
    // The cast matters: std::isspace() is undefined for a negative char, which a UTF-8 byte above
    // 0x7F can be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// One bound: a number, or "-" for an open one; the reason when it is neither.
bool parseBound(std::string_view token, std::optional<double>& bound, std::string& reason)
{
    if (token == "-") {
        bound.reset();
        return true;
    }
    double value = 0;
    // std::from_chars() takes no leading plus sign, so "+5" is parsed from the 5 on.
    const char* first = token.data() + (token.starts_with('+') ? 1 : 0);
    const auto [end, error] = std::from_chars(first, token.data() + token.size(), value);
    // The end check refuses "12abc", where parsing stops after 12. The finite check refuses "inf"
    // and "nan", which std::from_chars() reads without an error.
    if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) {
        reason = std::string(token);
        reason += "\" is not a number nor -";
        reason.insert(reason.begin(), '"');
        return false;
    }
    bound = value;
    return true;
}

// The bounds that are set must not decrease from red_low to red_high.
bool inOrder(const FieldLimits& limits, std::string& reason)
{
    const std::array<std::pair<const char*, std::optional<double>>, 4> bounds{{{"red_low", limits.redLow},
                                                                               {"yellow_low", limits.yellowLow},
                                                                               {"yellow_high", limits.yellowHigh},
                                                                               {"red_high", limits.redHigh}}};
    const std::pair<const char*, std::optional<double>>* last = nullptr;
    for (const auto& bound : bounds) {
        if (!bound.second)
            continue;
        // Each bound is compared with the last one set, so open bounds between them don't hide a
        // wrong order: "5 - 3 -" fails as red_low > yellow_high. Equal bounds pass.
        if (last && *bound.second < *last->second) {
            reason = std::string("bounds out of order: ") + last->first + " > " + bound.first;
            return false;
        }
        last = &bound;
    }
    return true;
}

} // namespace

Judgement judge(double value, const FieldLimits& limits)
{
    // This must come first: NaN compares false with every bound and would fall through to in
    // limits. An infinity is red even where the bound on its side is open.
    if (!std::isfinite(value)) {
        const LimitSide side = std::isnan(value) ? LimitSide::None : value > 0 ? LimitSide::High : LimitSide::Low;
        return {LimitLevel::Red, side, value};
    }
    // Red is tested before yellow because a value past the red bound is usually past the yellow
    // one too. With red_low 0 and yellow_low 10, -5 is red, 5 is yellow and 10 is in limits.
    if (limits.redLow && value < *limits.redLow)
        return {LimitLevel::Red, LimitSide::Low, *limits.redLow};
    if (limits.redHigh && value > *limits.redHigh)
        return {LimitLevel::Red, LimitSide::High, *limits.redHigh};
    if (limits.yellowLow && value < *limits.yellowLow)
        return {LimitLevel::Yellow, LimitSide::Low, *limits.yellowLow};
    if (limits.yellowHigh && value > *limits.yellowHigh)
        return {LimitLevel::Yellow, LimitSide::High, *limits.yellowHigh};
    return {};
}

const char* limitLevelText(LimitLevel level)
{
    switch (level) {
    case LimitLevel::InLimits: return "in limits";
    case LimitLevel::Yellow: return "yellow";
    case LimitLevel::Red: return "red";
    }
    return "";
}

const char* limitSideText(LimitSide side)
{
    switch (side) {
    case LimitSide::None: return "";
    case LimitSide::Low: return "low";
    case LimitSide::High: return "high";
    }
    return "";
}

bool LimitTable::empty() const
{
    return std::none_of(m_limits.begin(), m_limits.end(), [](const auto& limits) { return limits.has_value(); });
}

std::vector<InLimitsBand> LimitTable::bands() const
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    std::vector<InLimitsBand> bands;
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        // The yellow bound is the inner one in a parsed line, so it sets the band; red stands in
        // when yellow is open, and infinity when both are. "0 10 - 100" gives 10 to 100.
        if (const std::optional<FieldLimits>& l = m_limits[field])
            bands.push_back({field, l->yellowLow.value_or(l->redLow.value_or(-kInfinity)),
                             l->yellowHigh.value_or(l->redHigh.value_or(kInfinity))});
    }
    return bands;
}

Judgement LimitTable::judge(std::size_t field, double value, bool noValue) const
{
    // Comes before the noValue test, so a missing value in a field without limits raises nothing.
    if (!m_limits[field])
        return {};
    if (noValue) // the 0.0 it reads is no reading
        return {LimitLevel::Red, LimitSide::None, std::numeric_limits<double>::quiet_NaN(), true};
    // The qualifier is needed: inside the class, the member judge() hides the free function.
    return veltra::judge(value, *m_limits[field]);
}

LimitsFile parseLimitsText(std::string_view text, const std::string& name)
{
    LimitsFile file;
    // Editors on other systems start a UTF-8 file with a byte-order mark.
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    std::size_t number = 0;
    constexpr std::size_t kSuggestedLines = 20;
    // Counts unknown captions only, so the first 20 ask unknownCaptionText() with true and the
    // 21st onwards with false.
    std::size_t unknown = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // A last line without a newline needs its own case: npos + 1 wraps to 0, so substr() would
        // return the same text and the loop would never end.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so that reported numbers match the
        // file's own lines.
        ++number;
        if (line.empty() || line.starts_with('#'))
            continue;
        // A caption or bound is shown as the file holds it, made printable: a
        // file from elsewhere must not drive the terminal that shows it.
        auto problem = [&](const std::string& reason) {
            file.problems.push_back(printableText(name + ":" + std::to_string(number) + ": " + reason));
        };
        // Captions hold "#", "." and blanks, never "=".
        const std::size_t equals = line.rfind('=');
        if (equals == std::string_view::npos) {
            problem("no \"=\" between caption and bounds");
            continue;
        }
        const std::string_view caption = trimmed(line.substr(0, equals));
        const std::optional<std::size_t> field = fieldByCaption(caption);
        if (!field) {
            // A file of many unknown lines is answered in linear time all the same.
            problem(unknownCaptionText(caption, ++unknown <= kSuggestedLines));
            continue;
        }
        std::vector<std::string_view> tokens;
        std::string_view rest = line.substr(equals + 1);
        // Trimming before each search means a token is never empty, however many blanks part the
        // bounds.
        while (!(rest = trimmed(rest)).empty()) {
            const std::size_t blank = rest.find_first_of(" \t");
            tokens.push_back(rest.substr(0, blank));
            rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank);
        }
        if (tokens.size() != 4) {
            problem("4 bounds wanted (red_low yellow_low yellow_high red_high), " + std::to_string(tokens.size()) +
                    " given");
            continue;
        }
        FieldLimits limits;
        std::string reason;
        // Evaluation stops at the first failure, so reason describes the leftmost bad bound. The
        // order is checked only once all four have parsed.
        if (!parseBound(tokens[0], limits.redLow, reason) || !parseBound(tokens[1], limits.yellowLow, reason) ||
            !parseBound(tokens[2], limits.yellowHigh, reason) || !parseBound(tokens[3], limits.redHigh, reason) ||
            !inOrder(limits, reason)) {
            problem(reason);
            continue;
        }
        file.table.set(*field, limits);
    }
    // Bad lines alone don't refuse a file: one good line is enough for the table to be used, with
    // the problems listed beside it.
    if (file.table.empty()) {
        // Judging against nothing would pass every record.
        file.problems.push_back(name + " ignored: it sets no limits");
        file.refused = true;
    }
    return file;
}

LimitsFile readLimitsFile(const std::string& path)
{
    std::string reason;
    std::uint64_t size = 0;
    const int fd = openLogFile(path, reason, &size);
    if (fd < 0)
        return {{}, {path + " ignored: " + reason}, true};
    if (size > kMaxLimitsFileSize) {
        ::close(fd);
        return {{}, {path + " ignored: larger than 1 MiB"}, true};
    }
    // One byte more than the limit, so that a file which grew after the size check shows: 1048576
    // bytes read are accepted, 1048577 are not.
    std::string text(kMaxLimitsFileSize + 1, '\0');
    std::size_t got = 0;
    // read() may return fewer bytes than asked for, so it is repeated until the buffer is full or
    // nothing more comes; a call interrupted by a signal is tried again.
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > kMaxLimitsFileSize) // it grew while it was read
        return {{}, {path + " ignored: larger than 1 MiB"}, true};
    // Cuts off the unused zero bytes, which trimmed() would not remove and the parser would take
    // for a further line.
    text.resize(got);
    return parseLimitsText(text, path);
}

} // namespace veltra
