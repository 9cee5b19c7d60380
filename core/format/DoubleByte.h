// Two-byte characters of the Windows code pages of East Asia, told apart from their bytes.
#pragma once

#include <cstddef>
#include <string_view>

// True when text[i] and text[i + 1] are one two-byte character of the code page: its second
// byte may look like ASCII ("\\", "|", "`", "^", letters) and is never a character of its
// own. A lead byte before a byte that no character ends with (a control byte, a space) is
// taken alone, so that no such byte is ever hidden in a character; checked text holds no
// such pair anyway.
inline bool IsDoubleByteAt(unsigned codePage, std::string_view text, size_t i)
{
    if (i + 1 >= text.size())
        return false;
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const unsigned char trail = static_cast<unsigned char>(text[i + 1]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
        return false;
    switch (codePage) {
    case 932:
        return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    case 936:
    case 949:
    case 950:
        return lead >= 0x81 && lead <= 0xFE;
    default:
        return false;
    }
}
