#include "MeasurementReader.h"

#include "Converter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool IsFormatHeader(std::string_view text)
{
    return text == kHeaderKrt500 || text == kHeaderKrt520;
}

bool ParseMeasurementLine(std::string_view line, std::string_view& name, std::string_view& code)
{
    // Most lines of a large file are observations with other tags: turn them away on their
    // first byte before searching the line.
    if (line.empty() || (line[0] != 'S' && line[0] != 'B' && line[0] != 'F'))
        return false;
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return false;  // no tag at all
    const std::string_view tag = line.substr(0, space);
    std::string_view rest = line.substr(space + 1);
    const size_t start = rest.find_first_not_of(' ');
    rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);

    const bool bWithCode = tag == "STN" || tag == "SS";
    if (!bWithCode && tag != "BKB" && tag != "BS" && tag != "FS")
        return false;

    // The name is what stands before the first comma; without a comma it is empty.
    name = std::string_view();
    if (const size_t comma = rest.find(','); comma != std::string_view::npos) {
        name = rest.substr(0, comma);
        rest.remove_prefix(comma + 1);
    }

    code = std::string_view();
    if (bWithCode && !rest.empty()) {
        // Skip the second field (instrument height); a line without it keeps what is left.
        if (const size_t comma = rest.find(','); comma != std::string_view::npos)
            rest.remove_prefix(comma + 1);
        code = rest;
    }
    return true;
}

namespace {
bool MayBeginUsedTag(char first, char second)
{
    return (first == 'S' || first == 'B' || first == 'F') && (second == 'T' || second == 'S' || second == 'K');
}

// The plain loop from `result`, which stands at the start of a line.
SkippedLines SkipLinesFrom(std::string_view text, SkippedLines result)
{
    for (;;) {
        const size_t start = result.length;
        if (start + 1 < text.size() && MayBeginUsedTag(text[start], text[start + 1]))
            return result;
        const void* const lf = std::memchr(text.data() + start, '\n', text.size() - start);
        if (!lf)
            return result;
        result.length = static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1;
        ++result.count;
    }
}
}  // namespace

SkippedLines SkipUnusedLinesPlain(std::string_view text)
{
    return SkipLinesFrom(text, SkippedLines{});
}

#if defined(__SSE2__)
// Sixteen bytes at a time: a bit per byte for the LFs, for the first letters of the used
// tags and, from the same text one byte further on, for their second letters. A line
// starts after each LF and at the text's start; the first start whose two bytes may begin
// a used tag ends the skip. LFs are counted in byte lanes, 255 blocks at most before the
// lanes are added up. The last bytes (less than a block and the byte after it) go to the
// plain loop, from the start of the line they are in.
SkippedLines SkipUnusedLinesSse2(std::string_view text)
{
    const char* const begin = text.data();
    const size_t size = text.size();
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i s = _mm_set1_epi8('S');
    const __m128i b = _mm_set1_epi8('B');
    const __m128i f = _mm_set1_epi8('F');
    const __m128i t = _mm_set1_epi8('T');
    const __m128i k = _mm_set1_epi8('K');
    long lines = 0;
    size_t pos = 0;
    unsigned startCarry = 1;  // the next block's first byte starts a line
    while (pos + 17 <= size) {
        __m128i counts = _mm_setzero_si128();  // LFs per byte lane, as 0 minus the count
        const size_t blocks = std::min<size_t>((size - 1 - pos) / 16, 255);
        unsigned candidates = 0;
        unsigned lfBits = 0;
        for (size_t i = 0; i < blocks; ++i, pos += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + pos));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + pos + 1));
            const __m128i isLf = _mm_cmpeq_epi8(bytes, lf);
            const __m128i first =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, s), _mm_cmpeq_epi8(bytes, b)), _mm_cmpeq_epi8(bytes, f));
            const __m128i second =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, t), _mm_cmpeq_epi8(next, s)), _mm_cmpeq_epi8(next, k));
            lfBits = static_cast<unsigned>(_mm_movemask_epi8(isLf));
            const unsigned starts = (lfBits << 1 | startCarry) & 0xFFFFu;
            candidates = starts & static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, second)));
            if (candidates)
                break;
            counts = _mm_sub_epi8(counts, isLf);
            startCarry = lfBits >> 15;
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        lines += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        if (candidates) {
            // Stop at the candidate line's start, with the LFs before it in this block.
            const unsigned at = static_cast<unsigned>(__builtin_ctz(candidates));
            lines += __builtin_popcount(lfBits & ((1u << at) - 1));
            return SkippedLines{pos + at, lines};
        }
    }
    // No candidate before `pos`: go on from the start of the line that `pos` is in.
    size_t start = pos;
    while (start > 0 && begin[start - 1] != '\n')
        --start;
    return SkipLinesFrom(text, SkippedLines{start, lines});
}
#endif

SkippedLines SkipUnusedLines(std::string_view text)
{
#if defined(__SSE2__)
    return SkipUnusedLinesSse2(text);
#else
    return SkipUnusedLinesPlain(text);
#endif
}
