#include "CoordinateReader.h"

#include <algorithm>
#include <cstring>

#include "FileUtil.h"
#include "FormatHeader.h"
#include "NumberText.h"
#include "TextWord.h"
#include "simd/PointLineScalar.h"
#include "simd/PointLineSse2.h"
#include "simd/PointLinesAvx2.h"
#include "simd/SkipLines.h"

namespace {
void SkipBlanks(std::string_view& text)
{
    size_t i = 0;
    while (i < text.size() && IsBlankChar(text[i]))
        ++i;
    text.remove_prefix(i);
}

// A number, then optional white space, then the comma that ends its field.
bool ReadField(std::string_view& text, CDecimal& value)
{
    if (!value.Read(text))
        return false;
    SkipBlanks(text);
    if (text.empty() || text[0] != ',')
        return false;
    text.remove_prefix(1);
    return true;
}

bool AllBlank(std::string_view text)
{
    for (const char c : text)
        if (!IsBlankChar(c))
            return false;
    return true;
}

// Bytes of a number kept as they are in a line longer than the read buffer: a longer number
// is kept summed up (CNumberSummary). Short enough that the fuzz targets' small buffers
// try the summing.
constexpr size_t kKeptNumberBytes = 32;

// What a number or the white space and commas between numbers may hold.
bool MayBeInNumbers(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The one place that picks the fast reader for the target.
inline CommonLine ReadCommonPointLine(std::string_view text, PointLine& point)
{
#if defined(TELVAR_POINT_LINES_SSE2)
    if (const CommonLine line = ReadCommonPointLineSse2(text, point); line.length != 0)
        return line;
#endif
    return ReadCommonPointLineScalar(text, point);
}

// And the one that picks how runs of blank lines are passed over.
inline SkippedLines SkipBlankLines(std::string_view text)
{
#if defined(__SSE2__)
    return SkipBlankLinesSse2(text);
#else
    return SkipBlankLinesScalar(text);
#endif
}
}  // namespace

void ReadPointLineNumbers(PointLine& point)
{
#if defined(TELVAR_POINT_LINES_SSE2)
    ReadNumbersInTextSse2(point);
#else
    (void)point;  // every reader here reads the numbers at once
#endif
}

void CPointNumbers::Values(double& x, double& y, double& z) const
{
    PointLine point;
    point.x = m_x;
    point.y = m_y;
    point.z = m_z;
    if (m_bInText) {
        point.numbersText = m_text + kBefore;
        point.numberPlaces = m_nPlaces;
        ReadPointLineNumbers(point);
    }
    x = point.x.Value();
    y = point.y.Value();
    z = point.z.Value();
}

PointLineKind ParsePointLine(std::string_view line, PointLine& point)
{
    point.numbersText = nullptr;
    std::string_view rest = line;
    SkipBlanks(rest);
    if (rest.empty())
        return PointLineKind::kBlank;

    const size_t comma = line.find(',');
    if (comma == std::string_view::npos)
        return PointLineKind::kMalformed;
    point.name = line.substr(0, comma);
    point.nameHead = NameHead(point.name);
    rest = line.substr(comma + 1);
    if (!ReadField(rest, point.x) || !ReadField(rest, point.y) || !point.z.Read(rest))
        return PointLineKind::kMalformed;
    SkipBlanks(rest);
    if (!rest.empty() && rest[0] != ',')
        return PointLineKind::kMalformed;
    return PointLineKind::kPoint;
}

CCoordinateReader::CCoordinateReader(std::FILE* file, size_t nameLimit, size_t bufferSize)
    : m_reader(file, bufferSize), m_nNameLimit(nameLimit)
{
}

bool CCoordinateReader::ReadHeader()
{
    const std::string_view start = m_reader.Peek(kHeaderLength);
    if (start.size() < kHeaderLength || !IsFormatHeader(start.substr(0, kHeaderLength)))
        return false;
    m_reader.TakeLines(kHeaderLength, 0);  // the rest of line 1 is read as a point line
    return true;
}

PointLineKind CCoordinateReader::NextLine(PointLine& point)
{
#if defined(TELVAR_POINT_LINES_AVX2)
    static const bool bAvx2 = CpuHasAvx2();
#endif
    for (;;) {
#if defined(TELVAR_POINT_LINES_AVX2)
        if (bAvx2) {
            const PointLineRun run = ReadCommonPointLinesAvx2(m_reader.Ahead(), m_run, kRunCapacity);
            if (run.count != 0) {
                m_reader.TakeLines(run.length, static_cast<long>(run.count));
                m_nRunNext = 0;
                m_nRunCount = run.count;
                TakeFromRun(point);
                return PointLineKind::kPoint;
            }
        }
#endif
        const CommonLine common = ReadCommonPointLine(m_reader.Ahead(), point);
        if (common.length != 0) {
            m_reader.TakeLine(common.length);
            if (!common.bBlank)
                return PointLineKind::kPoint;
            // Where there is one blank line there are often many.
            const SkippedLines blanks = SkipBlankLines(m_reader.Ahead());
            m_reader.TakeLines(blanks.length, blanks.count);
            continue;
        }
        std::string_view line;
        PointLineKind kind = PointLineKind::kEnd;
        switch (m_reader.NextLine(line)) {
        case CLineReader::LinePart::kEnd:
            return PointLineKind::kEnd;
        case CLineReader::LinePart::kWhole:
            kind = ParsePointLine(line, point);
            break;
        case CLineReader::LinePart::kHead:
            kind = ReadLongLine(line, point);
            break;
        }
        if (kind != PointLineKind::kBlank)
            return kind;
    }
}

// A line longer than the buffer, read as ParsePointLine would read it whole. Only the name
// (up to the limit) and the numbers are kept: runs of white space read like one space, and
// nothing after the comma that ends Z is read. A byte that no number can hold ends the
// reading at once, as the line cannot be a point line.
PointLineKind CCoordinateReader::ReadLongLine(std::string_view piece, PointLine& point)
{
    m_strName.clear();
    bool bBlank = true;
    bool bComma = false;
    for (;;) {
        const size_t comma = piece.find(',');
        const std::string_view part = piece.substr(0, comma);
        bBlank = bBlank && AllBlank(part);
        if (m_strName.size() < m_nNameLimit)
            m_strName.append(part.substr(0, m_nNameLimit - m_strName.size()));
        if (comma != std::string_view::npos) {
            piece.remove_prefix(comma + 1);
            bComma = true;
            break;
        }
        if (!m_reader.NextPiece(piece))
            break;
    }
    if (m_reader.Failed())
        return PointLineKind::kEnd;
    if (!bComma)
        return bBlank ? PointLineKind::kBlank : PointLineKind::kMalformed;

    m_strNumbers.assign(1, ',');  // an empty name: the name is set below
    // Each number is kept as it is up to kKeptNumberBytes; a longer one is kept summed up,
    // so that a run of digits of any length costs no more than a short number.
    size_t fieldStart = m_strNumbers.size();
    CNumberSummary summary;
    const auto endField = [&] {
        if (m_strNumbers.size() - fieldStart > kKeptNumberBytes) {
            m_strNumbers.resize(fieldStart);
            summary.AppendText(m_strNumbers);
        }
        summary = CNumberSummary();
    };
    const auto add = [&](char c) {
        summary.Add(c);
        if (m_strNumbers.size() - fieldStart <= kKeptNumberBytes)
            m_strNumbers += c;
    };
    int nCommas = 0;
    bool bInBlank = false;
    bool bMore = true;
    while (bMore && nCommas < 3) {
        for (size_t i = 0; i < piece.size() && nCommas < 3; ++i) {
            const char c = piece[i];
            if (IsBlankChar(c)) {
                if (!bInBlank)
                    add(' ');
                bInBlank = true;
                continue;
            }
            bInBlank = false;
            if (c == ',') {
                ++nCommas;
                endField();
                m_strNumbers += c;
                fieldStart = m_strNumbers.size();
            } else if (!MayBeInNumbers(c)) {
                m_reader.SkipRestOfLine();
                return m_reader.Failed() ? PointLineKind::kEnd : PointLineKind::kMalformed;
            } else {
                add(c);
            }
        }
        if (nCommas < 3)
            bMore = m_reader.NextPiece(piece);
    }
    if (nCommas < 3)
        endField();
    m_reader.SkipRestOfLine();
    if (m_reader.Failed())
        return PointLineKind::kEnd;
    const PointLineKind kind = ParsePointLine(m_strNumbers, point);
    point.name = m_strName;
    point.nameHead = NameHead(m_strName);
    return kind;
}
