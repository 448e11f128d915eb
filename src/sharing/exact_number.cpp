#include "exact_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace veltra::share {

void appendExactNumber(std::string& out, double value)
{
    // Integers, most of the values, are formed several times quicker as
    // such; -0 keeps its sign.
    constexpr double kExactIntegers = 9007199254740992.0; // 2^53
    char number[32];
    const auto [end, error] =
        std::fabs(value) < kExactIntegers && value == std::trunc(value) && !std::signbit(value)
            ? std::to_chars(number, number + sizeof number, static_cast<std::int64_t>(value))
            : std::to_chars(number, number + sizeof number, value);
    out.append(number, error == std::errc() ? end : number);
}

} // namespace veltra::share
