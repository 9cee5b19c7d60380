// Text eight bytes at a time, for what runs once per line of a coordinate file of a
// million lines: a short name is found, and told apart from others, as one word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace textword {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;

// The first byte lowest, whatever the machine's byte order.
inline uint64_t LittleEndian(uint64_t word)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(word);
#else
    return word;
#endif
}

// The bytes at `p` as a word, the first byte lowest; bytes at or past `end` read as 0.
// `begin` <= `p` <= `end` lie in one readable range [begin, end): when fewer than eight
// bytes are left, the word is loaded from end - 8 if that is still in the range.
inline uint64_t Load(const char* begin, const char* p, const char* end)
{
    const size_t left = static_cast<size_t>(end - p);
    uint64_t word = 0;
    if (left >= 8) {
        std::memcpy(&word, p, 8);
        return LittleEndian(word);
    }
    if (left == 0)
        return 0;
    if (end - begin >= 8) {
        std::memcpy(&word, end - 8, 8);
        return LittleEndian(word) >> (8 * (8 - left));
    }
    std::memcpy(&word, p, left);
    return LittleEndian(word);
}

// Index of the lowest byte whose high bit is set in `bits` (which has only high bits set
// and is not 0).
inline unsigned LowestByte(uint64_t bits)
{
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(bits)) / 8;
#else
    unsigned n = 0;
    while (!(bits & 0x80)) {
        bits >>= 8;
        ++n;
    }
    return n;
#endif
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

}  // namespace textword

// The first eight bytes of a name (all of a shorter one) as a word, the first byte lowest
// and the missing bytes 0: with the length it tells most names apart without their text.
inline uint64_t NameHead(std::string_view name)
{
    const char* const begin = name.data();
    return textword::FirstBytes(textword::Load(begin, begin, begin + name.size()), name.size());
}
