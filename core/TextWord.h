// Text eight bytes at a time, for the loops that run once per line of a coordinate file
// of a million lines: digits and commas are found and digits are added up a word at a
// time instead of a byte at a time, which leaves far fewer branches to mispredict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace textword {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;

// The bytes at `p` as a word, the first byte lowest; bytes at or past `end` read as 0.
// `begin` <= `p` <= `end` lie in one readable range [begin, end): when fewer than eight
// bytes are left, the word is loaded from end - 8 if that is still in the range.
inline uint64_t Load(const char* begin, const char* p, const char* end)
{
    const size_t left = static_cast<size_t>(end - p);
    uint64_t word = 0;
    if (left >= 8) {
        std::memcpy(&word, p, 8);
    } else if (left == 0) {
        return 0;
    } else if (end - begin >= 8) {
        std::memcpy(&word, end - 8, 8);
    } else {
        std::memcpy(&word, p, left);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        return word;
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    if (left < 8)
        word >>= 8 * (8 - left);
    return word;
}

// Index of the lowest set bit of `bits`, which is not 0.
inline unsigned LowestBit(uint64_t bits)
{
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(bits));
#else
    unsigned n = 0;
    while (!(bits & 1)) {
        bits >>= 1;
        ++n;
    }
    return n;
#endif
}

// Index of the lowest byte whose high bit is set in `bits` (which has only high bits set
// and is not 0).
inline unsigned LowestByte(uint64_t bits)
{
    return LowestBit(bits) / 8;
}

// The first `n` bytes of `word` (0 <= n <= 8), the others cleared.
inline uint64_t FirstBytes(uint64_t word, size_t n)
{
    return n >= 8 ? word : word & ((uint64_t{1} << (8 * n)) - 1);
}

// Position of the first byte equal to `c`, or 8 when there is none.
inline unsigned FindByte(uint64_t word, char c)
{
    const uint64_t v = word ^ (kOnes * static_cast<unsigned char>(c));
    // A zero byte sets its high bit; bytes above a zero byte may too, the lowest is exact.
    const uint64_t zeros = (v - kOnes) & ~v & kHighBits;
    return zeros ? LowestByte(zeros) : 8;
}

// Number of leading decimal digits in `word`, 0 to 8.
inline unsigned LeadingDigits(uint64_t word)
{
    const uint64_t x = word ^ (kOnes * '0');  // digits become 0 to 9
    // A byte gets its high bit when it is above 9: either it has the bit already, or its
    // low seven bits plus 0x76 carry into it (no carry leaves the byte).
    const uint64_t above9 = (((x & ~kHighBits) + kOnes * 0x76) | x) & kHighBits;
    return above9 ? LowestByte(above9) : 8;
}

// The value of the first `n` bytes of `word` (1 <= n <= 8), which are decimal digits.
inline uint64_t DigitsValue(uint64_t word, unsigned n)
{
    // Push the digits to the top, so that the cleared bytes below act as leading zeros,
    // then add neighbours pairwise: 2 digits per byte, 4 per 16 bits, 8 per 32 bits.
    uint64_t x = (word ^ (kOnes * '0')) << (8 * (8 - n));
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFu;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFu;
    return (x * 10000 + (x >> 32)) & 0xFFFFFFFFu;
}

}  // namespace textword
