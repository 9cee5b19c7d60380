#include "MeasurementReader.h"

#include "format/FormatFacts.h"
#include "simd/Kernels.h"

namespace {
struct TagText
{
    std::string_view text;
    bool bWithCode;  // the line's third field is the point's code
    RecordTag tag;
};
constexpr TagText kRecordTags[] = {{"STN", true, RecordTag::kStn},
                                   {"SS", true, RecordTag::kSs},
                                   {"BKB", false, RecordTag::kBkb},
                                   {"BS", false, RecordTag::kBs},
                                   {"FS", false, RecordTag::kFs}};

// The block filter passes over lines on their first two bytes: it must let every tag through.
constexpr bool FilterPassesEveryTag()
{
    for (const TagText& tag : kRecordTags)
        if (tag.text.size() < 2 || kTagFirstBytes.find(tag.text[0]) == std::string_view::npos ||
            kTagSecondBytes.find(tag.text[1]) == std::string_view::npos)
            return false;
    return true;
}
static_assert(FilterPassesEveryTag(), "a record tag that the block filter would pass over");

// The tag of a line: the text before its first space.
const TagText* FindTag(std::string_view tag)
{
    for (const TagText& known : kRecordTags)
        if (tag == known.text)
            return &known;
    return nullptr;
}

// The tag of a line that starts with a record tag and its space, else none.
const TagText* LeadingTag(std::string_view line)
{
    for (const TagText& known : kRecordTags)
        if (line.size() > known.text.size() && line.compare(0, known.text.size(), known.text) == 0 &&
            line[known.text.size()] == ' ')
            return &known;
    return nullptr;
}

}  // namespace

bool ParseMeasurementLine(std::string_view line, std::string_view& name, std::string_view& code)
{
    RecordTag tag;
    return ParseMeasurementLine(line, name, code, tag);
}

bool ParseMeasurementLine(std::string_view line, std::string_view& name, std::string_view& code, RecordTag& lineTag)
{
    // Most lines of a large file are observations with other tags: turn them away on their
    // first byte before searching the line.
    if (line.empty() || kTagFirstBytes.find(line[0]) == std::string_view::npos)
        return false;
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return false;  // no tag at all
    const TagText* const tag = FindTag(line.substr(0, space));
    if (!tag)
        return false;
    lineTag = tag->tag;
    std::string_view rest = line.substr(space + 1);
    const size_t start = rest.find_first_not_of(' ');
    rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);

    // The name is what stands before the first comma; without a comma it is empty.
    name = std::string_view();
    if (const size_t comma = rest.find(','); comma != std::string_view::npos) {
        name = rest.substr(0, comma);
        rest.remove_prefix(comma + 1);
    }

    code = std::string_view();
    if (tag->bWithCode && !rest.empty()) {
        // Skip the second field (instrument height); a line without it keeps what is left.
        if (const size_t comma = rest.find(','); comma != std::string_view::npos)
            rest.remove_prefix(comma + 1);
        code = rest;
    }
    return true;
}

CMeasurementReader::CMeasurementReader(std::FILE* file, size_t bufferSize) : m_reader(file, bufferSize) {}

bool CMeasurementReader::ReadHeader()
{
    // An identifier and a line break, or the end of the text: nothing else can follow, so
    // a file given by mistake (a device, a large binary) is refused without reading on.
    const std::string_view start = m_reader.Peek(kHeaderLength + 2);
    if (start.size() < kHeaderLength || !IsFormatHeader(start.substr(0, kHeaderLength)))
        return false;
    const std::string_view lineBreak = start.substr(kHeaderLength);
    size_t length = kHeaderLength;
    if (!lineBreak.empty() && lineBreak[0] == '\n')
        length += 1;
    else if (lineBreak.substr(0, 2) == "\r\n")
        length += 2;
    else if (!lineBreak.empty())
        return false;
    m_reader.TakeLine(length);
    return true;
}

bool CMeasurementReader::Next(MeasurementRecord& record)
{
    for (;;) {
        // Lines that cannot be records are passed over a block at a time, not one by one.
        if (!m_pKernels)
            m_pKernels = &KernelsForText(m_reader.AtEnd());
        const SkippedLines skipped = m_pKernels->skipUnusedLines(m_reader.Ahead());
        m_reader.TakeLines(skipped.length, skipped.count);
        std::string_view line;
        const CLineReader::LinePart part = m_reader.NextLine(line);
        if (part == CLineReader::LinePart::kEnd)
            return false;
        if (part == CLineReader::LinePart::kHead) {
            // Longer than the buffer: passed over unless it is a record line. Such a line
            // is held whole, as its name and code are kept; a sighting line's text after
            // its name is not, when the head shows the name.
            const TagText* const tag = LeadingTag(line);
            const size_t comma = line.find(',');
            if (!tag) {
                m_reader.SkipRestOfLine();
                if (m_reader.Failed())
                    return false;
                continue;
            }
            if (!tag->bWithCode && comma != std::string_view::npos) {
                m_strLine.assign(line.substr(0, comma + 1));  // tag, spaces, name and its comma
                m_reader.SkipRestOfLine();
            } else {
                m_strLine.assign(line);
                std::string_view piece;
                while (m_reader.NextPiece(piece))
                    m_strLine.append(piece);
            }
            if (m_reader.Failed())
                return false;
            line = m_strLine;
        }
        if (ParseMeasurementLine(line, record.name, record.code, record.tag)) {
            record.line = m_reader.LineNumber();
            return true;
        }
    }
}
