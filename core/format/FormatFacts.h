// Plain facts of the two file formats, in one place: the instrument identifiers that start
// them, their text and line rules. The readers, the kernels below them, the save's
// field-record check, the tests and the fuzz targets' second reading of the rules all take
// them from here. Nothing here knows of a reader.
#pragma once

#include <cstddef>
#include <string_view>

// The instrument format identifiers that start both input files, each the same number of
// bytes: a third is one more entry.
constexpr std::string_view kFormatHeaders[] = {"KRT-500 v3.0", "KRT-520 v3.0"};
constexpr size_t kHeaderLength = kFormatHeaders[0].size();
constexpr bool FormatHeadersHaveOneLength()
{
    for (const std::string_view header : kFormatHeaders)
        if (header.size() != kHeaderLength)
            return false;
    return true;
}
static_assert(FormatHeadersHaveOneLength(), "a file's identifier is a fixed number of bytes");

// Whether `text` is exactly one of the identifiers.
constexpr bool IsFormatHeader(std::string_view text)
{
    for (const std::string_view header : kFormatHeaders)
        if (text == header)
            return true;
    return false;
}

// A Ctrl-Z byte ends the text of either file; nothing after it is read.
constexpr char kEndOfText = '\x1A';

// C locale white space: space, tab, LF, VT, FF, CR. It may stand around a coordinate
// line's numbers, and a line of nothing else is blank. Given as a range and one byte
// outside it, as the kernels compare a block against them.
constexpr char kBlankRangeFirst = '\t';
constexpr char kBlankRangeLast = '\r';
constexpr char kBlankOutsideRange = ' ';
constexpr bool IsBlankChar(char c)
{
    return c == kBlankOutsideRange || (c >= kBlankRangeFirst && c <= kBlankRangeLast);
}

// Text is looked at in blocks of this many bytes, a bit per byte in one 64-bit word; a read
// buffer has this many readable bytes before and after its text, so that a block may
// start or end past the text.
constexpr size_t kBlockBytes = 64;

// Measurement file: a line may be a station or sighting line only if its first byte is one
// of kTagFirstBytes and its second one of kTagSecondBytes (the reader checks its tags
// against these at compile time); other lines are passed over in blocks.
constexpr std::string_view kTagFirstBytes = "SBF";
constexpr std::string_view kTagSecondBytes = "TSK";

// Coordinate file: a point line is "name,X,Y,Z" (kFieldSeparator between the fields), then
// nothing but white space or a separator and fields that are not read. The name is every
// byte before the first separator; each number field is white space, a number, white space.
// Every reader and kernel takes the separator from here, so changing it changes them all.
constexpr char kFieldSeparator = ',';
// The bytes of a number without an exponent: an optional sign first, then digits with at
// most one "." among them, at least one digit. A number with an exponent, or any other
// byte in a field, is read by the full rules.
constexpr bool IsDigitByte(char c)
{
    return c >= '0' && c <= '9';
}
constexpr std::string_view kSigns = "-+";
constexpr char kMinusSign = '-';
constexpr bool IsSignByte(char c)
{
    return c == kSigns[0] || c == kSigns[1];
}
constexpr char kDecimalPoint = '.';
// A number read by the full rules may end in an exponent: one of these, an optional sign,
// digits.
constexpr bool IsExponentMark(char c)
{
    return c == 'e' || c == 'E';
}
// Every byte a number may hold.
constexpr bool IsNumberByte(char c)
{
    return IsDigitByte(c) || IsSignByte(c) || c == kDecimalPoint || IsExponentMark(c);
}
static_assert(kSigns[0] == kMinusSign, "the first sign is the minus");
static_assert(!IsNumberByte(kFieldSeparator) && !IsBlankChar(kFieldSeparator) && kFieldSeparator != '\n',
              "the separator is no byte of a number and no white space");
// A number of at most this many significant digits is read exactly by one division of
// two exact doubles; a longer one takes the exact slow path.
constexpr size_t kMaxPlainDigits = 15;
