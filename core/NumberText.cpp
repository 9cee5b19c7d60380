#include "NumberText.h"

#include <charconv>
#include <cmath>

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

void AppendFixed3(std::string& out, double value)
{
    // Large enough for "%.3f" of any finite double (309 integer digits).
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    out.append(buffer, result.ptr);
}

void CNumberSummary::AddDigit(char c, bool bFraction)
{
    if (!m_bNonzero && c == '0') {
        m_nFracZeros += bFraction ? 1 : 0;  // leading zeros only place the first nonzero digit
        return;
    }
    m_bNonzero = true;
    m_nIntDigits += bFraction ? 0 : 1;
    if (m_strDigits.size() < kMaxDigits)
        m_strDigits += c;
    else if (c != '0')
        m_bSticky = true;
}

// ScanDecimal's grammar a byte at a time (blank, sign, digits, ".", digits, exponent,
// blank), for a number too long to be kept whole; the tests hold the two against each other.
void CNumberSummary::Add(char c)
{
    const bool bDigit = IsDigitByte(c);
    switch (m_state) {
    case State::kStart:
        if (c == ' ')
            return;
        if (IsSignByte(c)) {
            m_bNegative = c == kMinusSign;
            m_state = State::kSign;
            return;
        }
        [[fallthrough]];
    case State::kSign:
        if (bDigit) {
            m_bDigit = true;
            AddDigit(c, false);
            m_state = State::kInt;
        } else {
            m_state = c == kDecimalPoint ? State::kFrac : State::kBad;
        }
        return;
    case State::kInt:
    case State::kFrac:
        if (bDigit) {
            m_bDigit = true;
            AddDigit(c, m_state == State::kFrac);
        } else if (c == kDecimalPoint && m_state == State::kInt) {
            m_state = State::kFrac;
        } else if (IsExponentMark(c) && m_bDigit) {
            m_state = State::kExpMark;
        } else {
            m_state = c == ' ' && m_bDigit ? State::kTrail : State::kBad;
        }
        return;
    case State::kExpMark:
        if (IsSignByte(c)) {
            m_bNegativeExp = c == kMinusSign;
            m_state = State::kExpSign;
            return;
        }
        [[fallthrough]];
    case State::kExpSign:
    case State::kExp:
        if (bDigit) {
            m_nExp = SaturatedExponent(m_nExp, c - '0');
            m_state = State::kExp;
        } else {
            m_state = c == ' ' && m_state == State::kExp ? State::kTrail : State::kBad;
        }
        return;
    case State::kTrail:
        if (c != ' ')
            m_state = State::kBad;
        return;
    case State::kBad:
        return;
    }
}

void CNumberSummary::AppendText(std::string& out) const
{
    const bool bNumber = m_bDigit && (m_state == State::kInt || m_state == State::kFrac || m_state == State::kExp ||
                                      m_state == State::kTrail);
    if (!bNumber) {
        out += 'x';
        return;
    }
    const char* const sign = m_bNegative ? "-" : "";
    if (!m_bNonzero) {
        out.append(sign).append("0e0");  // zero whatever the exponent
        return;
    }
    // The decimal exponent of the first nonzero digit.
    const int64_t lead = m_nIntDigits > 0 ? m_nIntDigits - 1 : -m_nFracZeros - 1;
    const int64_t exponent = lead + (m_bNegativeExp ? -m_nExp : m_nExp);
    // Beyond 1000 the value is out of a double's range either way: zero, or too large.
    const int64_t shown = exponent < -1000 ? -1000 : exponent > 1000 ? 1000 : exponent;
    const std::string text = "0." + m_strDigits + (m_bSticky ? "1" : "") + "e" + std::to_string(shown + 1);
    out.append(sign).append(text);
}
