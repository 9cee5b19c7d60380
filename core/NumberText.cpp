#include "NumberText.h"

#include <charconv>
#include <cmath>

namespace {
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

size_t SkipDigits(std::string_view s, size_t i)
{
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    return i;
}

// Decimal exponent of the first nonzero digit of a number that std::from_chars found out
// of range: below zero means the number is too small for a double, not too large.
long LeadingDecimalExponent(std::string_view mantissa, std::string_view exponent)
{
    long exp = 0;
    size_t i = 0;
    const bool bNegExp = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+'))
        i = 1;
    for (; i < exponent.size(); ++i)
        exp = exp > 100000 ? exp : exp * 10 + (exponent[i] - '0');  // saturate: far out of range either way
    if (bNegExp)
        exp = -exp;

    const size_t point = mantissa.find('.');
    const std::string_view intPart = mantissa.substr(0, point);
    if (const size_t nz = intPart.find_first_not_of('0'); nz != std::string_view::npos)
        return exp + static_cast<long>(intPart.size() - nz) - 1;
    const std::string_view fracPart = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    const size_t nz = fracPart.find_first_not_of('0');
    return exp - static_cast<long>(nz) - 1;
}
}  // namespace

bool ReadDecimalInFull(std::string_view& text, double& value)
{
    size_t i = 0;
    while (i < text.size() && IsBlankChar(text[i]))
        ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        bNegative = text[i] == '-';
        ++i;
    }
    const size_t mantissaStart = i;
    const size_t intEnd = SkipDigits(text, i);
    size_t end = intEnd;
    size_t fracDigits = 0;
    if (end < text.size() && text[end] == '.') {
        const size_t fracEnd = SkipDigits(text, end + 1);
        fracDigits = fracEnd - (end + 1);
        end = fracEnd;
    }
    if (intEnd == mantissaStart && fracDigits == 0)
        return false;  // no digit at all
    const size_t mantissaEnd = end;
    size_t expStart = end;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t j = end + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        expStart = end + 1;
        const size_t expEnd = SkipDigits(text, j);
        if (expEnd == j)
            return false;  // "1e" or "1e+" is not a number
        end = expEnd;
    }

    // from_chars takes no "+" sign; give it the number without any sign.
    const char* first = text.data() + mantissaStart;
    const char* last = text.data() + end;
    double magnitude = 0.0;
    const auto result = std::from_chars(first, last, magnitude, std::chars_format::general);
    if (result.ptr != last)
        return false;
    if (result.ec == std::errc::result_out_of_range) {
        const std::string_view mantissa = text.substr(mantissaStart, mantissaEnd - mantissaStart);
        const std::string_view exponent = text.substr(expStart, end - expStart);
        if (LeadingDecimalExponent(mantissa, exponent) >= 0)
            return false;
        magnitude = 0.0;
    } else if (result.ec != std::errc() || !std::isfinite(magnitude)) {
        return false;
    }
    value = bNegative ? -magnitude : magnitude;
    text.remove_prefix(end);
    return true;
}

void AppendFixed3(std::string& out, double value)
{
    // Large enough for "%.3f" of any finite double (309 integer digits).
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    out.append(buffer, result.ptr);
}
