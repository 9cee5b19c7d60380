// Attaches the lines of a coordinate file to the measured records. The coordinate lines
// are expected in the order of the records; names may repeat and points may be missing.
// A cursor walks the records in step with the lines; when a line names another point the
// matcher searches ahead of the cursor (never behind it) and remembers where it searched.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Record.h"
#include "read/TextWord.h"

class CPointMatcher
{
public:
    // Matches against the loaded records, slots 0 to count - 1; the names must not
    // change while the matcher lives.
    CPointMatcher(const RecordTable& records, int count);

    // Bytes of the longest name among the records: a longer name matches none.
    size_t LongestName() const { return m_nLongestName; }

    // The slot that receives the coordinates of the next line, named `name` (whose
    // NameHead() is `head`), if any.
    std::optional<int> Match(std::string_view name, uint64_t head)
    {
        // Inline, so that the result need not pass through memory: a million lines ask.
        const int slot = MatchSlot(name, head);
        return slot >= 0 ? std::optional<int>(slot) : std::nullopt;
    }

private:
    static constexpr int kMaxSkips = 200;

    int MatchSlot(std::string_view name, uint64_t head);  // -1: none
    int NextNamed(int slot) const;                        // the first slot from `slot` with a name, or m_nCount
    static_assert(kMaxRecords <= 0xFFFF, "slots are kept in 16 bits");

    // A name as compared first: its length and first eight bytes. Only names longer than
    // eight bytes that agree in these need their whole text compared.
    struct NameKey
    {
        uint64_t head = 0;
        uint32_t length = 0;  // up to 0xFFFFFFFF, which stands for any longer length

        NameKey() = default;
        NameKey(std::string_view name, uint64_t nameHead)
            : head(nameHead), length(static_cast<uint32_t>(std::min<size_t>(name.size(), 0xFFFFFFFFu)))
        {
        }
        bool operator==(const NameKey& other) const { return head == other.head && length == other.length; }
    };
    bool IsName(int slot, std::string_view name, const NameKey& key) const
    {
        return m_keys[static_cast<size_t>(slot)] == key && (key.length <= 8 || m_records[slot].m_strName == name);
    }

    const RecordTable& m_records;
    size_t m_nLongestName = 0;
    int m_nCount;
    int m_nCursor = 0;
    // Cursor positions at which a search ahead started, in order. Only the first entry can
    // ever move the cursor again (the cursor never goes back), so entries past the capacity
    // are not needed and are not kept.
    std::array<int, kMaxSkips> m_skips{};
    int m_nSkips = 0;
    std::vector<NameKey> m_keys;  // of each loaded record's name

    // Search ahead by name without a walk over the table: each distinct name has an entry
    // with the run of its slots (ascending) in m_slotsByName, found from the name's hash
    // through m_buckets, an open-addressing table at most an eighth full whose buckets hold
    // 16 bits of the hash beside the entry's number. Most lines of a large file are found, or
    // not, at the first bucket, which is small enough to stay in the nearest cache: a
    // coordinate file of a million lines looks up a million names.
    struct NameEntry
    {
        uint64_t head = 0;  // the name's key
        uint32_t length = 0;
        uint16_t first = 0;  // start of the name's slots in m_slotsByName
        uint16_t count = 0;

        bool Has(const NameKey& key) const { return head == key.head && length == key.length; }
    };
    static uint64_t HashName(std::string_view name, const NameKey& key)
    {
        // Multiplicative hashing: the product's top bits depend on every bit of the key.
        uint64_t hash = (key.head ^ (uint64_t{key.length} << 56)) * kHashMultiplier;
        return key.length <= 8 ? hash : HashRest(name, hash);
    }
    static constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15u;
    static uint64_t HashRest(std::string_view name, uint64_t hash);
    // A bucket: 0 when free, else the 16 hash bits below those that chose the bucket, then
    // the entry's number plus one.
    uint32_t Bucket(uint64_t hash, size_t entry) const
    {
        return static_cast<uint32_t>(hash >> (m_nShift - 16) & 0xFFFF) << 16 | static_cast<uint32_t>(entry + 1);
    }
    const NameEntry* FindName(std::string_view name, const NameKey& key) const;

    // A bit for each record's name, from hash bits that neither the bucket nor its 16 bits
    // use: most names that match nothing are turned away without a probe of the table.
    static constexpr uint32_t kFilterBits = 1u << 14;
    static uint32_t FilterBit(uint64_t hash) { return static_cast<uint32_t>(hash >> 20) & (kFilterBits - 1); }
    std::array<uint64_t, kFilterBits / 64> m_filter{};
    std::vector<NameEntry> m_names;
    std::vector<uint32_t> m_buckets;
    unsigned m_nShift = 0;  // a hash's top bits choose the bucket where its search starts
    std::vector<int> m_slotsByName;
};

inline const CPointMatcher::NameEntry* CPointMatcher::FindName(std::string_view name, const NameKey& key) const
{
    const uint64_t hash = HashName(name, key);
    const uint32_t bit = FilterBit(hash);
    if ((m_filter[bit / 64] >> (bit % 64) & 1) == 0)
        return nullptr;
    const uint32_t tag = Bucket(hash, 0) & 0xFFFF0000u;
    for (const uint32_t* bucket = m_buckets.data() + (hash >> m_nShift);; ++bucket) {
        if (*bucket == 0)
            return nullptr;  // every search ends at a free bucket
        if ((*bucket & 0xFFFF0000u) == tag) {
            const NameEntry& entry = m_names[(*bucket & 0xFFFF) - 1];
            if (entry.Has(key) && (key.length <= 8 || m_records[m_slotsByName[entry.first]].m_strName == name))
                return &entry;
        }
    }
}

inline int CPointMatcher::NextNamed(int slot) const
{
    // Records without a name are never matched at the cursor.
    while (slot < m_nCount && m_keys[static_cast<size_t>(slot)].length == 0)
        ++slot;
    return slot;
}

inline int CPointMatcher::MatchSlot(std::string_view name, uint64_t head)
{
    // The cursor is kept past records without a name each time it moves, so that a line
    // pays for that only when the cursor moves. Step over the positions where searches
    // started, from the first entry on, for as long as each equals the cursor: as the
    // cursor never goes back, that moves it only on the line after the first search.
    int cursor = m_nCursor;
    if (m_nSkips != 0 && cursor == m_skips[0]) {
        for (int j = 0; j < m_nSkips && cursor == m_skips[j]; ++j)
            ++cursor;
        m_nCursor = cursor = NextNamed(cursor);
    }
    if (cursor >= m_nCount)
        return -1;  // every loaded record has had its turn

    const NameKey key(name, head);
    if (IsName(cursor, name, key)) {
        m_nCursor = NextNamed(cursor + 1);
        return cursor;
    }

    // Search ahead from the cursor; the cursor stays where it is.
    const NameEntry* const found = FindName(name, key);
    if (!found)
        return -1;
    const int* next = m_slotsByName.data() + found->first;
    const int* const end = next + found->count;
    if (found->count <= 8) {
        while (next != end && *next < cursor)  // a name is seldom measured more often
            ++next;
    } else {
        next = std::lower_bound(next, end, cursor);
    }
    if (next == end)
        return -1;
    if (m_nSkips < kMaxSkips)
        m_skips[m_nSkips++] = cursor;
    return *next;
}
