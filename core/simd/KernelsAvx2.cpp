#include "Kernels.h"

#if defined(TELVAR_AVX2_KERNELS)
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

namespace {
// One block: its LFs, as bytes and as bits, and a bit for each byte that may begin a tag.
struct Block
{
    __m256i isLf;
    uint32_t lfBits;
    uint32_t tagBits;
};

TELVAR_TARGET_AVX2 inline Block Look(const char* at)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    const __m256i isLf = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'));
    static_assert(kTagFirstBytes.size() == 3 && kTagSecondBytes.size() == 3, "three compares each");
    const __m256i first =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kTagFirstBytes[0])),
                                        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kTagFirstBytes[1]))),
                        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kTagFirstBytes[2])));
    const __m256i second =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8(kTagSecondBytes[0])),
                                        _mm256_cmpeq_epi8(next, _mm256_set1_epi8(kTagSecondBytes[1]))),
                        _mm256_cmpeq_epi8(next, _mm256_set1_epi8(kTagSecondBytes[2])));
    return Block{isLf, static_cast<uint32_t>(_mm256_movemask_epi8(isLf)),
                 static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(first, second)))};
}
}  // namespace

// SkipUnusedLinesSse2 with blocks of 32 bytes, two a step: a bit per byte of 64 bytes for
// the LFs and for the bytes that may begin a tag (with the next byte). LFs are counted in
// byte lanes, 127 steps at most before the lanes are added up. The rest (less than 65
// bytes) goes to the scalar loop, from the start of the line it is in.
TELVAR_TARGET_AVX2 SkippedLines SkipUnusedLinesAvx2(std::string_view text)
{
    const char* const begin = text.data();
    const size_t size = text.size();
    long lines = 0;
    size_t pos = 0;
    uint64_t startCarry = 1;  // the next block's first byte starts a line
    while (pos + 65 <= size) {
        __m256i counts = _mm256_setzero_si256();  // LFs per byte lane, as 0 minus the count
        const size_t steps = std::min<size_t>((size - 1 - pos) / 64, 127);
        uint64_t candidates = 0;
        uint64_t lfBits = 0;
        for (size_t i = 0; i < steps; ++i, pos += 64) {
            const Block low = Look(begin + pos);
            const Block high = Look(begin + pos + 32);
            lfBits = low.lfBits | uint64_t{high.lfBits} << 32;
            const uint64_t starts = lfBits << 1 | startCarry;
            candidates = starts & (low.tagBits | uint64_t{high.tagBits} << 32);
            if (candidates)
                break;
            counts = _mm256_sub_epi8(_mm256_sub_epi8(counts, low.isLf), high.isLf);
            startCarry = lfBits >> 63;
        }
        const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        lines += _mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves));
        if (candidates) {
            const unsigned at = static_cast<unsigned>(__builtin_ctzll(candidates));
            lines += __builtin_popcountll(lfBits & ((uint64_t{1} << at) - 1));
            return SkippedLines{pos + at, lines};
        }
    }
    // No candidate before `pos`: the scalar loop goes on from the start of the line `pos` is in.
    return SkipUnusedLinesScalarFrom(text, SkippedLines{StartOfLineAt(text, pos), lines});
}

namespace {
TELVAR_TARGET_AVX2 inline uint64_t Bits(__m256i isSet)
{
    return static_cast<uint32_t>(_mm256_movemask_epi8(isSet));
}

// Thirty-two bytes' marks, a bit per byte in the low 32 bits of each.
TELVAR_TARGET_AVX2 inline BlockMarks Look32(const char* at)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i fromTab = _mm256_sub_epi8(bytes, _mm256_set1_epi8('\t'));  // tab to CR become 0 to 4
    const __m256i fromZero = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));  // digits become 0 to 9
    const __m256i blank = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')),
                                          _mm256_cmpeq_epi8(_mm256_min_epu8(fromTab, _mm256_set1_epi8(4)), fromTab));
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(fromZero, _mm256_set1_epi8(9)), fromZero);
    const __m256i sign = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-')),
                                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('+')));
    BlockMarks m;
    m.lineFeeds = Bits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')));
    m.commas = Bits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kFieldSeparator)));
    m.blanks = Bits(blank);
    m.digits = Bits(digit);
    m.points = Bits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kDecimalPoint)));
    m.signs = Bits(sign);
    return m;
}
}  // namespace

// MarkBlocksSse2 with two compares of thirty-two bytes a block.
TELVAR_TARGET_AVX2 void MarkBlocksAvx2(const char* text, size_t size, BlockMarks* marks)
{
    for (size_t start = 0; start < size; start += kBlockBytes) {
        const BlockMarks low = Look32(text + start);
        const BlockMarks high = Look32(text + start + 32);
        BlockMarks block;
        block.lineFeeds = low.lineFeeds | high.lineFeeds << 32;
        block.commas = low.commas | high.commas << 32;
        block.blanks = low.blanks | high.blanks << 32;
        block.digits = low.digits | high.digits << 32;
        block.points = low.points | high.points << 32;
        block.signs = low.signs | high.signs << 32;
        if (size - start < kBlockBytes)
            block.KeepFirst(size - start);
        marks[start / kBlockBytes] = block;
    }
}
#endif
