#include "PointMatcher.h"

#include <algorithm>

#include "read/TextWord.h"

CPointMatcher::CPointMatcher(const RecordTable& records, int count)
    : m_records(records), m_nCount(std::clamp(count, 0, kMaxRecords))
{
    const size_t nSlots = static_cast<size_t>(m_nCount);
    size_t size = 16;
    m_nShift = 60;
    while (size < 8 * nSlots) {
        size *= 2;
        --m_nShift;
    }
    // Searches run on past the end instead of wrapping round: the free bucket that ends a
    // search comes at most nSlots buckets after its start.
    m_buckets.assign(size + nSlots + 1, 0);
    m_keys.resize(nSlots);
    m_names.reserve(nSlots);

    // An entry for each distinct name, counting its slots.
    std::vector<size_t> entryOfSlot(nSlots);
    for (size_t slot = 0; slot < nSlots; ++slot) {
        const std::string& name = m_records[slot].m_strName;
        const NameKey key(name, NameHead(name));
        m_nLongestName = std::max(m_nLongestName, name.size());
        m_keys[slot] = key;
        const uint64_t hash = HashName(name, key);
        const uint32_t bit = FilterBit(hash);
        m_filter[bit / 64] |= uint64_t{1} << (bit % 64);
        const uint32_t tag = Bucket(hash, 0) & 0xFFFF0000u;
        size_t i = hash >> m_nShift;
        size_t entry = m_names.size();
        for (; m_buckets[i] != 0; ++i) {
            const size_t other = (m_buckets[i] & 0xFFFF) - 1;
            if ((m_buckets[i] & 0xFFFF0000u) == tag && m_names[other].Has(key) &&
                m_records[static_cast<size_t>(m_names[other].first)].m_strName == name) {
                entry = other;
                break;
            }
        }
        if (entry == m_names.size()) {
            NameEntry added;
            added.head = key.head;
            added.length = key.length;
            added.first = static_cast<uint16_t>(slot);  // a slot of the name until the runs are laid out
            m_names.push_back(added);
            m_buckets[i] = Bucket(hash, entry);
        }
        ++m_names[entry].count;
        entryOfSlot[slot] = entry;
    }
    uint16_t next = 0;
    for (NameEntry& entry : m_names) {
        entry.first = next;
        next += entry.count;
    }
    m_slotsByName.resize(nSlots);
    std::vector<uint32_t> filled(m_names.size(), 0);
    for (size_t slot = 0; slot < nSlots; ++slot) {
        const size_t i = entryOfSlot[slot];
        m_slotsByName[m_names[i].first + filled[i]++] = static_cast<int>(slot);
    }
    m_nCursor = NextNamed(0);
}

// The bytes of a name longer than eight added to its hash, eight at a time.
uint64_t CPointMatcher::HashRest(std::string_view name, uint64_t hash)
{
    const char* const begin = name.data();
    const char* const end = begin + name.size();
    for (const char* p = begin + 8; p < end; p += 8)
        hash = ((hash << 29 | hash >> 35) ^ textword::Load(begin, p, end)) * kHashMultiplier;
    return hash;
}
