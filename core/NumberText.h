// Decimal numbers in files, independent of the user's locale: "." is always the
// decimal point, whatever the regional settings of the machine say.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <string_view>

// C locale white space: space, tab, LF, VT, FF, CR.
inline bool IsBlankChar(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The whole of ReadDecimal below, for the numbers its short path leaves.
bool ReadDecimalInFull(std::string_view& text, double& value);

// Reads a finite decimal number from the start of `text`: optional white space, an
// optional sign, digits with an optional "." ("12", "12.", ".5"), an optional exponent.
// No "inf", "nan" or hexadecimal; a value too large for a double is refused, one too small
// becomes zero. On success removes the number from `text`.
inline bool ReadDecimal(std::string_view& text, double& value)
{
#if FLT_EVAL_METHOD == 0
    // Short path, inline, for what coordinate files are made of ("-12.345"), three times a
    // line: with 1 to 15 digits and no exponent the digits form an exact double and so does
    // the power of ten, so one division gives the correctly rounded value, the same as the
    // full conversion. Not where doubles are computed with excess precision (x87), as the
    // quotient could be rounded twice.
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool bNegative = p != end && *p == '-';
    p += bNegative;
    const char* const intStart = p;
    uint64_t digits = 0;
    unsigned digit;
    while (p != end && (digit = static_cast<unsigned char>(*p - '0')) < 10) {
        digits = digits * 10 + digit;
        ++p;
    }
    const char* const intEnd = p;
    const char* fracStart = p;
    if (p != end && *p == '.') {
        fracStart = ++p;
        while (p != end && (digit = static_cast<unsigned char>(*p - '0')) < 10) {
            digits = digits * 10 + digit;
            ++p;
        }
    }
    const size_t nFrac = static_cast<size_t>(p - fracStart);
    const size_t nDigits = static_cast<size_t>(intEnd - intStart) + nFrac;
    if (nDigits >= 1 && nDigits <= 15 && (p == end || (*p != 'e' && *p != 'E'))) {
        const double magnitude = static_cast<double>(digits) / kPow10[nFrac];
        value = bNegative ? -magnitude : magnitude;
        text.remove_prefix(static_cast<size_t>(p - text.data()));
        return true;
    }
#endif
    return ReadDecimalInFull(text, value);
}

// Appends `value` as "%.3f" would: correctly rounded, "-" for negative values.
void AppendFixed3(std::string& out, double value);
