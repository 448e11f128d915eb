#include "text_forms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace veltra {

namespace {

constexpr double kLargestExactWhole = 9.0e15;
// Below this, a value times 100 is exact to far better than the rounding needs.
constexpr double kFastLimit = 1e11;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int digitCount(std::uint64_t whole)
{
    int count = 1;
    for (;;) {
        if (whole < 10)
            return count;
        if (whole < 100)
            return count + 1;
        if (whole < 1000)
            return count + 2;
        if (whole < 10000)
            return count + 3;
        whole /= 10000;
        count += 4;
    }
}

// Digits are written from the end four at a time: the two pairs of each four
// come from a remainder off the chain of divisions, which is all that has to
// wait; fixed-size copies compile to single stores.
char* writeWhole(char* out, std::uint64_t whole)
{
    char* const end = out + digitCount(whole);
    char* at = end;
    while (whole >= 10000) {
        const std::uint64_t rest = whole / 10000;
        const auto four = static_cast<std::uint32_t>(whole - rest * 10000);
        at -= 4;
        std::memcpy(at, kDigitPairs + four / 100 * 2, 2);
        std::memcpy(at + 2, kDigitPairs + four % 100 * 2, 2);
        whole = rest;
    }
    if (whole >= 100) {
        at -= 2;
        std::memcpy(at, kDigitPairs + whole % 100 * 2, 2);
        whole /= 100;
    }
    if (whole >= 10)
        std::memcpy(at - 2, kDigitPairs + whole * 2, 2);
    else
        at[-1] = static_cast<char>('0' + whole);
    return end;
}

char* copyText(char* out, const std::string& text)
{
    return std::copy(text.begin(), text.end(), out);
}

std::string plainFixed(double value, int decimals)
{
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// @p magnitude (not whole, below 10^15) in hundredths: its 15-significant-digit
// form rounded to two decimals, an exact half away from zero.
std::uint64_t roundedHundredths(double magnitude)
{
    std::uint64_t hundredths = 0;
    // 15 significant digits, "d.dddddddddddddde±x".
    char scientific[32];
    const auto end = std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                   std::chars_format::scientific, 14).ptr;
    char digits[15];
    digits[0] = scientific[0];
    for (int i = 1; i < 15; ++i)
        digits[i] = scientific[i + 1];
    int exponent = 0;
    std::from_chars(scientific + 17 + (scientific[17] == '+' ? 1 : 0), end, exponent);

    // Digits that make up the value in hundredths, before the rounding digit.
    const int kept = exponent + 3;
    if (kept >= 15) {
        for (const char digit : digits)
            hundredths = hundredths * 10 + static_cast<std::uint64_t>(digit - '0');
        for (int i = 15; i < kept; ++i)
            hundredths *= 10;
    } else if (kept >= 0) {
        for (int i = 0; i < kept; ++i)
            hundredths = hundredths * 10 + static_cast<std::uint64_t>(digits[i] - '0');
        if (digits[kept] >= '5')
            ++hundredths;
    }

    return hundredths;
}

} // namespace

std::string integerText(double value)
{
    const double rounded = std::nearbyint(value); // the default rounding mode: half to even
    if (!(std::fabs(rounded) <= kLargestExactWhole)) // NaN and the infinities too
        return plainFixed(rounded, 0);
    return std::to_string(static_cast<long long>(rounded));
}

std::string hexText(double value)
{
    const double rounded = std::nearbyint(value);
    if (!(std::fabs(rounded) <= kLargestExactWhole))
        return "&H" + plainFixed(rounded, 0);
    auto whole = static_cast<long long>(rounded);
    // Negative values show as 32-bit two's complement, as the status words they would stand for.
    auto bits = static_cast<std::uint64_t>(whole);
    if (whole < 0 && whole >= -0x80000000LL)
        bits &= 0xFFFFFFFFULL;
    char text[24];
    std::snprintf(text, sizeof text, "&H%llX", static_cast<unsigned long long>(bits));
    return text;
}

std::string decimalTextExact(double value, std::string_view decimalSeparator)
{
    const double magnitude = std::fabs(value);
    std::uint64_t hundredths = 0;
    if (!(magnitude < 1e15)) {
        // No field comes near; keep every digit rather than round to 15 of them.
        std::string text = plainFixed(value, 2);
        if (const auto point = text.find('.'); point != std::string::npos)
            text.replace(point, 1, decimalSeparator);
        return text;
    }

    std::string text;
    if (magnitude == std::trunc(magnitude)) {
        // Whole numbers (counters, raw readings) are most of a CSV file and need no rounding.
        const auto whole = static_cast<std::uint64_t>(magnitude);
        if (value < 0 && whole != 0)
            text += '-';
        text += std::to_string(whole);
        text += decimalSeparator;
        text += "00";
        return text;
    }

    hundredths = roundedHundredths(magnitude);
    if (value < 0 && hundredths != 0)
        text += '-';
    text += std::to_string(hundredths / 100);
    text += decimalSeparator;
    text += static_cast<char>('0' + hundredths % 100 / 10);
    text += static_cast<char>('0' + hundredths % 10);
    return text;
}

std::string decimalText(double value, std::string_view decimalSeparator)
{
    char text[kMaxDecimalTextLength + 8];
    if (decimalSeparator.size() > 8)
        return decimalTextExact(value, decimalSeparator);
    return std::string(text, writeDecimalText(text, value, decimalSeparator));
}

char* writeDecimalText(char* out, double value, std::string_view decimalSeparator)
{
    const double magnitude = std::fabs(value);
    std::uint64_t hundredths = 0;
    if (magnitude < kFastLimit) {
        const double scaled = magnitude * 100;
        // A conversion truncates as floor() does here, without a library call
        // where the processor has no rounding instruction.
        const auto wholeHundredths = static_cast<std::uint64_t>(scaled);
        const double whole = static_cast<double>(wholeHundredths);
        const double fraction = scaled - whole; // exact below 2^52
        // The text rounds the value's 15-digit form, which lies at most 5e-13
        // times the value away from scaled; only within that of a half can the
        // two round apart, and there the exact path decides.
        const double doubt = magnitude * 1e-12;
        hundredths = std::fabs(fraction - 0.5) <= doubt ? roundedHundredths(magnitude)
                                                         : wholeHundredths + (fraction > 0.5 ? 1 : 0);
    } else if (magnitude < 1e15 && magnitude == static_cast<double>(static_cast<std::uint64_t>(magnitude))) {
        hundredths = static_cast<std::uint64_t>(magnitude) * 100;
    } else {
        return copyText(out, decimalTextExact(value, decimalSeparator));
    }

    if (value < 0 && hundredths != 0)
        *out++ = '-';
    return writeHundredthsText(out, hundredths, decimalSeparator);
}

char* writeHundredthsText(char* out, std::uint64_t hundredths, std::string_view decimalSeparator)
{
    out = writeWhole(out, hundredths / 100);
    if (decimalSeparator.size() == 1)
        *out++ = decimalSeparator[0];
    else
        out = std::copy(decimalSeparator.begin(), decimalSeparator.end(), out);
    std::memcpy(out, kDigitPairs + hundredths % 100 * 2, 2);
    return out + 2;
}

std::string fieldText(double value, DisplayClass displayClass, std::string_view decimalSeparator)
{
    switch (displayClass) {
    case DisplayClass::Integer: return integerText(value);
    case DisplayClass::Hex: return hexText(value);
    case DisplayClass::Decimal: return decimalText(value, decimalSeparator);
    }
    return {};
}

std::string padRight(std::string_view text, std::size_t width)
{
    std::string padded(text);
    if (padded.size() < width)
        padded.append(width - padded.size(), ' ');
    return padded;
}

} // namespace veltra
