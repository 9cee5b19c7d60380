// The matcher alone: record names in, one line name after the other, the slot each gets.
#include "PointMatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Record.h"

namespace {
// One matcher takes all the lines in turn, so what an earlier line did to the cursor shapes what a
// later line gets.
std::vector<int> MatchSlots(const std::vector<std::string>& records, const std::vector<std::string>& lines)
{
    // Declared before the matcher and so destroyed after it, the table exists for every Match
    // call.
    auto table = std::make_unique<RecordTable>();
    for (size_t i = 0; i < records.size(); ++i)
        (*table)[i].m_strName = records[i];
    // The count marks where the loaded records end. Two records with an empty first line must give
    // -1, although the slots after them were never given a name here.
    CPointMatcher matcher(*table, static_cast<int>(records.size()));
    std::vector<int> slots;
    // Slot 0 is a real match, so a line without a slot is recorded as -1 and the result keeps one
    // entry per line.
    for (const std::string& name : lines)
        slots.push_back(matcher.Match(name, NameHead(name)).value_or(-1));
    return slots;
}

TEST(PointMatcher, FollowsTheRecordsWithCursorAndSearchAhead)
{
    const struct
    {
        const char* what;
        std::vector<std::string> records;
        std::vector<std::string> lines;
        // One entry per line, in line order. With records P1, P2, P3 and lines P3, P1, P2 the
        // expected {2, -1, 1} means P3 takes slot 2, P1 then gets nothing and P2 still takes slot
        // 1.
        std::vector<int> slots;  // -1: the line assigns nothing
    } cases[] = {
        {"repeated name matched twice in order", {"A", "B", "B", "101"}, {"A", "B", "B", "101"}, {0, 1, 2, 3}},
        {"first worked example", {"A", "B", "B", "101", "102"}, {"A", "B", "101", "102"}, {0, 1, 3, 4}},
        {"the cursor stops advancing",
         {"A", "B", "B", "101", "102", "103", "104"},
         {"A", "B", "101", "102", "103", "104"},
         {0, 1, 3, 4, 5, 6}},
        {"another order loses a record", {"P1", "P2", "P3"}, {"P3", "P1", "P2"}, {2, -1, 1}},
        {"lines after the last record assign nothing", {"A", "B"}, {"A", "B", "A", "C"}, {0, 1, -1, -1}},
        {"empty-named record is passed over", {"A", "", "B"}, {"A", "B"}, {0, 2}},
        {"empty line name goes to an empty-named loaded record; the skip then passes A",
         {"A", "B", ""},
         {"", "A"},
         {2, -1}},
        {"empty line name never reaches an unfilled slot", {"A", "B"}, {"", "A", "B"}, {-1, 0, 1}},
        {"a name found nowhere leaves the cursor", {"A", "B", "C"}, {"X", "A", "Y", "B", "C"}, {-1, 0, -1, 1, 2}},
        {"a record found ahead is met again at the cursor", {"A", "B", "A"}, {"A", "A", "A"}, {0, 2, 2}},
        {"search never looks behind the cursor", {"A", "B", "C"}, {"A", "B", "A"}, {0, 1, -1}},
        {"leading space is part of the name", {"A"}, {" A", "A"}, {-1, 0}},
        {"names are case-sensitive", {"a1"}, {"A1"}, {-1}},
        {"GBK names compare as bytes", {"\xBF\xD8\xD6\xC6", "\xB5\xE3"}, {"\xB5\xE3", "\xBF\xD8\xD6\xC6"}, {1, -1}},
        {"long names that agree in their first eight bytes and length",
         {"STATION-0001", "STATION-0002", "STATION-0003"},
         {"STATION-0003", "STATION-0002", "STATION-00022", "STATION-0001"},
         {2, 1, -1, -1}},
        {"a name one byte longer", {"ABCDEFGH", "ABCDEFGHI"}, {"ABCDEFGHI", "ABCDEFGH"}, {1, -1}},
        {"a NUL byte is part of the name", {"A", std::string("A\0", 2)}, {std::string("A\0", 2), "A"}, {1, -1}},
    };
    // Whole vectors are compared, so a missing or extra entry fails as well, and a failing case
    // does not stop the later ones.
    for (const auto& c : cases)
        EXPECT_EQ(MatchSlots(c.records, c.lines), c.slots) << c.what;
}

TEST(PointMatcher, ManySearchesAheadKeepMatching)
{
    // After the first search ahead every line is found from the same cursor: far more
    // searches than the skip list keeps, and each still lands on its record. Short, eight
    // byte and long names, all in one table.
    std::vector<std::string> records = {"A", "B", "B"};
    // The second B has no line of its own, which leaves the cursor on slot 2 and forces the first
    // generated name to be searched for ahead.
    std::vector<std::string> lines = {"A", "B"};
    std::vector<int> expected = {0, 1};
    for (int i = 0; i < 990; ++i) {
        // The longest name, CONTROL-POINT-989, needs 17 characters and the terminator, so 32 bytes
        // hold each style.
        char name[32];
        const char* const styles[] = {"P%d", "%08d", "CONTROL-POINT-%d"};
        std::snprintf(name, sizeof name, styles[i % 3], i);
        records.push_back(name);
        lines.push_back(name);
        // Three records stand before the generated ones: i = 0 gives P0 in slot 3, and i = 989
        // gives slot 992.
        expected.push_back(3 + i);
    }
    EXPECT_EQ(MatchSlots(records, lines), expected);
}

TEST(PointMatcher, FullTableEndsAtTheLastSlot)
{
    std::vector<std::string> records;
    for (int i = 0; i < kMaxRecords; ++i)
        records.push_back("P" + std::to_string(i));
    std::vector<std::string> lines = records;
    // Both added names exist in the table, yet by now each record has been matched in order, so
    // neither line may get a slot.
    lines.push_back("P999");
    lines.push_back("P0");
    std::vector<int> slots = MatchSlots(records, lines);
    EXPECT_EQ(slots[999], 999);
    EXPECT_EQ(slots[1000], -1);
    EXPECT_EQ(slots[1001], -1);
}

}  // namespace
