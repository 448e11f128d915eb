#pragma once

// Limits of the fields' engineering values: per field a red and a yellow band,
// read from a plain text file, and the judgement of a value against them. The
// window and veltra-export only show what judge() says.

#include "decoder/field_table.h"
#include "decoder/telemetry_frame.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra {

/// How a value stands against its field's limits, worst last.
enum class LimitLevel : std::uint8_t { InLimits, Yellow, Red };
/// Which side of the limits a value left.
enum class LimitSide : std::uint8_t { None, Low, High };

/// The four bounds of one field; an open bound is absent. A value equal to a
/// bound is inside it.
struct FieldLimits {
    std::optional<double> redLow;
    std::optional<double> yellowLow;
    std::optional<double> yellowHigh;
    std::optional<double> redHigh;
};

struct Judgement {
    LimitLevel level = LimitLevel::InLimits;
    LimitSide side = LimitSide::None;
    double bound = 0; ///< the bound crossed; meaningless in limits or for a value that is no number
    bool noValue = false; ///< red because the conversion gave no value
};

/**
 * Red below red_low or above red_high; otherwise yellow below yellow_low or
 * above yellow_high; otherwise in limits. A value that is no finite number
 * (NaN, an infinity) is red whenever the field has limits: a broken sensor or
 * conversion must never pass for a healthy value.
 */
Judgement judge(double value, const FieldLimits& limits);

/// "red", "yellow" or "in limits".
const char* limitLevelText(LimitLevel level);
/// "low", "high" or "".
const char* limitSideText(LimitSide side);

/// The values of a field that are in limits, [low, high]: outside them a value
/// is yellow or red. A quick test before judge(), for the many values in limits.
struct InLimitsBand {
    std::size_t field;
    double low;
    double high;
    bool holds(double value) const { return std::isfinite(value) && value >= low && value <= high; }
};

/// The limits of every field that has any.
class LimitTable {
public:
    /// The band of every field with limits, in field order.
    std::vector<InLimitsBand> bands() const;
    void set(std::size_t field, const FieldLimits& limits) { m_limits[field] = limits; }
    const std::optional<FieldLimits>& limits(std::size_t field) const { return m_limits[field]; }
    bool empty() const;
    /// Field @p field's value judged; in limits for a field without limits.
    /// A value flagged @p noValue is red for a field with limits.
    Judgement judge(std::size_t field, double value, bool noValue = false) const;

private:
    std::array<std::optional<FieldLimits>, kFieldCount> m_limits{};
};

/// What a limits file gave: the table, and a line per bad line or refusal.
struct LimitsFile {
    LimitTable table;
    std::vector<std::string> problems; ///< "FILE:LINE: reason", or "FILE ignored: reason"
    bool refused = false;              ///< the whole file was ignored
};

/// The largest limits file that is read.
inline constexpr std::size_t kMaxLimitsFileSize = 1024 * 1024;

/**
 * Reads the lines "caption = red_low yellow_low yellow_high red_high" of
 * @p text; "-" leaves a bound open; lines starting with "#" and blank lines are
 * ignored; captions match in any case and with any blanks, and
 * an unknown one is answered with the nearest captions; a later line for a field wins. A bad
 * line is named in the problems with @p name and its number, and skipped. A
 * text that sets no limit at all is refused. Time is linear in the text's length.
 */
LimitsFile parseLimitsText(std::string_view text, const std::string& name);

/// The same for the file at @p path, which must be a regular file of at most
/// kMaxLimitsFileSize bytes; anything else gives an empty table and says why.
LimitsFile readLimitsFile(const std::string& path);

} // namespace veltra
