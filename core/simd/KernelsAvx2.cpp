/*
 * Supplies the 32-byte register type that the loops of KernelsGeneric.inc are built on, then
 * exports those loops under the names the kernel table uses. The include stands inside namespace
 * avx2, so its code finds this Bytes and stays apart from the SSE2 build of the same text. The
 * exported functions may run only once CpuHasAvx2() has returned true.
 */
#include "Kernels.h"

#if defined(TELVAR_AVX2_KERNELS)
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace avx2 {
#define TELVAR_KERNEL_TARGET TELVAR_TARGET_AVX2

// Thirty-two bytes in one AVX2 register.
struct Bytes
{
    static constexpr size_t kWidth = 32;
    __m256i v;

    TELVAR_KERNEL_TARGET static Bytes Load(const char* at)
    {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))};
    }
    TELVAR_KERNEL_TARGET static Bytes Splat(char c) { return {_mm256_set1_epi8(c)}; }
    TELVAR_KERNEL_TARGET static Bytes Zero() { return {_mm256_setzero_si256()}; }
    // Byte 31 lands in the sign bit of the int, so the cast to 32 unsigned bits keeps it from
    // spreading: 0x80000000 stays that in 64 bits.
    TELVAR_KERNEL_TARGET uint64_t Bits() const { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
    // Adds up the 32 bytes as unsigned numbers: four sums of eight bytes, folded to two and then
    // one. The total is at most 32 * 255 = 8160, so the low 32 bits of each half are enough.
    TELVAR_KERNEL_TARGET long NegatedCountsSum() const
    {
        const __m256i sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
        const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return static_cast<long>(_mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
    }
};
TELVAR_KERNEL_TARGET inline Bytes operator==(Bytes a, Bytes b)
{
    return {_mm256_cmpeq_epi8(a.v, b.v)};
}
TELVAR_KERNEL_TARGET inline Bytes operator|(Bytes a, Bytes b)
{
    return {_mm256_or_si256(a.v, b.v)};
}
TELVAR_KERNEL_TARGET inline Bytes operator&(Bytes a, Bytes b)
{
    return {_mm256_and_si256(a.v, b.v)};
}
TELVAR_KERNEL_TARGET inline Bytes operator-(Bytes a, Bytes b)
{
    return {_mm256_sub_epi8(a.v, b.v)};
}
TELVAR_KERNEL_TARGET inline Bytes Min(Bytes a, Bytes b)
{
    return {_mm256_min_epu8(a.v, b.v)};
}

#include "KernelsGeneric.inc"
#undef TELVAR_KERNEL_TARGET
}  // namespace avx2

TELVAR_TARGET_AVX2 SkippedLines SkipUnusedLinesAvx2(std::string_view text)
{
    return avx2::SkipUnusedLines(text);
}

TELVAR_TARGET_AVX2 void MarkBlocksAvx2(const char* text, size_t size, BlockMarks* marks)
{
    avx2::MarkBlocks(text, size, marks);
}
#endif
