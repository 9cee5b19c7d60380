// Attaches the lines of a coordinate file to the measured records. The coordinate lines
// are expected in the order of the records; names may repeat and points may be missing.
// A cursor walks the records in step with the lines; when a line names another point the
// matcher searches ahead of the cursor (never behind it) and remembers where it searched.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Converter.h"

class CPointMatcher
{
public:
    // Matches against the loaded records, slots 0 to count - 1; the names must not
    // change while the matcher lives.
    CPointMatcher(const std::array<CRecord, kMaxRecords>& records, int count);

    // The slot that receives the coordinates of the next line, named `name`, if any.
    std::optional<int> Match(std::string_view name);

private:
    static constexpr int kMaxSkips = 200;

    const std::array<CRecord, kMaxRecords>& m_records;
    int m_nCount;
    int m_nCursor = 0;
    // Cursor positions at which a search ahead started, in order. Only the first entry can
    // ever move the cursor again (the cursor never goes back), so entries past the capacity
    // are not needed and are not kept.
    std::array<int, kMaxSkips> m_skips{};
    int m_nSkips = 0;
    // Search ahead by name without a walk over the table: an open-addressing table, at most
    // half full, from a name's hash to the run of that name's slots (ascending) in
    // m_slotsByName. Kept small, as a coordinate file of a million lines looks up a million
    // names; names are compared only when their hashes are equal.
    struct NameEntry
    {
        uint64_t hash = 0;
        uint32_t first = 0;  // start of the name's slots in m_slotsByName
        uint32_t count = 0;  // 0: the entry is free
    };
    static uint64_t HashName(std::string_view name);
    const NameEntry* FindName(std::string_view name, uint64_t hash) const;

    std::vector<NameEntry> m_names;
    size_t m_nMask = 0;
    std::vector<int> m_slotsByName;
    std::vector<uint64_t> m_hashes;  // of each loaded record's name
};
