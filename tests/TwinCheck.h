// The agreement of each fast reader with its scalar twin, shared by the unit tests and the
// fuzz targets: each check gives an empty text when the twins agree, else what differs.
// The text must lie in a TextInBuffer, as the fast readers load blocks around it.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "simd/PointLineScalar.h"
#include "simd/PointLineSse2.h"
#include "simd/PointLinesAvx2.h"
#include "simd/SkipLines.h"

namespace telvar_test {

// What differs between a fast skip and the scalar one, or nothing.
inline std::string SkipsDiffer(const char* what, const SkippedLines& fast, const SkippedLines& scalar)
{
    if (fast.length == scalar.length && fast.count == scalar.count)
        return std::string();
    return std::string(what) + " " + std::to_string(fast.length) + "/" + std::to_string(fast.count) + ", scalar " +
           std::to_string(scalar.length) + "/" + std::to_string(scalar.count);
}

// The skip from the start of `text`, by each fast skip there is against the scalar loop.
inline std::string SkipTwinsDiffer(std::string_view text)
{
    const SkippedLines scalar = SkipUnusedLinesScalar(text);
    std::string found;
#if defined(__SSE2__)
    found = SkipsDiffer("skip: SSE2", SkipUnusedLinesSse2(text), scalar);
#endif
#if defined(TELVAR_AVX2_KERNELS)
    if (found.empty() && CpuHasAvx2())
        found = SkipsDiffer("skip: AVX2", SkipUnusedLinesAvx2(text), scalar);
#endif
    (void)scalar;
    return found;
}

// The same for the skip of blank lines.
inline std::string BlankSkipTwinsDiffer(std::string_view text)
{
#if defined(__SSE2__)
    return SkipsDiffer("blank skip: SSE2", SkipBlankLinesSse2(text), SkipBlankLinesScalar(text));
#else
    (void)text;
    return std::string();
#endif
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

// The run of point lines that the AVX2 reader takes from the start of `text` (at most
// `capacity`): each line as the scalar twin reads it, and the line it stops at, when it
// had room and 64 bytes to look at, no point line with one "." in each number.
inline std::string PointLineRunTwinsDiffer(std::string_view text, size_t capacity = 256)
{
#if defined(TELVAR_POINT_LINES_AVX2)
    if (!CpuHasAvx2())
        return std::string();
    std::vector<KeptPointLine> lines(capacity + 1);
    const PointLineRun run = ReadCommonPointLinesAvx2(text, lines.data(), capacity);
    size_t pos = 0;
    for (size_t i = 0; i < run.count; ++i) {
        const std::string at = "run line " + std::to_string(i) + " at byte " + std::to_string(pos) + ": ";
        PointLine scalar;
        const CommonLine line = ReadCommonPointLineScalar(text.substr(pos), scalar);
        if (line.length == 0 || line.bBlank || line.length > 64)
            return at + "taken, but no point line of up to 64 bytes";
        const KeptPointLine& kept = lines[i];
        PointLine avx2;
        avx2.numbersText = kept.text;
        avx2.numberPlaces = kept.places;
        ReadNumbersInTextSse2(avx2);
        const double got[] = {avx2.x.Value(), avx2.y.Value(), avx2.z.Value()};
        const double want[] = {scalar.x.Value(), scalar.y.Value(), scalar.z.Value()};
        if (kept.text != text.data() + pos || std::string_view(kept.text, kept.places & 0xFF) != scalar.name ||
            kept.nameHead != scalar.nameHead || std::memcmp(got, want, sizeof got) != 0)
            return at + "read otherwise";
        pos += line.length;
    }
    if (run.length != pos)
        return "run: " + std::to_string(run.length) + " bytes, its lines " + std::to_string(pos);
    // It may stop at a point line, but not at one of the usual form: one "." in each number.
    if (run.count < capacity && text.size() - pos >= 64 && text.substr(pos, 64).find('\n') != std::string_view::npos) {
        PointLine scalar;
        const CommonLine line = ReadCommonPointLineScalar(text.substr(pos), scalar);
        if (line.length != 0 && !line.bBlank) {
            const std::string_view numbers = text.substr(pos + scalar.name.size() + 1, 64);
            int fields = 0;
            bool bOneDotEach = true;
            for (size_t at = 0; fields < 3; ++fields) {
                const size_t end = std::min(numbers.find(',', at), numbers.find_first_of("\r\n", at));
                const std::string_view field = numbers.substr(at, end - at);
                bOneDotEach = bOneDotEach && std::count(field.begin(), field.end(), '.') == 1;
                at = end + 1;
            }
            if (bOneDotEach)
                return "run stops at byte " + std::to_string(pos) + ", a point line of the usual form";
        }
    }
#else
    (void)text;
    (void)capacity;
#endif
    return std::string();
}

}  // namespace telvar_test
