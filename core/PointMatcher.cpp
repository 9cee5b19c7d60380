#include "PointMatcher.h"

#include <algorithm>

CPointMatcher::CPointMatcher(const std::array<CRecord, kMaxRecords>& records, int count)
    : m_records(records), m_nCount(std::clamp(count, 0, kMaxRecords))
{
    size_t size = 2;
    while (size < 2 * static_cast<size_t>(m_nCount))
        size *= 2;
    m_names.resize(size);
    m_nMask = size - 1;
    for (int slot = 0; slot < m_nCount; ++slot) {
        const std::string_view name = m_records[slot].m_strName;
        const uint64_t hash = HashName(name);
        size_t i = hash & m_nMask;
        while (!m_names[i].slots.empty() && !(m_names[i].hash == hash && m_names[i].name == name))
            i = (i + 1) & m_nMask;
        m_names[i].name = name;
        m_names[i].hash = hash;
        m_names[i].slots.push_back(slot);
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
        if (entry.slots.empty())
            return nullptr;  // the table is never full, so every search ends at a free entry
        if (entry.hash == hash && entry.name == name)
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

    if (m_records[m_nCursor].m_strName == name)
        return m_nCursor++;

    // Search ahead from the cursor; the cursor stays where it is.
    const NameEntry* const found = FindName(name, HashName(name));
    if (!found)
        return std::nullopt;
    const std::vector<int>& slots = found->slots;
    const auto next = std::lower_bound(slots.begin(), slots.end(), m_nCursor);
    if (next == slots.end())
        return std::nullopt;
    if (m_nSkips < kMaxSkips)
        m_skips[m_nSkips++] = m_nCursor;
    return *next;
}
