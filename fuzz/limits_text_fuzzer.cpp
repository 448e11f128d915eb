// Arbitrary text as a limits file: every line that means something either
// sets a field's limits, in order, or is named as a problem with its number;
// a text that sets none is refused; the same text always gives the same table.

#include "require.h"

#include "limits/field_limits.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

bool sameLimits(const veltra::LimitTable& a, const veltra::LimitTable& b)
{
    for (std::size_t field = 0; field < veltra::kFieldCount; ++field) {
        const auto& x = a.limits(field);
        const auto& y = b.limits(field);
        if (x.has_value() != y.has_value())
            return false;
        if (x && (x->redLow != y->redLow || x->yellowLow != y->yellowLow || x->yellowHigh != y->yellowHigh ||
                  x->redHigh != y->redHigh))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace veltra;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const LimitsFile first = parseLimitsText(text, "f");
    const LimitsFile second = parseLimitsText(text, "f");
    require(sameLimits(first.table, second.table) && first.problems == second.problems);
    // A text that sets nothing is refused, and says so last.
    require(first.refused == first.table.empty());
    std::vector<std::string> lineProblems = first.problems;
    if (first.refused) {
        require(!lineProblems.empty() && lineProblems.back() == "f ignored: it sets no limits");
        lineProblems.pop_back();
    }

    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    if (!text.empty() && text.back() != '\n')
        ++lines;
    require(lineProblems.size() <= lines);
    for (const std::string& problem : lineProblems) {
        require(problem.starts_with("f:"));
        const std::size_t colon = problem.find(':', 2);
        require(colon != std::string::npos && colon > 2);
        const std::size_t number = std::stoul(problem.substr(2, colon - 2));
        require(number >= 1 && number <= lines);
    }
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        const auto& limits = first.table.limits(field);
        if (!limits)
            continue;
        // What was taken is in order, and a value on any bound is never red.
        double last = -1e308;
        for (const std::optional<double>& bound : {limits->redLow, limits->yellowLow, limits->yellowHigh, limits->redHigh}) {
            if (!bound)
                continue;
            require(*bound >= last);
            last = *bound;
            require(judge(*bound, *limits).level != LimitLevel::Red);
        }
    }
    return 0;
}
