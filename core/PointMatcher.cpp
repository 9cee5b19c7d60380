#include "PointMatcher.h"

#include <algorithm>

CPointMatcher::CPointMatcher(const std::array<CRecord, kMaxRecords>& records, int count)
    : m_records(records), m_nCount(std::clamp(count, 0, kMaxRecords))
{
    const size_t nSlots = static_cast<size_t>(m_nCount);
    size_t size = 2;
    while (size < 2 * nSlots)
        size *= 2;
    m_names.resize(size);
    m_nMask = size - 1;
    m_hashes.resize(nSlots);

    // Count the slots of each name; `representative` holds one slot of each entry's name
    // to compare with until the runs of slots are laid out.
    std::vector<int> representative(size, -1);
    std::vector<size_t> entryOfSlot(nSlots);
    for (size_t slot = 0; slot < nSlots; ++slot) {
        const std::string& name = m_records[slot].m_strName;
        const uint64_t hash = HashName(name);
        size_t i = hash & m_nMask;
        while (m_names[i].count != 0 &&
               !(m_names[i].hash == hash && m_records[static_cast<size_t>(representative[i])].m_strName == name))
            i = (i + 1) & m_nMask;
        if (m_names[i].count == 0) {
            m_names[i].hash = hash;
            representative[i] = static_cast<int>(slot);
        }
        ++m_names[i].count;
        m_hashes[slot] = hash;
        entryOfSlot[slot] = i;
    }
    uint32_t next = 0;
    for (NameEntry& entry : m_names) {
        entry.first = next;
        next += entry.count;
    }
    m_slotsByName.resize(nSlots);
    std::vector<uint32_t> filled(size, 0);
    for (size_t slot = 0; slot < nSlots; ++slot) {
        const size_t i = entryOfSlot[slot];
        m_slotsByName[m_names[i].first + filled[i]++] = static_cast<int>(slot);
    }
}

uint64_t CPointMatcher::HashName(std::string_view name)
{
    uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    return hash;
}

const CPointMatcher::NameEntry* CPointMatcher::FindName(std::string_view name, uint64_t hash) const
{
    for (size_t i = hash & m_nMask;; i = (i + 1) & m_nMask) {
        const NameEntry& entry = m_names[i];
        if (entry.count == 0)
            return nullptr;  // the table is never full, so every search ends at a free entry
        if (entry.hash == hash && m_records[static_cast<size_t>(m_slotsByName[entry.first])].m_strName == name)
            return &entry;
    }
}

std::optional<int> CPointMatcher::Match(std::string_view name)
{
    // Step over the positions where searches started, from the first entry on, for as
    // long as each equals the cursor.
    for (int j = 0; j < m_nSkips && m_nCursor == m_skips[j]; ++j)
        ++m_nCursor;
    // Records without a name are never matched at the cursor.
    while (m_nCursor < m_nCount && m_records[m_nCursor].m_strName.empty())
        ++m_nCursor;
    if (m_nCursor >= m_nCount)
        return std::nullopt;  // every loaded record has had its turn

    const uint64_t hash = HashName(name);
    if (m_hashes[static_cast<size_t>(m_nCursor)] == hash && m_records[m_nCursor].m_strName == name)
        return m_nCursor++;

    // Search ahead from the cursor; the cursor stays where it is.
    const NameEntry* const found = FindName(name, hash);
    if (!found)
        return std::nullopt;
    const int* const slots = m_slotsByName.data() + found->first;
    const int* const next = std::lower_bound(slots, slots + found->count, m_nCursor);
    if (next == slots + found->count)
        return std::nullopt;
    if (m_nSkips < kMaxSkips)
        m_skips[m_nSkips++] = m_nCursor;
    return *next;
}
