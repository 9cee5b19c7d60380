// The point lines of a coordinate data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <cfloat>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "LineReader.h"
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
// `text` must lie in a buffer with CLineReader::kSlack readable bytes before and after it,
// as CLineReader::Ahead() does: the fast path loads whole blocks around the line.
// Inline: it runs for nearly every line of a file of a million lines.
inline size_t ReadCommonPointLine(std::string_view text, PointLine& point);

// The two ways of doing it, which give the same result for every line of up to 64 bytes
// with its line break: byte by byte, and (where there is SSE2 and doubles are computed
// without excess precision, as CDecimal::ReadPlain needs) a block at a time, which leaves
// longer lines to the other (returns 0).
inline size_t ReadCommonPointLinePlain(std::string_view text, PointLine& point);
#if defined(__SSE2__) && FLT_EVAL_METHOD == 0
#define TELVAR_POINT_LINES_SSE2 1
inline size_t ReadCommonPointLineSse2(std::string_view text, PointLine& point);
#endif

namespace detail {
// A plain number and the byte `separator` right after it.
inline bool ReadPlainField(std::string_view& text, CDecimal& value, char separator)
{
    if (!value.ReadPlain(text) || text.empty() || text[0] != separator)
        return false;
    text.remove_prefix(1);
    return true;
}

#if defined(TELVAR_POINT_LINES_SSE2)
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

// A field of `length` bytes that ends at `end` and holds exactly a number that
// CDecimal::ReadPlain reads ("-12.345": an optional "-", 1 to 15 digits, at most one "."),
// read without a branch per digit. The 16 bytes that end at `end` are loaded (the caller
// makes sure they may be read); the digits before the "." move up one byte over it, the
// bytes before the first digit are cleared, and the digits are packed two to a byte, to be
// made an integer only if the value is needed. False, changing nothing, for a field of any
// other form. (For an empty field the byte looked at for a "-" is the separator after it.)
inline bool ReadPlainFieldSse2(const char* end, size_t length, CDecimal& value)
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
    if (((inBody & ~isDigit & ~dots) | (dots & (dots - 1))) != 0 || nDigits - 1 > 14)
        return false;
    const int dot = dots ? __builtin_ctz(dots) : -1;

    const __m128i afterDot = _mm_load_si128(reinterpret_cast<const __m128i*>(kFromByte.rows[dot + 1]));
    __m128i packed = _mm_or_si128(_mm_and_si128(afterDot, digits), _mm_andnot_si128(afterDot, _mm_slli_si128(digits, 1)));
    packed = _mm_and_si128(packed, _mm_load_si128(reinterpret_cast<const __m128i*>(kFromByte.rows[16 - nDigits])));
    // Each pair of digit bytes becomes one byte: the first digit in the high half.
    packed = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(packed, 4), _mm_srli_epi16(packed, 8)), _mm_set1_epi16(0xFF));
    uint64_t pairs;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&pairs), _mm_packus_epi16(packed, packed));
    value.SetPackedDigits(pairs, dots ? static_cast<size_t>(15 - dot) : 0, bNegative);
    return true;
}
#endif
}  // namespace detail

inline size_t ReadCommonPointLine(std::string_view text, PointLine& point)
{
#if defined(TELVAR_POINT_LINES_SSE2)
    if (const size_t length = ReadCommonPointLineSse2(text, point))
        return length;
#endif
    return ReadCommonPointLinePlain(text, point);
}

inline size_t ReadCommonPointLinePlain(std::string_view text, PointLine& point)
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

#if defined(TELVAR_POINT_LINES_SSE2)
// The line's commas and line end found for 64 bytes at once: a bit per byte for each, from
// four 16-byte compares. The line must end within those bytes with exactly three commas
// before its LF; the fields between them are read by ReadPlainFieldSse2, whose loads of 16
// bytes before a field's end stay within the slack before the text.
inline size_t ReadCommonPointLineSse2(std::string_view text, PointLine& point)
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
        return 0;
    const unsigned lineEnd = static_cast<unsigned>(__builtin_ctzll(lineFeeds));
    uint64_t fields = commas & ((uint64_t{1} << lineEnd) - 1);
    unsigned comma[3];
    for (unsigned& at : comma) {
        if (fields == 0)
            return 0;
        at = static_cast<unsigned>(__builtin_ctzll(fields));
        fields &= fields - 1;
    }
    const unsigned zEnd = lineEnd - (begin[lineEnd - 1] == '\r' ? 1 : 0);
    if (fields != 0 || !detail::ReadPlainFieldSse2(begin + comma[1], comma[1] - comma[0] - 1, point.x) ||
        !detail::ReadPlainFieldSse2(begin + comma[2], comma[2] - comma[1] - 1, point.y) ||
        !detail::ReadPlainFieldSse2(begin + zEnd, zEnd - comma[2] - 1, point.z))
        return 0;
    uint64_t head;
    std::memcpy(&head, begin, sizeof head);
    point.nameHead = textword::FirstBytes(textword::LittleEndian(head), comma[0]);
    point.name = text.substr(0, comma[0]);
    return lineEnd + 1;
}
#endif
