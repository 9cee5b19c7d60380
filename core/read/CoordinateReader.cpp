#include "CoordinateReader.h"

#include <algorithm>
#include <cstring>

#include "format/FormatFacts.h"
#include "NumberText.h"
#include "TextWord.h"

namespace {
void SkipBlanks(std::string_view& text)
{
    size_t i = 0;
    while (i < text.size() && IsBlankChar(text[i]))
        ++i;
    text.remove_prefix(i);
}

// A number, then optional white space, then the separator that ends its field.
bool ReadField(std::string_view& text, CDecimal& value)
{
    if (!value.Read(text))
        return false;
    SkipBlanks(text);
    if (text.empty() || text[0] != kFieldSeparator)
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

// The lowest `n` bits (n <= 64).
inline uint64_t LowBits(size_t n)
{
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// The 64 bits of one kind of mark from bit `at` on (bit `at` lowest); the block after the
// last marked one is zeros.
template <uint64_t BlockMarks::*kKind> inline uint64_t MarksAt(const BlockMarks* marks, size_t at)
{
    const size_t block = at / kBlockBytes;
    const unsigned shift = at % kBlockBytes;
    const uint64_t low = marks[block].*kKind >> shift;
    return shift == 0 ? low : low | marks[block + 1].*kKind << (kBlockBytes - shift);
}

// The first bit of a kind set at or after `from` and before `end`, or `end`.
template <uint64_t BlockMarks::*kKind> inline size_t NextMark(const BlockMarks* marks, size_t from, size_t end)
{
    for (size_t at = from; at < end; at += kBlockBytes) {
        if (const uint64_t bits = MarksAt<kKind>(marks, at))
            return std::min(end, at + static_cast<size_t>(__builtin_ctzll(bits)));
    }
    return end;
}

// Whether the bytes from `from` to `end`, which start a line and hold no separator, are all
// white space: no run of number bytes starts there and no byte is another.
inline bool AllBlankMarks(const BlockMarks* marks, size_t from, size_t end)
{
    for (size_t at = from; at < end; at += kBlockBytes) {
        const uint64_t any = MarksAt<&BlockMarks::runStarts>(marks, at) | MarksAt<&BlockMarks::faults>(marks, at);
        if ((any & LowBits(end - at)) != 0)
            return false;
    }
    return true;
}

// The marks of up to 64 bytes from one byte on, bit 0 for that byte.
struct WindowMarks
{
    uint64_t lineFeeds, separators, faults;
};

// The 64 bits of two consecutive words from bit `shift` (0 to 63) of the first on: two
// shifts for the high word, so that a shift of 0 takes none of it.
inline uint64_t JoinWords(uint64_t low, uint64_t high, unsigned shift)
{
    return low >> shift | (high << 1) << (kBlockBytes - 1 - shift);
}

// The marks of the 64 bytes from bit `at` on; the block after the last marked one is zeros.
inline WindowMarks WindowAt(const BlockMarks* marks, size_t at)
{
    const BlockMarks& low = marks[at / kBlockBytes];
    const BlockMarks& high = marks[at / kBlockBytes + 1];
    const unsigned shift = at % kBlockBytes;
    return WindowMarks{JoinWords(low.lineFeeds, high.lineFeeds, shift),
                       JoinWords(low.separators, high.separators, shift), JoinWords(low.faults, high.faults, shift)};
}

// `after` the bits of a line's bytes after its name's comma (within a window), `lineEnd`
// the bit of its LF, 0 when that lies past the window: the bits of those up to where Z's
// field ends when they are three fields of plain numbers (ArePlainNumbersInMarks) and Z's
// field ends within the window, at the line's end or a comma; 0 when they are not, and
// ParsePointLine decides.
inline uint64_t NumberFields(uint64_t after, uint64_t lineEnd, const WindowMarks& w)
{
    const uint64_t separators = w.separators & after;
    const uint64_t afterFirst = separators & (separators - 1);  // after the one between X and Y
    const uint64_t second = afterFirst & (0 - afterFirst);       // between Y and Z
    const uint64_t afterSecond = afterFirst ^ second;
    const uint64_t third = afterSecond & (0 - afterSecond);  // after Z, if any
    const uint64_t end = third != 0 ? third : lineEnd;
    if (second == 0 || end == 0)
        return 0;  // fewer than three fields, or Z's end not seen
    const uint64_t fields = after & (end - 1);
    return ArePlainNumbersInMarks(fields, end, w) ? fields : 0;
}

// The bits up to and with the highest set one of `bits` (not 0).
inline unsigned EndOfBits(uint64_t bits)
{
    return 64 - static_cast<unsigned>(__builtin_clzll(bits));
}

// Reads "X,Y,Z" whose end is where Z's field ends.
bool ReadNumbers(std::string_view text, PointLine& point)
{
    if (!ReadField(text, point.x) || !ReadField(text, point.y) || !point.z.Read(text))
        return false;
    SkipBlanks(text);
    return text.empty() || text[0] == kFieldSeparator;
}
}  // namespace

void ReadPointLineNumbers(PointLine& point)
{
    if (point.numbersText.empty())
        return;
    const bool bRead = ReadNumbers(point.numbersText, point);
    (void)bRead;  // checked by their marks
    point.numbersText = std::string_view();
}

void CPointNumbers::Values(double& x, double& y, double& z) const
{
    PointLine point;
    point.x = m_x;
    point.y = m_y;
    point.z = m_z;
    point.numbersText = std::string_view(m_text, m_nText);
    ReadPointLineNumbers(point);
    x = point.x.Value();
    y = point.y.Value();
    z = point.z.Value();
}

PointLineKind ParsePointLine(std::string_view line, PointLine& point)
{
    point.numbersText = std::string_view();
    std::string_view rest = line;
    SkipBlanks(rest);
    if (rest.empty())
        return PointLineKind::kBlank;

    const size_t comma = line.find(kFieldSeparator);
    if (comma == std::string_view::npos)
        return PointLineKind::kMalformed;
    point.name = line.substr(0, comma);
    point.nameHead = NameHead(point.name);
    return ReadNumbers(line.substr(comma + 1), point) ? PointLineKind::kPoint : PointLineKind::kMalformed;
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

size_t CCoordinateReader::ReadRun()
{
    const std::string_view ahead = m_reader.Ahead();
    if (ahead.empty())
        return 0;
    if (m_nMarkedFills != m_reader.Fills()) {
        if (!m_pKernels)
            m_pKernels = &KernelsForText(m_reader.AtEnd());
        const size_t blocks = (ahead.size() + kBlockBytes - 1) / kBlockBytes;
        // A block for each of the text's, the zeros, and one more for a start past a block's.
        if (m_marks.size() < blocks + 2)
            m_marks.resize(blocks + 2);
        m_pKernels->markBlocks(ahead.data(), ahead.size(), m_marks.data());
        m_marks[blocks] = BlockMarks();
        m_pMarked = ahead.data();
        m_nMarked = ahead.size();
        m_nMarkedFills = m_reader.Fills();
    }
    const BlockMarks* const marks = m_marks.data();
    const size_t start = static_cast<size_t>(ahead.data() - m_pMarked);
    const size_t end = m_nMarked;
    const long lineBefore = m_reader.LineNumber();
    long lineNumber = lineBefore;  // of the last line passed
    size_t pos = start;
    KeptPointLine* kept = m_run;
    KeptPointLine* const keptEnd = m_run + kRunCapacity;
    while (kept != keptEnd) {
        size_t comma;
        size_t lineFeed;
        size_t numbers;
        const WindowMarks w = WindowAt(marks, pos);
        if (w.lineFeeds != 0) {
            // The line ends within 64 bytes, as nearly every line does: one window of marks.
            const uint64_t lineEnd = w.lineFeeds & (0 - w.lineFeeds);
            const uint64_t line = lineEnd - 1;
            lineFeed = pos + static_cast<size_t>(__builtin_ctzll(w.lineFeeds));
            const uint64_t separators = w.separators & line;
            if (separators == 0) {
                // White space only: no run of number bytes and no other byte.
                if (((MarksAt<&BlockMarks::runStarts>(marks, pos) | w.faults) & line) != 0)
                    break;  // no point line
                pos = lineFeed + 1;
                ++lineNumber;
                continue;
            }
            const uint64_t nameComma = separators & (0 - separators);
            const uint64_t fields = NumberFields(line & ~(nameComma | (nameComma - 1)), lineEnd, w);
            if (fields == 0)
                break;
            comma = pos + static_cast<size_t>(__builtin_ctzll(nameComma));
            numbers = pos + EndOfBits(fields) - comma - 1;
        } else {
            lineFeed = NextMark<&BlockMarks::lineFeeds>(marks, pos, end);
            if (lineFeed == end)
                break;  // the line ends in bytes not read yet, or never
            comma = NextMark<&BlockMarks::separators>(marks, pos, lineFeed);
            if (comma == lineFeed) {
                if (!AllBlankMarks(marks, pos, lineFeed))
                    break;
                pos = lineFeed + 1;
                ++lineNumber;
                continue;
            }
            const size_t length = lineFeed - comma - 1;
            const uint64_t lineEnd = length < kBlockBytes ? uint64_t{1} << length : 0;
            const uint64_t fields = NumberFields(LowBits(length), lineEnd, WindowAt(marks, comma + 1));
            if (fields == 0)
                break;
            numbers = EndOfBits(fields);
        }
        const char* const name = m_pMarked + pos;
        kept->name = name;
        kept->nameLength = static_cast<uint32_t>(comma - pos);
        kept->numbersLength = static_cast<uint32_t>(numbers);
        uint64_t head;
        std::memcpy(&head, name, sizeof head);  // within the buffer and its slack
        kept->nameHead = textword::FirstBytes(textword::LittleEndian(head), comma - pos);
        kept->line = ++lineNumber;
        ++kept;
        pos = lineFeed + 1;
    }
    m_reader.TakeLines(pos - start, lineNumber - lineBefore);
    return static_cast<size_t>(kept - m_run);
}

PointLineKind CCoordinateReader::NextLine(PointLine& point)
{
    for (;;) {
        if (const size_t count = ReadRun()) {
            m_nRunNext = 0;
            m_nRunCount = count;
            TakeFromRun(point);
            return PointLineKind::kPoint;
        }
        std::string_view line;
        PointLineKind kind = PointLineKind::kEnd;
        switch (m_reader.NextLine(line)) {
        case CLineReader::LinePart::kEnd:
            m_nLine = m_reader.LineNumber();
            return PointLineKind::kEnd;
        case CLineReader::LinePart::kWhole:
            kind = ParsePointLine(line, point);
            break;
        case CLineReader::LinePart::kHead:
            kind = ReadLongLine(line, point);
            break;
        }
        m_nLine = m_reader.LineNumber();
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
        const size_t comma = piece.find(kFieldSeparator);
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

    m_strNumbers.assign(1, kFieldSeparator);  // an empty name: the name is set below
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
            if (c == kFieldSeparator) {
                ++nCommas;
                endField();
                m_strNumbers += c;
                fieldStart = m_strNumbers.size();
            } else if (!IsNumberByte(c)) {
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
