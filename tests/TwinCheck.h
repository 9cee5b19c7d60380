// The agreement of each fast reader with its scalar twin, shared by the unit tests and the
// fuzz targets: each check gives an empty text when the twins agree, else what differs.
// The text must lie in a TextInBuffer, as the fast readers load blocks around it.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "simd/PointLineScalar.h"
#include "simd/PointLineSse2.h"
#include "simd/SkipLines.h"

namespace telvar_test {

// The skip from the start of `text`.
inline std::string SkipTwinsDiffer(std::string_view text)
{
#if defined(__SSE2__)
    const SkippedLines scalar = SkipUnusedLinesScalar(text);
    const SkippedLines sse2 = SkipUnusedLinesSse2(text);
    if (sse2.length != scalar.length || sse2.count != scalar.count)
        return "skip: SSE2 " + std::to_string(sse2.length) + "/" + std::to_string(sse2.count) + ", scalar " +
               std::to_string(scalar.length) + "/" + std::to_string(scalar.count);
#else
    (void)text;
#endif
    return std::string();
}

// The first line of `text`: the same for a line of up to 64 bytes with its LF, and nothing
// from the SSE2 reader for a longer one.
inline std::string CommonLineTwinsDiffer(std::string_view text)
{
#if defined(TELVAR_POINT_LINES_SSE2)
    PointLine scalar, sse2;
    const CommonLine scalarLine = ReadCommonPointLineScalar(text, scalar);
    const CommonLine sse2Line = ReadCommonPointLineSse2(text, sse2);
    ReadNumbersInTextSse2(sse2);
    const bool bShort = text.find('\n') < 64;
    const size_t want = bShort ? scalarLine.length : 0;
    if (sse2Line.length != want || (bShort && sse2Line.bBlank != scalarLine.bBlank))
        return "common line: SSE2 " + std::to_string(sse2Line.length) + (sse2Line.bBlank ? " blank" : "") +
               ", scalar " + std::to_string(scalarLine.length) + (scalarLine.bBlank ? " blank" : "");
    if (sse2Line.length == 0 || sse2Line.bBlank)
        return std::string();
    if (sse2.name != scalar.name || sse2.nameHead != scalar.nameHead)
        return "common line: name";
    const double got[] = {sse2.x.Value(), sse2.y.Value(), sse2.z.Value()};
    const double want3[] = {scalar.x.Value(), scalar.y.Value(), scalar.z.Value()};
    if (std::memcmp(got, want3, sizeof got) != 0)
        return "common line: numbers";
#else
    (void)text;
#endif
    return std::string();
}

}  // namespace telvar_test
