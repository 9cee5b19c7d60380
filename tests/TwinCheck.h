// The agreement of each fast kernel with its scalar twin, and of the coordinate reader with
// a reading of each line by ParsePointLine, shared by the unit tests and the fuzz targets:
// each check gives an empty text when the two agree, else what differs. A text given to a
// kernel must lie in a TextInBuffer, as the kernels load whole blocks around it.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "read/CoordinateReader.h"
#include "format/FormatFacts.h"
#include "simd/Kernels.h"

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
#if defined(TELVAR_SSE2_KERNELS)
    found = SkipsDiffer("skip: SSE2", SkipUnusedLinesSse2(text), scalar);
#endif
#if defined(TELVAR_AVX2_KERNELS)
    if (found.empty() && CpuHasAvx2())
        found = SkipsDiffer("skip: AVX2", SkipUnusedLinesAvx2(text), scalar);
#endif
    (void)scalar;
    return found;
}

// The marks of `text` by each fast kernel there is against the scalar ones, block by block.
inline std::string MarkTwinsDiffer(std::string_view text)
{
    const size_t blocks = (text.size() + kBlockBytes - 1) / kBlockBytes;
    std::vector<BlockMarks> scalar(blocks);
    MarkBlocksScalar(text.data(), text.size(), scalar.data());
    const auto differ = [&](const char* what, void (*mark)(const char*, size_t, BlockMarks*)) {
        std::vector<BlockMarks> fast(blocks);
        mark(text.data(), text.size(), fast.data());
        for (size_t b = 0; b < blocks; ++b) {
            const BlockMarks& f = fast[b];
            const BlockMarks& s = scalar[b];
            if (f.lineFeeds != s.lineFeeds || f.separators != s.separators || f.runStarts != s.runStarts ||
                f.faults != s.faults)
                return std::string("marks: ") + what + " differ in block " + std::to_string(b) + " of " +
                       std::to_string(blocks);
        }
        return std::string();
    };
    std::string found;
#if defined(TELVAR_SSE2_KERNELS)
    found = differ("SSE2", MarkBlocksSse2);
#endif
#if defined(TELVAR_AVX2_KERNELS)
    if (found.empty() && CpuHasAvx2())
        found = differ("AVX2", MarkBlocksAvx2);
#endif
    (void)differ;
    return found;
}

// A point line as a trace shows it: its line number, name and the bits of its values.
inline std::string TracePoint(long line, std::string_view name, const PointLine& point)
{
    char values[80];
    std::snprintf(values, sizeof values, " %a %a %a\n", point.x.Value(), point.y.Value(), point.z.Value());
    return std::to_string(line) + " [" + std::string(name) + "]" + values;
}

// What the coordinate reader makes of an open file, at most `limit` points: each point line,
// then how the lines ended.
inline std::string ReaderTrace(std::FILE* file, size_t bufferSize = CLineReader::kBufferSize, int limit = 1 << 30)
{
    CCoordinateReader reader(file, std::string::npos, bufferSize);
    std::string trace = reader.ReadHeader() ? "header\n" : "no header\n";
    PointLine point;
    PointLineKind kind = PointLineKind::kEnd;
    for (int n = 0; trace[0] == 'h' && n < limit && (kind = reader.Next(point)) == PointLineKind::kPoint; ++n) {
        ReadPointLineNumbers(point);
        trace += TracePoint(reader.LineNumber(), point.name, point);
    }
    if (kind == PointLineKind::kMalformed)
        trace += "malformed " + std::to_string(reader.LineNumber()) + "\n";
    return trace + (reader.Failed() ? "failed\n" : "end\n");
}

// The same made by splitting the bytes into lines by the text rules and giving each line,
// whole, to ParsePointLine: what the reader must give whatever its buffer and kernels.
inline std::string LineByLineTrace(std::string_view bytes, int limit = 1 << 30)
{
    bytes = bytes.substr(0, bytes.find(kEndOfText));
    if (!IsFormatHeader(bytes.substr(0, kHeaderLength)))
        return "no header\nend\n";
    std::string trace = "header\n";
    size_t start = kHeaderLength;
    long line = 0;
    for (int n = 0; start < bytes.size() && n < limit;) {
        const size_t lf = bytes.find('\n', start);
        std::string_view text = bytes.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (lf != std::string_view::npos && !text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        ++line;
        PointLine point;
        const PointLineKind kind = ParsePointLine(text, point);
        if (kind == PointLineKind::kMalformed)
            return trace + "malformed " + std::to_string(line) + "\nend\n";
        if (kind == PointLineKind::kPoint) {
            trace += TracePoint(line, point.name, point);
            ++n;
        }
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
    return trace + "end\n";
}

// The reader's trace of the file at `path`, read with a buffer of `bufferSize` bytes.
inline std::string ReaderTraceOfFile(const std::string& path, size_t bufferSize, int limit = 1 << 30)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return "cannot open " + path + "\n";
    const std::string trace = ReaderTrace(file, bufferSize, limit);
    std::fclose(file);
    return trace;
}

}  // namespace telvar_test
