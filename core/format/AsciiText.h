// ASCII letters without regard to case, for the words this program compares so (extensions,
// "EPSG:", layer names, file names that a folder may not tell apart by case). Bytes above
// 0x7F are left alone: a letter byte is never part of a double-byte character's lead, and
// comparing them as bytes is exact in every code page.
#pragma once

#include <string>
#include <string_view>

constexpr char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = AsciiLower(c);
    return lower;
}

// Whether `text` ends with `ending`, ASCII letters in any case.
constexpr bool EndsWithNoCase(std::string_view text, std::string_view ending)
{
    if (text.size() < ending.size())
        return false;
    for (size_t i = 0; i < ending.size(); ++i)
        if (AsciiLower(text[text.size() - ending.size() + i]) != AsciiLower(ending[i]))
            return false;
    return true;
}
