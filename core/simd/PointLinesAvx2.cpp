#include "PointLinesAvx2.h"

#if defined(TELVAR_POINT_LINES_AVX2)
#include <immintrin.h>

#include <cstring>

#include "TextWord.h"

namespace {
// A bit per byte of the 64 in `low` and `high` for each byte equal to `value`.
TELVAR_TARGET_AVX2 inline uint64_t Equal(__m256i low, __m256i high, __m256i wanted)
{
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted))) |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)))} << 32;
}

// A bit per byte of 32 for each digit or ".".
TELVAR_TARGET_AVX2 inline uint32_t DigitOrDot(__m256i bytes, __m256i zero, __m256i nine, __m256i dot)
{
    const __m256i digits = _mm256_sub_epi8(bytes, zero);
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digits, nine), digits);
    const __m256i isDot = _mm256_cmpeq_epi8(bytes, dot);
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(isDigit, isDot)));
}

// Bits `from` to `to` - 1 (from <= to <= 63).
inline uint64_t Bits(unsigned from, unsigned to)
{
    return ((uint64_t{1} << to) - 1) & ~((uint64_t{1} << from) - 1);
}

// Whether the field of bits [from, to) holds a number that CDecimal::ReadPlain reads, given
// that each of its bytes is a digit or "." or, at `from` only, a "-": 1 to 15 digits and at
// most one ".".
inline bool IsPlainField(unsigned from, unsigned to, uint64_t dots, uint64_t minus)
{
    const unsigned body = to - from - static_cast<unsigned>(minus >> from & 1);
    const uint64_t fieldDots = dots & Bits(from, to);
    const unsigned digits = body - (fieldDots != 0 ? 1 : 0);
    return (fieldDots & (fieldDots - 1)) == 0 && digits - 1 <= 14;
}
}  // namespace

// Each line is looked at 64 bytes from its start, in two loads, as bits: its commas, its
// LF, its "-" and its digits and dots. The three number fields then need no pass of their
// own: every byte after the name's comma up to the end of Z must be a digit, a "." or a
// comma, or a "-" first in its field, and each field's length and dots give its digits.
TELVAR_TARGET_AVX2 PointLineRun ReadCommonPointLinesAvx2(std::string_view text, KeptPointLine* lines,
                                                         size_t capacity)
{
    const char* const begin = text.data();
    const size_t size = text.size();
    // Set once: the compiler would otherwise make them again for every line.
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i comma = _mm256_set1_epi8(',');
    const __m256i minusSign = _mm256_set1_epi8('-');
    const __m256i dot = _mm256_set1_epi8('.');
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    PointLineRun run;
    size_t pos = 0;
    while (run.count < capacity && size - pos >= 64) {
        const char* const line = begin + pos;
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32));
        const uint64_t lineFeeds = Equal(low, high, lf);
        if (lineFeeds == 0)
            break;
        const unsigned lineEnd = static_cast<unsigned>(__builtin_ctzll(lineFeeds));
        uint64_t fields = Equal(low, high, comma) & ((uint64_t{1} << lineEnd) - 1);
        if (fields == 0)
            break;  // blank, or no point line
        const unsigned comma0 = static_cast<unsigned>(__builtin_ctzll(fields));
        fields &= fields - 1;
        if (fields == 0)
            break;
        const unsigned comma1 = static_cast<unsigned>(__builtin_ctzll(fields));
        fields &= fields - 1;
        if (fields == 0)
            break;
        const unsigned comma2 = static_cast<unsigned>(__builtin_ctzll(fields));
        if ((fields & (fields - 1)) != 0)
            break;
        const unsigned zEnd = lineEnd - (line[lineEnd - 1] == '\r' ? 1 : 0);
        const uint64_t minus = Equal(low, high, minusSign);
        const uint64_t starts = (uint64_t{2} << comma0) | (uint64_t{2} << comma1) | (uint64_t{2} << comma2);
        const uint64_t allowed = DigitOrDot(low, zero, nine, dot) | uint64_t{DigitOrDot(high, zero, nine, dot)} << 32 | (uint64_t{1} << comma1) | (uint64_t{1} << comma2) |
                                 (minus & starts);
        if ((Bits(comma0 + 1, zEnd) & ~allowed) != 0)
            break;
        const uint64_t dots = Equal(low, high, dot);
        if (!IsPlainField(comma0 + 1, comma1, dots, minus) || !IsPlainField(comma1 + 1, comma2, dots, minus) ||
            !IsPlainField(comma2 + 1, zEnd, dots, minus))
            break;
        uint64_t head;
        std::memcpy(&head, line, sizeof head);
        lines[run.count++] = {line, textword::FirstBytes(textword::LittleEndian(head), comma0),
                              comma0 | comma1 << 8 | comma2 << 16 | zEnd << 24};
        pos += lineEnd + 1;
    }
    run.length = pos;
    return run;
}
#endif
