// Where a character of a double-byte code page starts, for splitting text that is already
// known to be valid in it (the DXF writer's caret form and layer names, and whatever reads
// them back): its second byte may look like ASCII ("\\", "|", "`", "^", letters) and is never a
// character of its own.
#pragma once

#include <cstddef>
#include <string>

// True when text[i] and text[i + 1] are one two-byte character of the code page. A lead byte
// before a byte that no character ends with (a control byte, a space) is taken alone, so that
// a writer never hides such a byte in a character; checked text holds no such pair anyway.
inline bool IsDoubleByteAt(unsigned codePage, const std::string& text, size_t i)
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
