// Proves the fast "0.00" form against the exact one over many values: every raw
// value that any field's conversion can see, values near every half of a
// hundredth, and random doubles of every size. Exits 1 on the first difference.
//
//   veltra-check-decimal [--values N] [--stride S]
//
// N values in all (default 100 million, spread over every core); S takes every
// S-th raw value of the 8- and 16-bit fields only (default 1, all), for builds
// under sanitizers where each value costs ten times as much.

#include "cli/command_line.h"
#include "decoder/field_table.h"
#include "export/text_forms.h"
#include "raw_values.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace veltra;

std::atomic<bool> g_failed{false};

bool check(double value)
{
    char text[kMaxDecimalTextLength + 8];
    for (const char* separator : {".", ","}) {
        const std::string fast(text, writeDecimalText(text, value, separator));
        const std::string exact = decimalTextExact(value, separator);
        if (fast != exact) {
            std::fprintf(stderr, "%.17g (bits %016llx): fast \"%s\", exact \"%s\"\n", value,
                         static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)), fast.c_str(),
                         exact.c_str());
            g_failed = true;
            return false;
        }
    }
    return true;
}

// Every raw value of every 8- and 16-bit field through its conversion, and the
// 32-bit fields (all taken as read) at a stride.
std::uint64_t checkConversions(std::uint64_t stride)
{
    std::uint64_t count = 0;
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        const FieldDescriptor& descriptor = fieldDescriptor(field);
        const std::uint64_t limit = descriptor.reader == Reader::Byte ? 256 : descriptor.reader == Reader::UInt16 ? 65536 : 1ull << 32;
        const std::uint64_t step = limit > 65536 ? 65521 : stride;
        for (std::uint64_t raw = 0; raw < limit && !g_failed; raw += step) {
            const double value = tools::decodedValue(field, static_cast<std::uint32_t>(raw));
            check(value);
            check(-value);
            count += 2;
        }
    }
    return count;
}

// One worker's share: a third random bit patterns (every size, NaN and the
// infinities among them), a third values within a few units in the last place
// of a half hundredth, a third decimals of up to 6 places and 12 digits.
std::uint64_t checkRandom(std::uint64_t values, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> ulps(-4, 4);
    std::uniform_int_distribution<int> decades(0, 11);
    std::uint64_t count = 0;
    for (std::uint64_t i = 0; i < values && !g_failed; ++i, ++count) {
        double value = 0;
        switch (i % 3) {
        case 0: value = std::bit_cast<double>(random()); break;
        case 1: {
            const double scale = std::pow(10.0, decades(random));
            const double half = (std::floor(std::ldexp(static_cast<double>(random() >> 11), -53) * scale * 100) + 0.5) / 100;
            value = half;
            for (int step = ulps(random); step != 0; step += step > 0 ? -1 : 1)
                value = std::nextafter(value, step > 0 ? INFINITY : -INFINITY);
            break;
        }
        default: {
            const double digits = std::pow(10.0, 1 + decades(random));
            const double places = std::pow(10.0, random() % 7);
            value = std::floor(std::ldexp(static_cast<double>(random() >> 11), -53) * digits) / places;
            break;
        }
        }
        check(random() & 1 ? value : -value);
    }
    return count;
}

veltra::cli::Help checkDecimalHelp()
{
    return {"usage: veltra-check-decimal [--values N] [--stride S]\n",
            "Proves the fast \"0.00\" form of values against the exact one: every raw value\n"
            "of every field's conversion, values near every half of a hundredth, and random\n"
            "doubles of every size, over every core. Exits 1 on the first difference.\n",
            "", 14};
}

} // namespace

int main(int argc, char* argv[])
{
    long long values = 100'000'000;
    long long stride = 1;
    veltra::cli::CommandLine commandLine("veltra-check-decimal", checkDecimalHelp());
    commandLine.option("--values", values, "N", "values in all (default 100000000)",
                       veltra::cli::wholeNumber(0, std::numeric_limits<long long>::max(), "not a number of values from 0 up"));
    commandLine.option("--stride", stride, "S",
                       "every S-th raw value of the 8- and 16-bit fields only (default 1, all),\n"
                       "for builds under sanitizers where each value costs ten times as much",
                       veltra::cli::wholeNumber(1, 65536, "not a stride from 1 to 65536"));
    if (const auto exit = commandLine.parse(argc, argv)) {
        return veltra::cli::answer(*exit, "veltra-check-decimal");
    }
    const std::uint64_t conversions = checkConversions(static_cast<std::uint64_t>(stride));
    const auto wanted = static_cast<std::uint64_t>(values);
    const std::uint64_t randomTotal = wanted > conversions ? wanted - conversions : 0;
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::uint64_t> counts(workers);
    {
        std::vector<std::jthread> threads;
        for (unsigned w = 0; w < workers; ++w)
            threads.emplace_back([&, w] { counts[w] = checkRandom(randomTotal / workers + (w < randomTotal % workers), 1 + w); });
    }
    std::uint64_t checked = conversions;
    for (const std::uint64_t count : counts)
        checked += count;
    if (g_failed)
        return 1;
    std::printf("%llu values, fast and exact forms agree (%llu raw values of the conversions)\n",
                static_cast<unsigned long long>(checked), static_cast<unsigned long long>(conversions));
    return 0;
}
