// Reading the first line of a text when it has the form nearly every line of a coordinate
// file has, byte by byte: the scalar twin of ReadCommonPointLineSse2.
#pragma once

#include <cstring>
#include <string_view>

#include "CoordinateReader.h"
#include "NumberText.h"
#include "TextWord.h"

// Reads the first line of `text` if it is blank or white space only, or has the usual
// form "name,X,Y,Z" with plain numbers (CDecimal::ReadPlain, so no white space) and nothing
// after Z, and ends with its line break (LF or CR LF) within `text`. Such a line reads the
// same as with ParsePointLine, in one pass. Inline: it runs for nearly every line of a file
// of a million lines.
inline CommonLine ReadCommonPointLineScalar(std::string_view text, PointLine& point);

namespace detail {
// The length of the first line with its LF when it holds white space only, else 0.
inline size_t BlankLineLength(std::string_view text)
{
    for (size_t i = 0; i < text.size() && IsBlankChar(text[i]); ++i)
        if (text[i] == '\n')
            return i + 1;
    return 0;
}

// A plain number and the byte `separator` right after it.
inline bool ReadPlainField(std::string_view& text, CDecimal& value, char separator)
{
    if (!value.ReadPlain(text) || text.empty() || text[0] != separator)
        return false;
    text.remove_prefix(1);
    return true;
}
}  // namespace detail

inline CommonLine ReadCommonPointLineScalar(std::string_view text, PointLine& point)
{
    if (const size_t blank = detail::BlankLineLength(text))
        return {blank, true};
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    // The name ends at the first comma, which must come before the first LF.
    const uint64_t head = textword::Load(begin, begin, end);
    size_t comma = textword::FindByte(head, ',');
    if (comma < 8) {
        if (textword::FindByte(head, '\n') < comma)
            return {};
        point.nameHead = textword::FirstBytes(head, comma);
    } else {
        const void* const found = std::memchr(begin, ',', text.size());
        if (!found)
            return {};
        comma = static_cast<size_t>(static_cast<const char*>(found) - begin);
        if (std::memchr(begin, '\n', comma))
            return {};
        point.nameHead = head;
    }
    point.name = text.substr(0, comma);
    point.numbersText = nullptr;

    std::string_view rest = text.substr(comma + 1);
    if (!detail::ReadPlainField(rest, point.x, ',') || !detail::ReadPlainField(rest, point.y, ',') ||
        !point.z.ReadPlain(rest))
        return {};
    const size_t lineBreak = !rest.empty() && rest[0] == '\r' ? 2 : 1;
    if (rest.size() < lineBreak || rest[lineBreak - 1] != '\n')
        return {};
    return {text.size() - rest.size() + lineBreak, false};
}
