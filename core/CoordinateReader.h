// The coordinate data file: its header and its point lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "LineReader.h"
#include "NumberText.h"

struct PointLine
{
    std::string_view name;  // every byte before the first comma, kept exactly
    uint64_t nameHead = 0;  // NameHead(name)
    CDecimal x;
    CDecimal y;
    CDecimal z;
    // A block reader checks a line's numbers without reading them, as most lines of a large
    // file name no point and their values are never needed: then the line's text, and at
    // its bytes 0 to 3 the three commas and where Z ends. ReadPointLineNumbers() reads them.
    const char* numbersText = nullptr;
    uint32_t numberPlaces = 0;
};

// Makes x, y and z of a point line hold its numbers, before the text it was read from
// changes (for CCoordinateReader, before its next Next()).
void ReadPointLineNumbers(PointLine& point);

// A point line's numbers kept until their values are needed: as read, or as the text that
// a block reader checked, copied whole (a line of up to 64 bytes), which costs less than
// reading them for a line whose values a later line may replace.
class CPointNumbers
{
public:
    void Keep(const PointLine& point)
    {
        m_bInText = point.numbersText != nullptr;
        if (m_bInText) {
            std::memcpy(m_text + kBefore, point.numbersText, kLineBytes);
            m_nPlaces = point.numberPlaces;
        } else {
            m_x = point.x;
            m_y = point.y;
            m_z = point.z;
        }
    }
    void Values(double& x, double& y, double& z) const;

private:
    // The block reader reads 64 bytes from a line's start, and a number's 16 bytes up to its
    // end: the copy keeps as many readable bytes around the line.
    static constexpr size_t kLineBytes = 64;
    static constexpr size_t kBefore = 16;
    bool m_bInText = false;
    uint32_t m_nPlaces = 0;
    CDecimal m_x;
    CDecimal m_y;
    CDecimal m_z;
    char m_text[kBefore + kLineBytes] = {};
};

// A point line as a block reader leaves it: the line's text, its NameHead(), and at bytes 0
// to 3 of `places` the three commas and where Z ends (as PointLine::numberPlaces).
struct KeptPointLine
{
    const char* text;
    uint64_t nameHead;
    uint32_t places;
};

enum class PointLineKind { kBlank, kPoint, kMalformed, kEnd };

// Reads one line (without its line break): "name,X,Y,Z", white space allowed before each
// comma and around the numbers, after Z either nothing but white space or a comma and
// further fields, which are ignored. A line of white space only is blank.
PointLineKind ParsePointLine(std::string_view line, PointLine& point);

// What a fast reader made of the first line of a text: its length with the line break,
// 0 when it leaves the line to ParsePointLine; and whether the line is blank (else it
// is a point line).
struct CommonLine
{
    size_t length = 0;
    bool bBlank = false;
};

// Reads a coordinate file line by line. Lines of the usual form, and blank and white-space
// lines, are read in one pass each, straight from the buffer (SSE2 where there is, else
// scalar); any other line by ParsePointLine. Memory stays at one buffer: a line longer
// than it is read in pieces, keeping only its name (cut to `nameLimit` bytes) and its
// numbers.
class CCoordinateReader
{
public:
    // A name longer than `nameLimit` is given cut to nameLimit bytes: a caller that only
    // matches names sets it beyond the longest name it knows.
    explicit CCoordinateReader(std::FILE* file, size_t nameLimit = std::string::npos,
                               size_t bufferSize = CLineReader::kBufferSize);

    // Whether the file starts with the 12 bytes of a format identifier. The rest of the
    // header line is read as a point line. Read failures show in Failed().
    bool ReadHeader();
    // The next point line (kPoint; the views stay valid until the next call, and its numbers
    // are read only by ReadPointLineNumbers()), a line that is not one (kMalformed), or kEnd at the end of the text or
    // when reading failed (then Failed() is true). Blank lines are passed over.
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
    // The line of the last point or malformed line, counted from 1 (the header is line 1).
    long LineNumber() const
    {
        return m_reader.LineNumber() - static_cast<long>(m_nRunCount - m_nRunNext);
    }

private:
    PointLineKind NextLine(PointLine& point);
    PointLineKind ReadLongLine(std::string_view head, PointLine& point);
    void TakeFromRun(PointLine& point)
    {
        const KeptPointLine& line = m_run[m_nRunNext++];
        point.name = std::string_view(line.text, line.places & 0xFF);
        point.nameHead = line.nameHead;
        point.numbersText = line.text;
        point.numberPlaces = line.places;
    }

    // Point lines read ahead by a block reader that takes many lines a call, all taken from
    // the line reader at once: their views stay valid until the run is used up.
    static constexpr size_t kRunCapacity = 256;
    KeptPointLine m_run[kRunCapacity];
    size_t m_nRunNext = 0;
    size_t m_nRunCount = 0;

    CLineReader m_reader;
    size_t m_nNameLimit;
    std::string m_strName;     // a long line's name
    std::string m_strNumbers;  // a long line's numbers, runs of white space made one space
};
