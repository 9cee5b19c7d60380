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

// The bytes of a block of kBlockBytes bytes by kind, as a kernel compares them, a bit per
// byte (bit i for byte i). Every other byte is in none of them.
struct ByteKinds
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

// What the coordinate reader looks for in a block, a bit per byte: the structure of its
// lines, where each run of number bytes (digits, points, signs) starts, and which bytes
// break a plain number's rules (FormatFacts.h), so that a line's fields are checked from
// their faults alone.
struct BlockMarks
{
    uint64_t lineFeeds = 0;
    uint64_t separators = 0;  // kFieldSeparator
    uint64_t runStarts = 0;   // a number byte after a byte that is none
    // A byte that is no number byte, white space or separator; a sign not first in its run;
    // a second point in a run; the byte after a run without a digit; a second run between
    // two separators or line ends; and a separator or LF with no run since the one before.
    // Each field of a line, with the separator or LF that ends it, holds none of these when
    // it is white space around one plain number.
    uint64_t faults = 0;
};

// What a block carries into the next: whether its last byte is a number byte, and the
// carries of the three sums below.
struct NumberRunCarry
{
    uint64_t lastNumber = 0;
    uint64_t points = 0;
    uint64_t nonDigits = 0;
    uint64_t fields = 0;
};

// a + b + carry, with the carry out of the word.
inline uint64_t AddWithCarry(uint64_t a, uint64_t b, uint64_t& carry)
{
    const uint64_t sum = a + b;
    const uint64_t total = sum + carry;
    carry = static_cast<uint64_t>(sum < a) | static_cast<uint64_t>(total < sum);
    return total;
}

// The marks of a block from its bytes' kinds, the blocks taken in order from the text's
// start (where `carry` is new: a text starts as after a line end). Each sum adds marks to a
// run of set bits that holds them: the carry runs from the lowest one to the run's end and
// sets the bit after it, and the later ones stay set. Adding a run's points to its bytes
// leaves its second point on; adding the start of a run that begins with a sign or point
// to its bytes of that kind carries to its first digit, or past the run when it has none;
// adding the run starts to the bytes between separators and line ends leaves a second run
// start on and carries into the separator or LF after a field that has one. Bits past
// `inText` are 0.
inline BlockMarks MarksOfKinds(const ByteKinds& kinds, NumberRunCarry& carry, uint64_t inText = ~uint64_t{0})
{
    const uint64_t numbers = kinds.digits | kinds.points | kinds.signs;
    const uint64_t afterNumber = numbers << 1 | carry.lastNumber;
    carry.lastNumber = numbers >> (kBlockBytes - 1);
    const uint64_t ends = kinds.separators | kinds.lineFeeds;
    BlockMarks marks;
    marks.lineFeeds = kinds.lineFeeds;
    marks.separators = kinds.separators;
    marks.runStarts = numbers & ~afterNumber;
    const uint64_t others = ~(numbers | kinds.blanks | kinds.separators);
    const uint64_t laterSigns = kinds.signs & afterNumber;
    const uint64_t laterPoints = AddWithCarry(numbers, kinds.points, carry.points) & kinds.points;
    const uint64_t nonDigits = numbers & ~kinds.digits;
    const uint64_t noDigit = AddWithCarry(nonDigits, marks.runStarts & nonDigits, carry.nonDigits) & ~numbers;
    const uint64_t fields = AddWithCarry(~ends, marks.runStarts, carry.fields);
    const uint64_t laterRuns = fields & marks.runStarts;
    const uint64_t emptyFields = ends & ~fields;
    marks.faults = (others | laterSigns | laterPoints | noDigit | laterRuns | emptyFields) & inText;
    return marks;
}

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
