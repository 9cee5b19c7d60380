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

// Bits 0 to n - 1 (n <= 64).
TELVAR_TARGET_AVX2 inline uint64_t LowBits(unsigned n)
{
    return _bzhi_u64(~uint64_t{0}, n);
}
}  // namespace

// Each line is looked at 64 bytes from its start, in two loads, as bits: its commas, its
// LF, its "-", its dots and its digits and dots. The three number fields then need no pass
// of their own: every byte after the name's comma up to the end of Z must be a digit, a
// "." or a comma, or a "-" first in its field; and the usual fields, with one "." each, are
// told by counting dots and bytes. A line whose numbers are written otherwise (no ".", say)
// ends the run, and the reader of single lines takes it.
TELVAR_TARGET_AVX2 PointLineRun ReadCommonPointLinesAvx2(std::string_view text, KeptPointLine* lines, size_t capacity)
{
    const char* const begin = text.data();
    const size_t size = text.size();
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i comma = _mm256_set1_epi8(',');
    const __m256i minusSign = _mm256_set1_epi8('-');
    const __m256i dot = _mm256_set1_epi8('.');
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    size_t count = 0;
    size_t pos = 0;
    while (count < capacity && size - pos >= 64) {
        const char* const line = begin + pos;
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32));
        const uint64_t lineFeeds = Equal(low, high, lf);
        if (lineFeeds == 0)
            break;
        const unsigned lineEnd = static_cast<unsigned>(_tzcnt_u64(lineFeeds));
        const uint64_t commas = Equal(low, high, comma) & LowBits(lineEnd);
        // The first three commas; a missing one is found at 64.
        const unsigned comma0 = static_cast<unsigned>(_tzcnt_u64(commas));
        const uint64_t after0 = _blsr_u64(commas);
        const unsigned comma1 = static_cast<unsigned>(_tzcnt_u64(after0));
        const uint64_t after1 = _blsr_u64(after0);
        const unsigned comma2 = static_cast<unsigned>(_tzcnt_u64(after1));
        if (comma2 >= 64 || _blsr_u64(after1) != 0)
            break;  // blank, or not three commas
        const unsigned zEnd = lineEnd - (line[lineEnd - 1] == '\r' ? 1 : 0);
        const uint64_t numbers = LowBits(zEnd) & ~LowBits(comma0 + 1);
        const uint64_t minus = Equal(low, high, minusSign);
        const uint64_t allowed = DigitOrDot(low, zero, nine, dot) | uint64_t{DigitOrDot(high, zero, nine, dot)} << 32 |
                                 (commas & ~(uint64_t{1} << comma0)) | (minus & commas << 1);
        if ((numbers & ~allowed) != 0)
            break;
        // One "." in each field: one before the second comma, two before the third, three.
        const uint64_t dots = Equal(low, high, dot) & numbers;
        if (_mm_popcnt_u64(dots & LowBits(comma1)) != 1 || _mm_popcnt_u64(dots & LowBits(comma2)) != 2 ||
            _mm_popcnt_u64(dots) != 3)
            break;
        // Then 1 to 15 digits: 2 to 16 bytes after a "-".
        const unsigned x = comma1 - comma0 - 1 - static_cast<unsigned>(minus >> (comma0 + 1) & 1);
        const unsigned y = comma2 - comma1 - 1 - static_cast<unsigned>(minus >> (comma1 + 1) & 1);
        const unsigned z = zEnd - comma2 - 1 - static_cast<unsigned>(minus >> (comma2 + 1) & 1);
        if (x - 2 > 14 || y - 2 > 14 || z - 2 > 14)
            break;
        uint64_t head;
        std::memcpy(&head, line, sizeof head);
        lines[count++] = {line, textword::FirstBytes(textword::LittleEndian(head), comma0),
                          comma0 | comma1 << 8 | comma2 << 16 | zEnd << 24};
        pos += lineEnd + 1;
    }
    PointLineRun run;
    run.length = pos;
    run.count = count;
    return run;
}
#endif
