#include "NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {
// Decimal exponent of the first nonzero digit of a number that std::from_chars found out
// of range: below zero means the number is too small for a double, not too large.
int64_t LeadingDecimalExponent(std::string_view mantissa, std::string_view exponent)
{
    int64_t exp = 0;
    size_t i = 0;
    const bool bNegExp = !exponent.empty() && exponent[0] == kMinusSign;
    if (!exponent.empty() && IsSignByte(exponent[0]))
        i = 1;
    for (; i < exponent.size(); ++i)
        exp = SaturatedExponent(exp, exponent[i] - '0');
    if (bNegExp)
        exp = -exp;

    const size_t point = mantissa.find(kDecimalPoint);
    const std::string_view intPart = mantissa.substr(0, point);
    if (const size_t nz = intPart.find_first_not_of('0'); nz != std::string_view::npos)
        return exp + static_cast<int64_t>(intPart.size() - nz) - 1;
    const std::string_view fracPart = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    const size_t nz = fracPart.find_first_not_of('0');
    return exp - static_cast<int64_t>(nz) - 1;
}
}  // namespace

bool ConvertInFull(std::string_view text, const DecimalParts& parts, double& value)
{
    // from_chars takes no "+" sign; give it the number without any sign.
    const char* first = text.data() + parts.mantissaStart;
    const char* last = text.data() + parts.end;
    double magnitude = 0.0;
    const auto result = std::from_chars(first, last, magnitude, std::chars_format::general);
    if (result.ptr != last)
        return false;
    if (result.ec == std::errc::result_out_of_range) {
        const std::string_view mantissa = text.substr(parts.mantissaStart, parts.mantissaEnd - parts.mantissaStart);
        const std::string_view exponent = text.substr(parts.exponentStart, parts.end - parts.exponentStart);
        if (LeadingDecimalExponent(mantissa, exponent) >= 0)
            return false;
        magnitude = 0.0;
    } else if (result.ec != std::errc() || !std::isfinite(magnitude)) {
        return false;
    }
    value = parts.bNegative ? -magnitude : magnitude;
    return true;
}

bool ReadDecimalInFull(std::string_view& text, double& value)
{
    DecimalParts parts;
    if (!ScanDecimal(text, parts) || !ConvertInFull(text, parts, value))
        return false;
    text.remove_prefix(parts.end);
    return true;
}

void AppendFixed3InFull(std::string& out, double value)
{
    // Large enough for "%.3f" of any finite double (309 integer digits).
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    out.append(buffer, result.ptr);
}

namespace {
// Writes `n` in decimal ending at `end`, at least one digit; returns the first. Two digits a
// division: a day's job writes thousands of numbers.
char* DigitsBefore(char* end, uint64_t n)
{
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
    char* p = end;
    while (n >= 100) {
        const unsigned pair = static_cast<unsigned>(n % 100) * 2;
        n /= 100;
        *--p = kPairs[pair + 1];
        *--p = kPairs[pair];
    }
    if (n >= 10) {
        *--p = kPairs[n * 2 + 1];
        *--p = kPairs[n * 2];
    } else {
        *--p = static_cast<char>('0' + n);
    }
    return p;
}
}  // namespace

void AppendFixed3(std::string& out, double value)
{
    // |value| = m * 2^e with m < 2^53. For every finite |value| < 2^53 (e <= 0), m * 1000 is
    // below 2^63, so the value times 1000 is that product over 2^-e, exact in 64 bits: the
    // quotient is the value's digits to the third decimal and the remainder, against half
    // the divisor, says exactly how the rest compares with a half. A remainder of exactly
    // half (the value an odd number of sixteenths) goes to the even neighbour, as the C
    // library and std::to_chars round. Larger values, infinities and NaN take to_chars.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ff;
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    const int exponent = biased == 0 ? -1074 : static_cast<int>(biased) - 1075;
    if (biased == 0x7ff || exponent > 0) {
        AppendFixed3InFull(out, value);
        return;
    }
    const uint64_t product = (biased == 0 ? fraction : fraction | uint64_t{1} << 52) * 1000;
    const int shift = -exponent;
    uint64_t thousandths = 0;
    if (shift < 64) {
        thousandths = product >> shift;
        if (shift > 0) {
            const uint64_t rest = product & ((uint64_t{1} << shift) - 1);
            const uint64_t half = uint64_t{1} << (shift - 1);
            if (rest > half || (rest == half && (thousandths & 1) != 0))
                ++thousandths;
        }
    }  // else the product is below 2^63 and so below half of 2^shift: zero
    char buffer[24];  // a sign, 16 integer digits, the point and 3 decimals
    char* const end = buffer + sizeof buffer;
    const uint64_t units = thousandths / 1000;
    const unsigned decimals = static_cast<unsigned>(thousandths - units * 1000);
    end[-1] = static_cast<char>('0' + decimals % 10);
    end[-2] = static_cast<char>('0' + decimals / 10 % 10);
    end[-3] = static_cast<char>('0' + decimals / 100);
    end[-4] = '.';
    char* p = DigitsBefore(end - 4, units);
    if (bits >> 63)
        *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

void AppendFixed(std::string& out, double value, int decimals)
{
    double scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const long long scaled = std::llround(value * scale);
    unsigned long long magnitude =
        scaled < 0 ? 0ULL - static_cast<unsigned long long>(scaled) : static_cast<unsigned long long>(scaled);
    if (scaled < 0)
        out += '-';
    char digits[32];
    int n = 0;
    for (; n <= decimals || magnitude > 0; ++n) {
        digits[n] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    while (n > 0) {
        out += digits[--n];
        if (n == decimals && decimals > 0)
            out += '.';
    }
}

void AppendInteger(std::string& out, long long value, int width)
{
    char buffer[24];
    char* const end = buffer + sizeof buffer;
    const unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char* p = DigitsBefore(end, magnitude);
    if (value < 0)
        *--p = '-';
    if (end - p < width)
        out.append(static_cast<size_t>(width - (end - p)), ' ');
    out.append(p, static_cast<size_t>(end - p));
}

bool CNumberSummary::StartRun()
{
    if (m_nRuns == kMaxRuns || m_strShape.size() == kMaxShape) {
        m_bNoNumber = true;
        return false;
    }
    m_runs[m_nRuns] = DigitRun();
    m_runs[m_nRuns++].at = m_strShape.size();
    m_strShape += '0';
    return true;
}

void CNumberSummary::AppendText(std::string& out) const
{
    DecimalParts parts;
    bool bNumber = !m_bNoNumber && ScanDecimal(m_strShape, parts);
    for (size_t i = bNumber ? parts.end : 0; bNumber && i < m_strShape.size(); ++i)
        bNumber = IsBlankChar(m_strShape[i]);
    if (!bNumber) {
        out += 'x';
        return;
    }
    // The runs' parts, from where ScanDecimal found them.
    const size_t point = m_strShape.find(kDecimalPoint, parts.mantissaStart);
    static const DigitRun kNone;
    const DigitRun* intPart = &kNone;
    const DigitRun* fraction = &kNone;
    const DigitRun* exponentDigits = &kNone;
    for (size_t i = 0; i < m_nRuns; ++i) {
        const DigitRun& run = m_runs[i];
        if (run.at >= parts.mantissaEnd)
            exponentDigits = &run;
        else if (point < parts.mantissaEnd && run.at > point)
            fraction = &run;
        else
            intPart = &run;
    }
    const char* const sign = parts.bNegative ? "-" : "";
    if (intPart->nSignificant == 0 && fraction->nSignificant == 0) {
        out.append(sign).append("0e0");  // zero whatever the exponent
        return;
    }
    // The significant digits, from the first nonzero one, kMaxDigits at most: the fraction's
    // leading zeros are among them only after a nonzero digit of the integer part.
    const bool bIntegerDigits = intPart->nSignificant > 0;
    const int64_t lead = bIntegerDigits ? intPart->nSignificant - 1 : -fraction->nLeadingZeros - 1;
    const size_t fractionZeros =
        bIntegerDigits ? static_cast<size_t>(std::min<int64_t>(fraction->nLeadingZeros, kMaxDigits)) : 0;
    const std::string fractionDigits = std::string(fractionZeros, '0') + fraction->strKept;
    const size_t room = kMaxDigits - intPart->strKept.size();
    const std::string digits = intPart->strKept + fractionDigits.substr(0, room);
    const bool bSticky =
        intPart->bSticky || fraction->bSticky ||
        fractionDigits.find_first_not_of('0', std::min(room, fractionDigits.size())) != std::string::npos;
    const bool bNegativeExponent = parts.HasExponent() && m_strShape[parts.exponentStart] == kMinusSign;
    const int64_t exponent = lead + (bNegativeExponent ? -exponentDigits->exponent : exponentDigits->exponent);
    // Beyond 1000 the value is out of a double's range either way: zero, or too large.
    const int64_t shown = exponent < -1000 ? -1000 : exponent > 1000 ? 1000 : exponent;
    out.append(sign)
        .append("0.")
        .append(digits)
        .append(bSticky ? "1" : "")
        .append("e")
        .append(std::to_string(shown + 1));
}
