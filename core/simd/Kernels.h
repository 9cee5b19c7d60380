// The fast kernels: loops over a buffer's text that know only the formats' plain facts
// (FormatFacts.h), each in a file named for its instruction set beside a scalar twin that
// gives the same result for every text. The readers take them from a table that one
// function fills once (ChosenKernels); the feature macros are defined here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "format/FormatFacts.h"

// TELVAR_NO_SIMD builds the scalar twins alone: the floor that the fast kernels are
// measured against.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) &&    \
    !defined(TELVAR_NO_SIMD)
// Every x86_64 build, and the i686 builds, which compute with SSE2.
#define TELVAR_SSE2_KERNELS 1
#endif
#if defined(TELVAR_SSE2_KERNELS) && defined(__x86_64__)
// Asked for at run time, and on 64-bit builds only: the shipped 32-bit program carries no
// code that a processor without AVX2 could not run.
#define TELVAR_AVX2_KERNELS 1
#define TELVAR_TARGET_AVX2 __attribute__((target("avx2,bmi,popcnt")))
#endif

// Whole lines at the start of a text that a skip passed over.
struct SkippedLines
{
    size_t length = 0;  // bytes, up to and with the last skipped line's LF
    long count = 0;     // lines
};

// Passes over the lines at the start of `text` (which starts a line) that cannot be
// station or sighting lines: stops at the first line whose first two bytes pass the tag
// filter (kTagFirstBytes, kTagSecondBytes), or that has no LF in `text`.
SkippedLines SkipUnusedLinesScalar(std::string_view text);
// The scalar loop from `done`, which stands at the start of a line of `text`: the tail of
// the block skips.
SkippedLines SkipUnusedLinesScalarFrom(std::string_view text, SkippedLines done);
// The start of the line that byte `pos` of `text` is in: where a block skip that stopped
// mid-line hands over to the scalar tail.
inline size_t StartOfLineAt(std::string_view text, size_t pos)
{
    while (pos > 0 && text[pos - 1] != '\n')
        --pos;
    return pos;
}

// What the coordinate reader looks for in a block of kBlockBytes bytes, a bit per byte
// (bit i for byte i): the structure of its lines, and the bytes a plain number and the
// white space around it are made of. Every other byte is in none of them.
struct BlockMarks
{
    uint64_t lineFeeds = 0;
    uint64_t separators = 0;  // kFieldSeparator
    uint64_t blanks = 0;      // IsBlankChar, LF and CR among them
    uint64_t digits = 0;      // IsDigitByte
    uint64_t points = 0;      // kDecimalPoint
    uint64_t signs = 0;       // IsSignByte

    // Clears the bits of the bytes past the text's end, for a block the text ends in;
    // `bytes` is how many of the block's bytes are text (1 to 63).
    void KeepFirst(size_t bytes)
    {
        const uint64_t inText = (uint64_t{1} << bytes) - 1;
        for (uint64_t* bits : {&lineFeeds, &separators, &blanks, &digits, &points, &signs})
            *bits &= inText;
    }
};
// Marks the `size` bytes at `text` in (size + 63) / 64 blocks; bits for bytes at or past
// `size` are 0. The text lies in a buffer with kBlockBytes readable bytes after it.
void MarkBlocksScalar(const char* text, size_t size, BlockMarks* marks);

#if defined(TELVAR_SSE2_KERNELS)
SkippedLines SkipUnusedLinesSse2(std::string_view text);
void MarkBlocksSse2(const char* text, size_t size, BlockMarks* marks);
#endif
#if defined(TELVAR_AVX2_KERNELS)
SkippedLines SkipUnusedLinesAvx2(std::string_view text);
void MarkBlocksAvx2(const char* text, size_t size, BlockMarks* marks);
#endif

struct KernelTable
{
    SkippedLines (*skipUnusedLines)(std::string_view text);
    void (*markBlocks)(const char* text, size_t size, BlockMarks* marks);
};

// What every processor that runs this build has (SSE2 on x86, else the scalar twins),
// without asking the processor.
const KernelTable& BaselineKernels();
// The fastest the processor has, asked once, at the first call.
const KernelTable& ChosenKernels();
// The kernels for a reader's text: a file whose text was read whole into one buffer
// (`bWholeText`) takes the baseline, as asking the processor costs more than the fast
// kernels save on it; a larger one takes ChosenKernels().
const KernelTable& KernelsForText(bool bWholeText);
// Whether the processor (and the operating system, which saves the wide registers) has
// AVX2, BMI1 and POPCNT: asked once. False where the build has no AVX2 kernels.
bool CpuHasAvx2();
