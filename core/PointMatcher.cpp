#include "PointMatcher.h"

#include <algorithm>

CPointMatcher::CPointMatcher(const std::array<CRecord, kMaxRecords>& records, int count)
    : m_records(records), m_nCount(std::clamp(count, 0, kMaxRecords))
{
    for (int slot = 0; slot < m_nCount; ++slot)
        m_slotsByName[m_records[slot].m_strName].push_back(slot);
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
    const auto found = m_slotsByName.find(name);
    if (found == m_slotsByName.end())
        return std::nullopt;
    const std::vector<int>& slots = found->second;
    const auto next = std::lower_bound(slots.begin(), slots.end(), m_nCursor);
    if (next == slots.end())
        return std::nullopt;
    if (m_nSkips < kMaxSkips)
        m_skips[m_nSkips++] = m_nCursor;
    return *next;
}
