// Likely typing slips: a point written without coordinates and a coordinate line that no
// point took, whose names are one slip of the hand apart (one character replaced, added or
// left out, or two neighbouring characters swapped), such as "1O5" typed for "105".
//
// The points are few (at most a job's table), the unused lines may be millions: each point
// name is indexed by the names it gives with one character deleted, and each unused name
// looks up its own such names, so that one line costs time in its own length only. Every
// pair found that way is checked exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// True when `a` and `b` differ by exactly one slip. Characters are those of the code page:
// a two-byte character is replaced, added, left out or swapped as one.
bool IsOneSlipApart(std::string_view a, std::string_view b, unsigned codePage);

struct Slip
{
    std::string unusedName;  // as in the coordinate file
    long coordinateLine = 0;
    std::string pointName;  // the point without coordinates
    long measurementLine = 0;
};

class CSlipSearch
{
public:
    // A name longer than this many characters is no name typed in the field; it is not
    // searched, which keeps the index small.
    static constexpr size_t kMaxCharacters = 64;

    // The points without coordinates: each name and its measurement line.
    CSlipSearch(const std::vector<std::pair<std::string, long>>& points, unsigned codePage);

    // An unused coordinate line, in file order.
    void Look(std::string_view name, long line);

    // The slips found, in the order of the coordinate lines, then of the measurement lines.
    const std::vector<Slip>& Slips() const { return m_slips; }

private:
    // Each character's first byte, and the end, into m_starts; false for a name that is
    // empty or too long to search.
    bool Characters(std::string_view name);
    // The hashes of `name` (split by Characters) whole and with each one character
    // deleted, into m_keys.
    void Keys(std::string_view name);

    unsigned m_nCodePage;
    std::vector<std::pair<std::string, long>> m_points;
    std::vector<std::pair<uint64_t, int>> m_index;  // key and point, sorted by key
    // Kept from line to line, so that a million lines allocate nothing.
    std::vector<size_t> m_starts;
    std::vector<uint64_t> m_prefix, m_power, m_keys;
    std::vector<int> m_candidates;
    std::vector<Slip> m_slips;
};
