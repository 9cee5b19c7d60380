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
