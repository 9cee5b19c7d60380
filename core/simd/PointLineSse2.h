// Reading the first line of a text when it has the form nearly every line of a coordinate
// file has, 64 bytes at a time with SSE2: gives what ReadCommonPointLineScalar gives for
// every line of up to 64 bytes with its line break, and leaves longer lines (returns 0).
// Only where doubles are computed without excess precision, as CDecimal::ReadPlain needs.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "CoordinateReader.h"
#include "LineReader.h"
#include "NumberText.h"
#include "TextWord.h"

#if defined(__SSE2__) && FLT_EVAL_METHOD == 0
#define TELVAR_POINT_LINES_SSE2 1
#include <emmintrin.h>

// `text` must lie in a buffer with CLineReader::kSlack readable bytes before and after it,
// as CLineReader::Ahead() does: whole blocks around the line are loaded.
inline CommonLine ReadCommonPointLineSse2(std::string_view text, PointLine& point);

namespace detail {
// Row r has 0xFF in bytes r to 15 and 0 before: a mask "from byte r on" in one load, as
// SSE2 has no cheap way to fill a register with one byte.
struct alignas(16) ByteMasks
{
    unsigned char rows[17][16];
};
inline constexpr ByteMasks kFromByte = [] {
    ByteMasks masks{};
    for (size_t r = 0; r <= 16; ++r)
        for (size_t i = r; i < 16; ++i)
            masks.rows[r][i] = 0xFF;
    return masks;
}();

// Whether a field of `length` bytes that ends at `end` holds exactly a number that
// CDecimal::ReadPlain reads ("-12.345": an optional "-", 1 to 15 digits, at most one "."),
// checked without a branch per digit. The 16 bytes that end at `end` are loaded (the caller
// makes sure they may be read). (For an empty field the byte looked at for a "-" is the
// separator after it.)
inline bool IsPlainFieldSse2(const char* end, size_t length)
{
    const bool bNegative = *(end - length) == '-';
    const size_t body = length - (bNegative ? 1 : 0);  // digits and "."
    if (body - 1 > 15)
        return false;  // empty, or more than 16 bytes
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const __m128i digits = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const unsigned inBody = (0xFFFFu << (16 - body)) & 0xFFFFu;
    const unsigned dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')))) & inBody;
    const unsigned isDigit =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(digits, _mm_set1_epi8(9)), digits)));
    const size_t nDigits = body - (dots ? 1 : 0);
    return ((inBody & ~isDigit & ~dots) | (dots & (dots - 1))) == 0 && nDigits - 1 <= 14;
}

// Reads a field that IsPlainFieldSse2 accepted: the digits before the "." move up one byte
// over it, the bytes before the first digit are cleared, and the digits are packed two to a
// byte, to be made an integer only if the value is needed.
inline void ReadPlainFieldSse2(const char* end, size_t length, CDecimal& value)
{
    const bool bNegative = *(end - length) == '-';
    const size_t body = length - (bNegative ? 1 : 0);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const __m128i digits = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const unsigned inBody = (0xFFFFu << (16 - body)) & 0xFFFFu;
    const unsigned dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')))) & inBody;
    const size_t nDigits = body - (dots ? 1 : 0);
    const int dot = dots ? __builtin_ctz(dots) : -1;

    const __m128i afterDot = _mm_load_si128(reinterpret_cast<const __m128i*>(kFromByte.rows[dot + 1]));
    __m128i packed =
        _mm_or_si128(_mm_and_si128(afterDot, digits), _mm_andnot_si128(afterDot, _mm_slli_si128(digits, 1)));
    packed = _mm_and_si128(packed, _mm_load_si128(reinterpret_cast<const __m128i*>(kFromByte.rows[16 - nDigits])));
    // Each pair of digit bytes becomes one byte: the first digit in the high half.
    packed = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(packed, 4), _mm_srli_epi16(packed, 8)), _mm_set1_epi16(0xFF));
    uint64_t pairs;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&pairs), _mm_packus_epi16(packed, packed));
    value.SetPackedDigits(pairs, dots ? static_cast<size_t>(15 - dot) : 0, bNegative);
}

// The line that ends at `lineEnd` (an LF within the first 64 bytes at `begin`) when it
// holds white space only: the bytes from tab to CR, and space.
inline CommonLine BlankLineSse2(const char* begin, unsigned lineEnd)
{
    uint64_t blanks = 0;
    for (unsigned block = 0; 16 * block < lineEnd; ++block) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + 16 * block));
        const __m128i fromTab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));  // tab to CR become 0 to 4
        const __m128i isBlank = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                             _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(4)), fromTab));
        blanks |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(isBlank))} << (16 * block);
    }
    const uint64_t line = (uint64_t{1} << lineEnd) - 1;
    return (blanks & line) == line ? CommonLine{lineEnd + 1, true} : CommonLine{};
}
}  // namespace detail

// The line's commas and line end found for 64 bytes at once: a bit per byte for each, from
// four 16-byte compares. The line must end within those bytes with exactly three commas
// before its LF; the fields between them are checked by IsPlainFieldSse2, whose loads of 16
// bytes before a field's end stay within the slack before the text.
inline CommonLine ReadCommonPointLineSse2(std::string_view text, PointLine& point)
{
    static_assert(CLineReader::kSlack >= 64, "a line is looked at 64 bytes at a time");
    const char* const begin = text.data();
    uint64_t commas = 0;
    uint64_t lineFeeds = 0;
    for (unsigned block = 0; block < 4; ++block) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + 16 * block));
        commas |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))))}
                  << (16 * block);
        lineFeeds |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))))}
                     << (16 * block);
    }
    if (text.size() < 64)
        lineFeeds &= (uint64_t{1} << text.size()) - 1;  // the bytes past the text mean nothing
    if (lineFeeds == 0)
        return {};
    const unsigned lineEnd = static_cast<unsigned>(__builtin_ctzll(lineFeeds));
    uint64_t fields = commas & ((uint64_t{1} << lineEnd) - 1);
    if (fields == 0)
        return detail::BlankLineSse2(begin, lineEnd);
    unsigned comma[3];
    for (unsigned& at : comma) {
        if (fields == 0)
            return {};
        at = static_cast<unsigned>(__builtin_ctzll(fields));
        fields &= fields - 1;
    }
    const unsigned zEnd = lineEnd - (begin[lineEnd - 1] == '\r' ? 1 : 0);
    if (fields != 0 || !detail::IsPlainFieldSse2(begin + comma[1], comma[1] - comma[0] - 1) ||
        !detail::IsPlainFieldSse2(begin + comma[2], comma[2] - comma[1] - 1) ||
        !detail::IsPlainFieldSse2(begin + zEnd, zEnd - comma[2] - 1))
        return {};
    uint64_t head;
    std::memcpy(&head, begin, sizeof head);
    point.nameHead = textword::FirstBytes(textword::LittleEndian(head), comma[0]);
    point.name = text.substr(0, comma[0]);
    point.numbersText = begin;
    point.numberPlaces = comma[0] | comma[1] << 8 | comma[2] << 16 | zEnd << 24;
    return {lineEnd + 1, false};
}

// Reads the numbers that ReadCommonPointLineSse2 checked and left in the text, if it did.
inline void ReadNumbersInTextSse2(PointLine& point)
{
    const char* const begin = point.numbersText;
    if (!begin)
        return;
    const unsigned places = point.numberPlaces;
    const unsigned comma[3] = {places & 0xFF, places >> 8 & 0xFF, places >> 16 & 0xFF};
    const unsigned zEnd = places >> 24;
    detail::ReadPlainFieldSse2(begin + comma[1], comma[1] - comma[0] - 1, point.x);
    detail::ReadPlainFieldSse2(begin + comma[2], comma[2] - comma[1] - 1, point.y);
    detail::ReadPlainFieldSse2(begin + zEnd, zEnd - comma[2] - 1, point.z);
    point.numbersText = nullptr;
}
#endif
