#include "Kernels.h"

#if defined(TELVAR_SSE2_KERNELS)
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

// Blocks of sixteen bytes, two at a time: a bit per byte for the LFs, for the filter's first
// bytes and, from the same text one byte further on, for its second bytes. A line starts
// after each LF and at the text's start; the first start whose two bytes may begin a used
// tag ends the skip. LFs are counted in byte lanes, 254 blocks at most before the lanes are
// added up. The last bytes (less than a block and the byte after it) go to the scalar loop,
// from the start of the line they are in.
SkippedLines SkipUnusedLinesSse2(std::string_view text)
{
    const char* const begin = text.data();
    const size_t size = text.size();
    const __m128i lf = _mm_set1_epi8('\n');
    static_assert(kTagFirstBytes.size() == 3 && kTagSecondBytes.size() == 3, "three compares each");
    const __m128i first0 = _mm_set1_epi8(kTagFirstBytes[0]);
    const __m128i first1 = _mm_set1_epi8(kTagFirstBytes[1]);
    const __m128i first2 = _mm_set1_epi8(kTagFirstBytes[2]);
    const __m128i second0 = _mm_set1_epi8(kTagSecondBytes[0]);
    const __m128i second1 = _mm_set1_epi8(kTagSecondBytes[1]);
    const __m128i second2 = _mm_set1_epi8(kTagSecondBytes[2]);
    // One block: its LFs, as bytes and as bits, and a bit for each byte that may begin a tag.
    struct Block
    {
        __m128i isLf;
        unsigned lfBits;
        unsigned tagBits;
    };
    const auto look = [&](const char* at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        const __m128i isLf = _mm_cmpeq_epi8(bytes, lf);
        const __m128i first = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, first0), _mm_cmpeq_epi8(bytes, first1)),
                                           _mm_cmpeq_epi8(bytes, first2));
        const __m128i second = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, second0), _mm_cmpeq_epi8(next, second1)),
                                            _mm_cmpeq_epi8(next, second2));
        return Block{isLf, static_cast<unsigned>(_mm_movemask_epi8(isLf)),
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, second)))};
    };
    const auto lanesSum = [](__m128i counts) {
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        return static_cast<long>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    };
    long lines = 0;
    size_t pos = 0;
    unsigned startCarry = 1;  // the next block's first byte starts a line
    // Two blocks a step, while both and the byte after them are in the text: one test for
    // 32 bytes. 127 steps at most before the lanes are added up.
    while (pos + 33 <= size) {
        __m128i counts = _mm_setzero_si128();  // LFs per byte lane, as 0 minus the count
        const size_t steps = std::min<size_t>((size - 1 - pos) / 32, 127);
        uint32_t candidates = 0;
        uint32_t lfBits = 0;
        for (size_t i = 0; i < steps; ++i, pos += 32) {
            const Block low = look(begin + pos);
            const Block high = look(begin + pos + 16);
            lfBits = low.lfBits | high.lfBits << 16;
            const uint32_t starts = lfBits << 1 | startCarry;
            candidates = starts & (low.tagBits | high.tagBits << 16);
            if (candidates)
                break;
            counts = _mm_sub_epi8(_mm_sub_epi8(counts, low.isLf), high.isLf);
            startCarry = lfBits >> 31;
        }
        lines += lanesSum(counts);
        if (candidates) {
            // Stop at the candidate line's start, with the LFs before it in these blocks.
            const unsigned at = static_cast<unsigned>(__builtin_ctz(candidates));
            lines += __builtin_popcount(lfBits & ((uint32_t{1} << at) - 1));
            return SkippedLines{pos + at, lines};
        }
    }
    // The last block, if it and the byte after it are in the text.
    if (pos + 17 <= size) {
        const Block block = look(begin + pos);
        const unsigned starts = (block.lfBits << 1 | startCarry) & 0xFFFFu;
        if (const unsigned candidates = starts & block.tagBits) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(candidates));
            lines += __builtin_popcount(block.lfBits & ((1u << at) - 1));
            return SkippedLines{pos + at, lines};
        }
        lines += __builtin_popcount(block.lfBits);
        pos += 16;
    }
    // No candidate before `pos`: go on from the start of the line that `pos` is in.
    return SkipUnusedLinesScalarFrom(text, SkippedLines{StartOfLineAt(text, pos), lines});
}

namespace {
// Sixteen bytes' marks, a bit per byte in the low 16 bits of each.
struct Marks16
{
    uint64_t lineFeeds, commas, blanks, digits, points, signs;
};

inline uint64_t Bits(__m128i isSet)
{
    return static_cast<uint16_t>(_mm_movemask_epi8(isSet));
}

inline Marks16 Look16(const char* at)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i fromTab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));  // tab to CR become 0 to 4
    const __m128i fromZero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));  // digits become 0 to 9
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                       _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(4)), fromTab));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero);
    const __m128i sign =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
    static_assert(IsBlankChar('\t') && IsBlankChar('\r') && !IsBlankChar('\x08') && !IsBlankChar('\x0E'),
                  "white space is tab to CR and space");
    static_assert(IsSignByte('-') && IsSignByte('+'), "the signs");
    return Marks16{Bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                   Bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kFieldSeparator))),
                   Bits(blank),
                   Bits(digit),
                   Bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kDecimalPoint))),
                   Bits(sign)};
}
}  // namespace

// Four compares of sixteen bytes a block; the bits past the text are cleared in the last.
void MarkBlocksSse2(const char* text, size_t size, BlockMarks* marks)
{
    for (size_t start = 0; start < size; start += kBlockBytes) {
        BlockMarks block;
        for (unsigned part = 0; part < 4; ++part) {
            const Marks16 m = Look16(text + start + 16 * part);
            block.lineFeeds |= m.lineFeeds << (16 * part);
            block.commas |= m.commas << (16 * part);
            block.blanks |= m.blanks << (16 * part);
            block.digits |= m.digits << (16 * part);
            block.points |= m.points << (16 * part);
            block.signs |= m.signs << (16 * part);
        }
        if (size - start < kBlockBytes)
            block.KeepFirst(size - start);
        marks[start / kBlockBytes] = block;
    }
}
#endif
