#include "PointMatcher.h"

#include <algorithm>

#include "TextWord.h"

CPointMatcher::CPointMatcher(const RecordTable& records, int count)
    : m_records(records), m_nCount(std::clamp(count, 0, kMaxRecords))
{
    const size_t nSlots = static_cast<size_t>(m_nCount);
    size_t size = 2;
    m_nShift = 63;
    while (size < 2 * nSlots) {
        size *= 2;
        --m_nShift;
    }
    // Searches run on past the end instead of wrapping round: the free entry that ends a
    // search comes at most nSlots entries after its start.
    m_names.resize(size + nSlots + 1);
    m_keys.resize(nSlots);

    // Count the slots of each name; `representative` holds one slot of each entry's name
    // to compare with until the runs of slots are laid out.
    std::vector<int> representative(m_names.size(), -1);
    std::vector<size_t> entryOfSlot(nSlots);
    for (size_t slot = 0; slot < nSlots; ++slot) {
        const std::string& name = m_records[slot].m_strName;
        const NameKey key(name, NameHead(name));
        m_nLongestName = std::max(m_nLongestName, name.size());
        m_keys[slot] = key;
        size_t i = HashName(name, key) >> m_nShift;
        while (m_names[i].count != 0 &&
               !(m_names[i].Has(key) && m_records[static_cast<size_t>(representative[i])].m_strName == name))
            ++i;
        if (m_names[i].count == 0) {
            m_names[i].head = key.head;
            m_names[i].length = key.length;
            representative[i] = static_cast<int>(slot);
        }
        ++m_names[i].count;
        entryOfSlot[slot] = i;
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
