// Passing over lines that nothing is read from, many lines per step: the lines of a
// measurement file that cannot be station or sighting lines, and the blank lines of a
// coordinate file. Each has a scalar loop and, where there is SSE2, the same a block of 16
// bytes at a time (the first also 32 with AVX2). Twins give the same result for every text;
// the reader picks.
#pragma once

#include <cstddef>
#include <string_view>

#include "Cpu.h"

// Whole lines at the start of a text that cannot be station or sighting lines.
struct SkippedLines
{
    size_t length = 0;  // bytes, up to and with the last skipped line's LF
    long count = 0;     // lines
};

// The block filter: a line may be a record only if its first byte is one of
// kTagFirstBytes and its second one of kTagSecondBytes (the measurement reader checks its
// tags against these at compile time).
constexpr std::string_view kTagFirstBytes = "SBF";
constexpr std::string_view kTagSecondBytes = "TSK";

// Passes over the lines at the start of `text` that the filter turns away: stops at the
// first line that passes it, or that has no LF in `text`. `text` must start a line.
SkippedLines SkipUnusedLinesScalar(std::string_view text);
// The start of the line that byte `pos` of `text` is in: where a block skip that stopped
// mid-line hands over.
inline size_t StartOfLineAt(std::string_view text, size_t pos)
{
    while (pos > 0 && text[pos - 1] != '\n')
        --pos;
    return pos;
}
// The scalar loop from `done`, which stands at the start of a line of `text`.
SkippedLines SkipUnusedLinesScalarFrom(std::string_view text, SkippedLines done);
#if defined(__SSE2__)
SkippedLines SkipUnusedLinesSse2(std::string_view text);
#endif
#if defined(TELVAR_AVX2_KERNELS)
// The same 64 bytes a step; only where CpuHasAvx2().
SkippedLines SkipUnusedLinesAvx2(std::string_view text);
#endif

// Passes over the lines at the start of `text` that hold white space only (space, and tab to
// CR, as IsBlankChar): stops at the first line with another byte, or that has no LF in
// `text`. `text` must start a line.
SkippedLines SkipBlankLinesScalar(std::string_view text);
#if defined(__SSE2__)
SkippedLines SkipBlankLinesSse2(std::string_view text);
#endif
