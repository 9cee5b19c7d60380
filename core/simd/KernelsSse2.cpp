/*
 * The 16-byte counterpart of the AVX2 kernels: a register type with the operations that
 * KernelsGeneric.inc is compiled against, and two exported functions that forward to the result.
 * It needs no target attribute or processor check, since the build itself already assumes SSE2.
 */
#include "Kernels.h"

#if defined(TELVAR_SSE2_KERNELS)
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace sse2 {
#define TELVAR_KERNEL_TARGET

// Sixteen bytes in one SSE2 register.
struct Bytes
{
    static constexpr size_t kWidth = 16;
    __m128i v;

    static Bytes Load(const char* at) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))}; }
    static Bytes Splat(char c) { return {_mm_set1_epi8(c)}; }
    static Bytes Zero() { return {_mm_setzero_si128()}; }
    uint64_t Bits() const { return static_cast<uint16_t>(_mm_movemask_epi8(v)); }
    // Two sums of eight unsigned bytes each, at most 2040 apiece; the shift by 8 bytes brings the
    // upper one down to be added.
    long NegatedCountsSum() const
    {
        const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
        return static_cast<long>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
};
inline Bytes operator==(Bytes a, Bytes b)
{
    return {_mm_cmpeq_epi8(a.v, b.v)};
}
inline Bytes operator|(Bytes a, Bytes b)
{
    return {_mm_or_si128(a.v, b.v)};
}
inline Bytes operator&(Bytes a, Bytes b)
{
    return {_mm_and_si128(a.v, b.v)};
}
// Wraps within each byte. Subtracting a compare result, 0xFF where bytes match, adds 1 there.
inline Bytes operator-(Bytes a, Bytes b)
{
    return {_mm_sub_epi8(a.v, b.v)};
}
// Compares as unsigned, so Min(x, k) == x holds just where x <= k, a test SSE2 has no single
// instruction for.
inline Bytes Min(Bytes a, Bytes b)
{
    return {_mm_min_epu8(a.v, b.v)};
}

#include "KernelsGeneric.inc"
#undef TELVAR_KERNEL_TARGET
}  // namespace sse2

SkippedLines SkipUnusedLinesSse2(std::string_view text)
{
    return sse2::SkipUnusedLines(text);
}

void MarkBlocksSse2(const char* text, size_t size, BlockMarks* marks)
{
    sse2::MarkBlocks(text, size, marks);
}
#endif
