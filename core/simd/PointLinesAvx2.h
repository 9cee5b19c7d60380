// Reading the point lines of a coordinate file with AVX2, many lines a call: each line as
// ReadCommonPointLineSse2 reads it, its numbers checked and left in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Cpu.h"
#include "PointLineSse2.h"

// On 64-bit x86 only: the line's bits are handled as 64-bit words.
#if defined(TELVAR_AVX2_KERNELS) && defined(TELVAR_POINT_LINES_SSE2) && defined(__x86_64__)
#define TELVAR_POINT_LINES_AVX2 1

struct PointLineRun
{
    size_t length = 0;  // bytes, with the last line's LF
    size_t count = 0;   // lines, each a point line
};

// Reads the lines at the start of `text` while each is a point line that
// ReadCommonPointLineSse2 reads (not blank) with one "." in each number, and at least 64
// bytes are left from its start; at most `capacity` of them. Only where CpuHasAvx2(). `text` lies in a buffer as for
// ReadCommonPointLineSse2.
PointLineRun ReadCommonPointLinesAvx2(std::string_view text, KeptPointLine* lines, size_t capacity);
#endif
