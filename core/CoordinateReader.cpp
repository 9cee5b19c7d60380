#include "CoordinateReader.h"

#include <cstring>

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

// A plain number and the byte `separator` right after it.
bool ReadPlainField(std::string_view& text, CDecimal& value, char separator)
{
    if (!value.ReadPlain(text) || text.empty() || text[0] != separator)
        return false;
    text.remove_prefix(1);
    return true;
}
}  // namespace

uint64_t NameHead(std::string_view name)
{
    const char* const begin = name.data();
    return textword::FirstBytes(textword::Load(begin, begin, begin + name.size()), name.size());
}

PointLineKind ParsePointLine(std::string_view line, PointLine& point)
{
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

size_t ReadCommonPointLine(std::string_view text, PointLine& point)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    // The name ends at the first comma, which must come before the first LF.
    const uint64_t head = textword::Load(begin, begin, end);
    size_t comma = textword::FindByte(head, ',');
    if (comma < 8) {
        if (textword::FindByte(head, '\n') < comma)
            return 0;
        point.nameHead = textword::FirstBytes(head, comma);
    } else {
        const void* const found = std::memchr(begin, ',', text.size());
        if (!found)
            return 0;
        comma = static_cast<size_t>(static_cast<const char*>(found) - begin);
        if (std::memchr(begin, '\n', comma))
            return 0;
        point.nameHead = head;
    }
    point.name = text.substr(0, comma);

    std::string_view rest = text.substr(comma + 1);
    if (!ReadPlainField(rest, point.x, ',') || !ReadPlainField(rest, point.y, ',') || !point.z.ReadPlain(rest))
        return 0;
    const size_t lineBreak = !rest.empty() && rest[0] == '\r' ? 2 : 1;
    if (rest.size() < lineBreak || rest[lineBreak - 1] != '\n')
        return 0;
    return text.size() - rest.size() + lineBreak;
}
