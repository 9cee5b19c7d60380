// A fast checksum of a file's bytes as they stream in, for telling whether a file read
// twice held the same bytes both times (a change of the same size within one tick of the
// file system's clock). Not a defence against someone who means to collide it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CByteChecksum
{
public:
    // The same bytes give the same value however they are split between calls.
    void Add(const char* data, size_t size)
    {
        m_nSize += size;
        if (m_nTail > 0) {
            const size_t n = size < kStripe - m_nTail ? size : kStripe - m_nTail;
            std::memcpy(m_tail + m_nTail, data, n);
            m_nTail += n;
            data += n;
            size -= n;
            if (m_nTail < kStripe)
                return;
            Stripe(m_tail);
            m_nTail = 0;
        }
        // Four independent lanes: the multiplications of one stripe overlap.
        for (; size >= kStripe; data += kStripe, size -= kStripe)
            Stripe(data);
        std::memcpy(m_tail, data, size);
        m_nTail = size;
    }

    uint64_t Size() const { return m_nSize; }

    uint64_t Value() const
    {
        uint64_t h = Rotate(m_lanes[0], 1) + Rotate(m_lanes[1], 7) + Rotate(m_lanes[2], 12) + Rotate(m_lanes[3], 18);
        for (size_t i = 0; i < m_nTail; ++i)
            h = Rotate(h ^ (static_cast<unsigned char>(m_tail[i]) * kPrime5), 11) * kPrime1;
        h ^= m_nSize * kPrime2;
        h ^= h >> 33;
        h *= kPrime2;
        h ^= h >> 29;
        h *= kPrime3;
        return h ^ (h >> 32);
    }

private:
    static constexpr size_t kStripe = 32;
    static constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87u;
    static constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
    static constexpr uint64_t kPrime3 = 0x165667B19E3779F9u;
    static constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5u;

    static uint64_t Rotate(uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }
    static uint64_t Word(const char* data)
    {
        // Bytes in little-endian order on every machine: the value is the file's, not the CPU's.
        uint64_t w;
        std::memcpy(&w, data, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = __builtin_bswap64(w);
#endif
        return w;
    }
    void Stripe(const char* data)
    {
        for (int lane = 0; lane < 4; ++lane)
            m_lanes[lane] = Rotate(m_lanes[lane] + Word(data + 8 * lane) * kPrime2, 31) * kPrime1;
    }

    uint64_t m_lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    char m_tail[kStripe] = {};
    size_t m_nTail = 0;
    uint64_t m_nSize = 0;
};
