// The coordinate data file: its header and its point lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "LineReader.h"
#include "NumberText.h"
#include "simd/Kernels.h"

struct PointLine
{
    std::string_view name;  // every byte before the first comma, kept exactly
    uint64_t nameHead = 0;  // NameHead(name)
    CDecimal x;
    CDecimal y;
    CDecimal z;
    // A line read from its blocks' marks is checked without its numbers being read, as most
    // lines of a large file name no point and their values are never needed: then the text
    // after the name's comma up to where Z's field ends (at most kBlockBytes bytes), which
    // ReadPointLineNumbers() reads into x, y and z. It lies in the reader's buffer, with
    // kBlockBytes readable bytes from its start.
    std::string_view numbersText;
};

// Makes x, y and z of a point line hold its numbers, before the text it was read from
// changes (for CCoordinateReader, before its next Next()).
void ReadPointLineNumbers(PointLine& point);

// A point line's numbers kept until their values are needed: as read, or as the text that
// was checked, copied, which costs less than reading them for a line whose values a later
// line may replace.
class CPointNumbers
{
public:
    // User-provided, so that a table of them is not cleared before the constructor runs.
    CPointNumbers() {}
    void Keep(const PointLine& point)
    {
        m_nText = point.numbersText.size();
        if (m_nText != 0) {
            // A whole block, as the text lies in the reader's buffer with a block's slack after
            // it: one fixed copy costs less than one of the text's own length.
            std::memcpy(m_text, point.numbersText.data(), kBlockBytes);
        } else {
            m_x = point.x;
            m_y = point.y;
            m_z = point.z;
        }
    }
    void Values(double& x, double& y, double& z) const;

private:
    size_t m_nText = 0;
    CDecimal m_x;
    CDecimal m_y;
    CDecimal m_z;
    char m_text[kBlockBytes];  // not cleared: Keep() fills it before anything reads it
};

// A point line as the reader of marks leaves it in a run.
struct KeptPointLine
{
    const char* name;
    uint32_t nameLength;
    uint32_t numbersLength;  // of the text after the name's comma (PointLine::numbersText)
    uint64_t nameHead;
    long line;
};

enum class PointLineKind { kBlank, kPoint, kMalformed, kEnd };

// Reads one line (without its line break): "name,X,Y,Z", white space allowed before each
// comma and around the numbers, after Z either nothing but white space or a comma and
// further fields, which are ignored. A line of white space only is blank.
PointLineKind ParsePointLine(std::string_view line, PointLine& point);

// Reads a coordinate file line by line, one thread. The bytes read ahead are marked by a
// kernel (a bit per byte: line ends, commas, where runs of number bytes start and the bytes
// that break a plain number); each line is then checked from its marks, many a call,
// whatever white space, signs, integers, digits or further fields it has. A line that the
// marks cannot decide (an exponent, a line longer than the bytes read ahead, a number field
// of more than kBlockBytes bytes, a malformed line) is read by ParsePointLine. Memory stays
// at one buffer and its marks: a line longer than the buffer is read in pieces, keeping
// only its name (cut to `nameLimit` bytes) and its numbers.
class CCoordinateReader
{
public:
    // A name longer than `nameLimit` is given cut to nameLimit bytes: a caller that only
    // matches names sets it beyond the longest name it knows.
    explicit CCoordinateReader(std::FILE* file, size_t nameLimit = std::string::npos,
                               size_t bufferSize = CLineReader::kBufferSize);

    // Whether the file starts with a format identifier (kFormatHeaders). The rest of the
    // header line is read as a point line. Read failures show in Failed().
    bool ReadHeader();
    // The next point line (kPoint; the views stay valid until the next call, and its numbers
    // are read only by ReadPointLineNumbers()), a line that is not one (kMalformed), or kEnd
    // at the end of the text or when reading failed (then Failed() is true). Blank lines are
    // passed over.
    PointLineKind Next(PointLine& point)
    {
        // Inline: a million lines ask, and most come from a run read ahead.
        if (m_nRunNext < m_nRunCount) {
            TakeFromRun(point);
            return PointLineKind::kPoint;
        }
        return NextLine(point);
    }
    bool Failed() const { return m_reader.Failed(); }
    int Error() const { return m_reader.Error(); }
    // The checksum of the bytes read, when kept (CLineReader::KeepChecksum); set before the header.
    void KeepChecksum(bool bKeep) { m_reader.KeepChecksum(bKeep); }
    const CByteChecksum& Checksum() const { return m_reader.Checksum(); }
    // The line of the last point or malformed line, counted from 1 (the header is line 1).
    long LineNumber() const { return m_nLine; }

private:
    PointLineKind NextLine(PointLine& point);
    // Reads the lines at the start of the text read ahead into m_run while their marks show
    // point lines, passing over blank lines; takes them from the line reader. The count.
    size_t ReadRun();
    PointLineKind ReadLongLine(std::string_view head, PointLine& point);
    void TakeFromRun(PointLine& point)
    {
        const KeptPointLine& line = m_run[m_nRunNext++];
        point.name = std::string_view(line.name, line.nameLength);
        point.nameHead = line.nameHead;
        point.numbersText = std::string_view(line.name + line.nameLength + 1, line.numbersLength);
        m_nLine = line.line;
    }

    // Point lines read ahead, all taken from the line reader at once: their views stay
    // valid until the run is used up.
    static constexpr size_t kRunCapacity = 256;
    KeptPointLine m_run[kRunCapacity];
    size_t m_nRunNext = 0;
    size_t m_nRunCount = 0;
    long m_nLine = 0;

    CLineReader m_reader;
    // The marks of the bytes read ahead, from m_pMarked on, valid while the line reader's
    // buffer has not been refilled since; one block more, of zeros, after the last. Sized by
    // the text read ahead, so that a small file's fill clears few blocks.
    std::vector<BlockMarks> m_marks;
    const char* m_pMarked = nullptr;
    size_t m_nMarked = 0;
    uint64_t m_nMarkedFills = ~uint64_t{0};
    const KernelTable* m_pKernels = nullptr;  // picked at the first marking

    size_t m_nNameLimit;
    std::string m_strName;     // a long line's name
    std::string m_strNumbers;  // a long line's numbers, runs of white space made one space
};
