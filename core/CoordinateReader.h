// The point lines of a coordinate data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <cstring>

#include "NumberText.h"
#include "TextWord.h"

struct PointLine
{
    std::string_view name;  // every byte before the first comma, kept exactly
    uint64_t nameHead = 0;  // NameHead(name)
    CDecimal x;
    CDecimal y;
    CDecimal z;
};

// The first eight bytes of a name (all of a shorter one) as a word, the first byte lowest
// and the missing bytes 0: with the length it tells most names apart without their text.
uint64_t NameHead(std::string_view name);

enum class PointLineKind { kBlank, kPoint, kMalformed };

// Reads one line (without its line break): "name,X,Y,Z", white space allowed before each
// comma and around the numbers, after Z either nothing but white space or a comma and
// further fields, which are ignored. A line of white space only is blank.
PointLineKind ParsePointLine(std::string_view line, PointLine& point);

// Reads the first line of `text` if it has the form nearly every line of a coordinate file
// has: "name,X,Y,Z" with plain numbers (CDecimal::ReadPlain, so no white space), nothing
// after Z, and its line break (LF or CR LF). Such a line reads the same as with
// ParsePointLine, one pass over the text instead of three. Returns the length of the line
// with its line break, or 0 when the text does not start with such a line.
// Inline: it runs for nearly every line of a file of a million lines.
inline size_t ReadCommonPointLine(std::string_view text, PointLine& point);

namespace detail {
// A plain number and the byte `separator` right after it.
inline bool ReadPlainField(std::string_view& text, CDecimal& value, char separator)
{
    if (!value.ReadPlain(text) || text.empty() || text[0] != separator)
        return false;
    text.remove_prefix(1);
    return true;
}
}  // namespace detail

inline size_t ReadCommonPointLine(std::string_view text, PointLine& point)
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
    if (!detail::ReadPlainField(rest, point.x, ',') || !detail::ReadPlainField(rest, point.y, ',') ||
        !point.z.ReadPlain(rest))
        return 0;
    const size_t lineBreak = !rest.empty() && rest[0] == '\r' ? 2 : 1;
    if (rest.size() < lineBreak || rest[lineBreak - 1] != '\n')
        return 0;
    return text.size() - rest.size() + lineBreak;
}

