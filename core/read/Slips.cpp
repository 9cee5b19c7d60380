/*
 * Finds pairs of names that differ by one slip: a character added, dropped or replaced, or two
 * neighbours swapped. The constructor indexes each point name short enough to search under hashes
 * of the whole name and of the name with one character left out. Look hashes a given name the same
 * way, gathers the points sharing a key and lets IsOneSlipApart decide. Characters must accept a
 * name before Keys runs, since Keys reads the offsets it leaves in m_starts.
 */
#include "Slips.h"

#include <algorithm>

#include "format/DoubleByte.h"

namespace {
constexpr uint64_t kBase = 0x100000001B3u;  // odd: every power stays invertible mod 2^64

// Each character's first byte in `text`, then its size, into `starts`.
void CharacterStarts(std::string_view text, unsigned codePage, std::vector<size_t>& starts)
{
    starts.clear();
    for (size_t i = 0; i < text.size(); i += IsDoubleByteAt(codePage, text, i) ? 2 : 1)
        starts.push_back(i);
    // The closing offset lets Character(i) end at starts[i + 1]; the character count is therefore
    // size() - 1, which is 0 for an empty text.
    starts.push_back(text.size());
}

std::vector<size_t> CharacterStarts(std::string_view text, unsigned codePage)
{
    std::vector<size_t> starts;
    CharacterStarts(text, codePage, starts);
    return starts;
}

std::string_view Character(std::string_view text, const std::vector<size_t>& starts, size_t i)
{
    return text.substr(starts[i], starts[i + 1] - starts[i]);
}
}  // namespace

bool IsOneSlipApart(std::string_view a, std::string_view b, unsigned codePage)
{
    const std::vector<size_t> sa = CharacterStarts(a, codePage), sb = CharacterStarts(b, codePage);
    const size_t na = sa.size() - 1, nb = sb.size() - 1;
    if (na > nb)
        return IsOneSlipApart(b, a, codePage);
    if (nb - na > 1 || a == b)
        return false;
    // The characters the two have in common at the start and at the end.
    size_t head = 0;
    while (head < na && Character(a, sa, head) == Character(b, sb, head))
        ++head;
    size_t tail = 0;
    // Stopping at na - head keeps a character from counting twice: "AA" against "AAA" gives head 2
    // and tail 0, not 2 and 2.
    while (tail < na - head && Character(a, sa, na - 1 - tail) == Character(b, sb, nb - 1 - tail))
        ++tail;
    if (na + 1 == nb)  // one character added
        return head + tail == na;
    if (head + tail + 1 == na)  // one replaced
        return true;
    // Two neighbours swapped, nothing else changed.
    return head + tail + 2 == na && Character(a, sa, head) == Character(b, sb, head + 1) &&
           Character(a, sa, head + 1) == Character(b, sb, head);
}

CSlipSearch::CSlipSearch(const std::vector<std::pair<std::string, long>>& points, unsigned codePage)
    : m_nCodePage(codePage), m_points(points)
{
    for (size_t p = 0; p < m_points.size(); ++p) {
        if (!Characters(m_points[p].first))
            continue;
        Keys(m_points[p].first);
        for (const uint64_t key : m_keys)
            m_index.emplace_back(key, static_cast<int>(p));
    }
    // Sorted for the binary search in Look. Repeated characters give equal entries: "A11" yields
    // "A1" twice.
    std::sort(m_index.begin(), m_index.end());
    m_index.erase(std::unique(m_index.begin(), m_index.end()), m_index.end());
}

bool CSlipSearch::Characters(std::string_view name)
{
    // A character takes at most two bytes, so a longer name is refused before it is split.
    if (name.empty() || name.size() > 2 * kMaxCharacters)
        return false;
    CharacterStarts(name, m_nCodePage, m_starts);
    return m_starts.size() - 1 <= kMaxCharacters;
}

void CSlipSearch::Keys(std::string_view name)
{
    const std::vector<size_t>& starts = m_starts;
    // Polynomial hashes of every prefix; a deletion's hash is then the prefix before the
    // character shifted past the rest, plus the rest: O(1) each.
    const size_t n = name.size();
    std::vector<uint64_t>& prefix = m_prefix;
    std::vector<uint64_t>& power = m_power;
    prefix.assign(n + 1, 0);
    power.assign(n + 1, 1);
    for (size_t i = 0; i < n; ++i) {
        // The + 1 makes a zero byte change the hash too.
        prefix[i + 1] = prefix[i] * kBase + static_cast<unsigned char>(name[i]) + 1;
        power[i + 1] = power[i] * kBase;
    }
    const auto range = [&](size_t from, size_t to) { return prefix[to] - prefix[from] * power[to - from]; };
    m_keys.clear();
    m_keys.push_back(prefix[n]);
    for (size_t c = 0; c + 1 < starts.size(); ++c) {
        const size_t from = starts[c], to = starts[c + 1];
        // For "AB1" without "B", this is the hash of "A" times kBase plus that of "1", which
        // equals the hash of "A1".
        m_keys.push_back(prefix[from] * power[n - to] + range(to, n));
    }
}

void CSlipSearch::Look(std::string_view name, long line)
{
    if (m_index.empty())
        return;
    if (!Characters(name))
        return;
    Keys(name);
    m_candidates.clear();
    for (const uint64_t key : m_keys) {
        // Point indices start at 0, so this pair sorts at or before every entry with the key.
        auto it = std::lower_bound(m_index.begin(), m_index.end(), std::make_pair(key, 0));
        for (; it != m_index.end() && it->first == key; ++it)
            m_candidates.push_back(it->second);
    }
    std::sort(m_candidates.begin(), m_candidates.end());
    m_candidates.erase(std::unique(m_candidates.begin(), m_candidates.end()), m_candidates.end());
    for (const int p : m_candidates) {
        const auto& [pointName, pointLine] = m_points[static_cast<size_t>(p)];
        // A shared key is not proof: "P12" and "2P1" both shorten to "P1" yet are more than one
        // slip apart.
        if (IsOneSlipApart(name, pointName, m_nCodePage))
            m_slips.push_back({std::string(name), line, pointName, pointLine});
    }
}
