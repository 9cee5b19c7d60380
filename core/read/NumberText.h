// Decimal numbers in files, independent of the user's locale: "." is always the
// decimal point, whatever the regional settings of the machine say.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "format/FormatFacts.h"

// The parts of a number as the one grammar of numbers reads them from the start of a text:
// optional white space, an optional sign, digits with an optional "." ("12", "12.", ".5"),
// at least one digit, then an optional exponent (an exponent mark, an optional sign, at
// least one digit). Offsets are from the text's start.
struct DecimalParts
{
    bool bNegative = false;
    size_t mantissaStart = 0;  // after the sign
    size_t mantissaEnd = 0;
    size_t exponentStart = 0;  // after the exponent mark; mantissaEnd when there is none
    size_t end = 0;
    uint64_t digits = 0;  // the mantissa's digits as an integer, when they are few enough
    size_t nDigits = 0;
    size_t nFrac = 0;  // digits after the "."
    bool HasExponent() const { return exponentStart != mantissaEnd; }
};

// Reads the parts of the number at the start of `text`; false, with `parts` undefined, when
// the text does not start with one. The grammar of numbers: CDecimal::Read, its one entry
// point, the full conversion and CNumberSummary (numbers too long to be kept whole) start
// here. One form of it serves a reader that marks bytes by kind, MarksOfKinds
// (simd/Kernels.h) and ArePlainNumbersInMarks below: a change to the grammar is made here
// and there, and the tests hold the two against each other on every short text.
inline bool ScanDecimal(std::string_view text, DecimalParts& parts)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while (p != end && IsBlankChar(*p))
        ++p;
    const bool bSign = p != end && IsSignByte(*p);
    parts.bNegative = bSign && *p == kMinusSign;
    p += bSign;
    parts.mantissaStart = static_cast<size_t>(p - begin);
    uint64_t digits = 0;
    unsigned digit;
    const char* const intStart = p;
    while (p != end && (digit = static_cast<unsigned char>(*p - '0')) < 10) {
        digits = digits * 10 + digit;
        ++p;
    }
    const char* const intEnd = p;
    const char* fracStart = p;
    if (p != end && *p == kDecimalPoint) {
        fracStart = ++p;
        while (p != end && (digit = static_cast<unsigned char>(*p - '0')) < 10) {
            digits = digits * 10 + digit;
            ++p;
        }
    }
    static_assert(IsDigitByte('0') && IsDigitByte('9') && !IsDigitByte('0' - 1) && !IsDigitByte('9' + 1),
                  "the digits are 0 to 9");
    parts.nFrac = static_cast<size_t>(p - fracStart);
    parts.nDigits = static_cast<size_t>(intEnd - intStart) + parts.nFrac;
    parts.digits = digits;  // wrapped past 19 digits, then not used
    if (parts.nDigits == 0)
        return false;
    parts.mantissaEnd = static_cast<size_t>(p - begin);
    parts.exponentStart = parts.mantissaEnd;
    if (p != end && IsExponentMark(*p)) {
        ++p;
        parts.exponentStart = static_cast<size_t>(p - begin);
        p += p != end && IsSignByte(*p);
        const char* const expDigits = p;
        while (p != end && IsDigitByte(*p))
            ++p;
        if (p == expDigits)
            return false;  // "1e" or "1e+" is not a number
    }
    parts.end = static_cast<size_t>(p - begin);
    return true;
}

// ScanDecimal's grammar over marks, for a reader that has marked a buffer's bytes by kind and
// then which bytes break a plain number's rules (`marks.faults`, a bit a byte, lowest first:
// MarksOfKinds in simd/Kernels.h): whether the bytes of `fields`, fields parted by
// separators and ended by the separator or line end at bit `end`, each hold one number
// without an exponent, white space around it, that ScanDecimal reads whole: one run of
// number bytes, a sign only first, at least one digit, at most one ".". All at once, as a
// line of coordinates asks. False means only "not this way": the text then goes to
// CDecimal::Read.
template <class Marks> inline bool ArePlainNumbersInMarks(uint64_t fields, uint64_t end, const Marks& marks)
{
    // A field without a run, or a run without a digit, shows at the byte after it, which
    // may be `end`.
    return (marks.faults & (fields | end)) == 0;
}

// The slow path: the value of a number that ScanDecimal() read from `text`, by the full
// conversion. False for a value too large for a double; one too small becomes zero.
bool ConvertInFull(std::string_view text, const DecimalParts& parts, double& value);

// CDecimal::Read with its fast path left out: the full conversion of every number, which
// the tests hold the fast path against.
bool ReadDecimalInFull(std::string_view& text, double& value);

// A number as read from a file. Plain decimals keep their digits and are made a double
// only when the value is needed: most lines of a large coordinate file name no loaded
// point, and their values never are.
class CDecimal
{
public:
    double Value() const
    {
        if (m_nForm == kValue) {
            double value;
            std::memcpy(&value, &m_bits, sizeof value);
            return value;
        }
        // With at most 15 digits both the digits and the power of ten are exact doubles, so
        // one division gives the correctly rounded value, the same as the full conversion.
        static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        static_assert(sizeof kPow10 / sizeof kPow10[0] == kMaxPlainDigits + 1, "a power for each count of digits");
        const double magnitude = static_cast<double>(m_bits) / kPow10[m_nForm & kFracMask];
        return (m_nForm & kNegative) ? -magnitude : magnitude;
    }

    // Reads a finite decimal number from the start of `text` (ScanDecimal's grammar). No
    // "inf", "nan" or hexadecimal; a value too large for a double is refused, one too small
    // becomes zero. On success removes the number from `text`.
    //
    // The one entry point: a number of 1 to kMaxPlainDigits digits without an exponent, what
    // coordinate files are made of ("-12.345"), is kept as its digits, exact; any other takes
    // the full conversion. Inline, as a million lines ask. Not where doubles are computed with
    // excess precision (x87): the quotient in Value() could be rounded twice there.
    bool Read(std::string_view& text)
    {
        DecimalParts parts;
        if (!ScanDecimal(text, parts))
            return false;
#if FLT_EVAL_METHOD == 0
        if (parts.nDigits <= kMaxPlainDigits && !parts.HasExponent()) {
            SetPlain(parts.digits, parts.nFrac, parts.bNegative);
            text.remove_prefix(parts.end);
            return true;
        }
#endif
        double value;
        if (!ConvertInFull(text, parts, value))
            return false;
        std::memcpy(&m_bits, &value, sizeof value);
        m_nForm = kValue;
        text.remove_prefix(parts.end);
        return true;
    }

    // What Read() keeps of a plain number: its 1 to 15 digits as an integer, how many
    // of them follow the ".", and whether a "-" came first.
    void SetPlain(uint64_t digits, size_t nFrac, bool bNegative)
    {
        m_bits = digits;
        m_nForm = nFrac | (bNegative ? kNegative : 0);
    }

private:
    // A plain number keeps its digits in m_bits as an integer, and m_nForm holds its number of fraction digits plus
    // kNegative for a "-"; any other number keeps its value's bits, and m_nForm is kValue.
    //
    // Both are whole words, each written at once: a number is copied right after it is
    // read, and a copy that reads a word written in parts must wait for the parts.
    static constexpr uint64_t kFracMask = 0xFF;
    static constexpr uint64_t kNegative = 0x100;
    static constexpr uint64_t kValue = 0x200;
    uint64_t m_bits = 0;
    uint64_t m_nForm = 0;
};

// One more digit of an exponent: growing stops past 10^15, beyond any double's range and
// beyond the digits any text can hold, so that the exponent added to where the first
// nonzero digit stands still tells a number too small for a double from one too large.
inline int64_t SaturatedExponent(int64_t exp, int digit)
{
    return exp >= 1000000000000000 ? exp : exp * 10 + digit;
}

// The text of one number given a byte at a time, however long, kept as a short text that
// CDecimal::Read reads exactly as it reads the whole text: the same value, or refused alike.
// A line of a million digits then costs what a short one costs. Only runs of digits are
// summed up; the other bytes are kept as they come (a run of white space as one blank), and
// which run is the integer part, the fraction or the exponent, and whether the
// whole is a number, ScanDecimal decides from them with a digit for each run.
class CNumberSummary
{
public:
    // Significant digits kept: more than the 767 that can decide how a decimal rounds to a
    // double. Past them only whether a nonzero digit followed is kept.
    static constexpr size_t kMaxDigits = 800;

    void Add(char c)
    {
        if (m_bNoNumber || (IsBlankChar(c) && !m_strShape.empty() && IsBlankChar(m_strShape.back())))
            return;  // a run of white space reads as one blank
        const bool bDigit = IsDigitByte(c);
        if (bDigit && (m_bInRun || StartRun()))
            AddDigit(m_runs[m_nRuns - 1], c);
        else if (!bDigit && m_strShape.size() < kMaxShape)
            m_strShape += c;
        else
            m_bNoNumber = true;
        m_bInRun = bDigit;
    }
    // Appends the short text: a number read like the whole text, or "x" where the whole
    // text is no number.
    void AppendText(std::string& out) const;

private:
    // Bytes of the shape and runs of digits that are more than any number holds.
    static constexpr size_t kMaxShape = 32;
    static constexpr size_t kMaxRuns = 8;

    // A run of digits: its place in the shape, its zeros before the first nonzero digit, the
    // digits from that one on (kMaxDigits at most, then whether a nonzero one followed).
    struct DigitRun
    {
        size_t at = 0;
        int64_t nLeadingZeros = 0;
        int64_t nSignificant = 0;
        std::string strKept;
        bool bSticky = false;
        int64_t exponent = 0;  // the digits as an exponent (SaturatedExponent)
    };
    bool StartRun();
    static void AddDigit(DigitRun& run, char c)
    {
        run.exponent = SaturatedExponent(run.exponent, c - '0');
        if (run.nSignificant == 0 && c == '0') {
            ++run.nLeadingZeros;
            return;
        }
        ++run.nSignificant;
        if (run.strKept.size() < kMaxDigits)
            run.strKept += c;
        else if (c != '0')
            run.bSticky = true;
    }

    std::string m_strShape;  // the bytes given, a "0" for each run of digits
    DigitRun m_runs[kMaxRuns];
    size_t m_nRuns = 0;
    bool m_bInRun = false;
    bool m_bNoNumber = false;  // more parts than any number has
};


// Appends `value` as "%.3f" would: correctly rounded, "-" for negative values.
void AppendFixed3(std::string& out, double value);
// The same by std::to_chars for every double: what AppendFixed3 gives the values its integer
// path does not hold, and what the tests hold that path against.
void AppendFixed3InFull(std::string& out, double value);
// Appends `value` rounded to `decimals` (0 to 9) digits after the point, for values whose
// scaled magnitude stays far below 2^53 (degrees to a billionth).
void AppendFixed(std::string& out, double value, int decimals);
// Appends `value` in decimal, right-aligned in `width` characters as "%*d" would.
void AppendInteger(std::string& out, long long value, int width = 0);
