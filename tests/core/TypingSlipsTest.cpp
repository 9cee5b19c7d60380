// Typing slips between the names of points without coordinates and of unused coordinate
// lines: which pairs are one slip apart, and that the search finds exactly those.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/Slips.h"

namespace {
const std::string kKong = "\xBF\xD8";  // 控
const std::string kZhi = "\xD6\xC6";   // 制
const std::string kDian = "\xB5\xE3";  // 点
// Two characters whose bytes overlap: 啊 is B0 A1, 0xA1B0 is another character's pair.
const std::string kA = "\xB0\xA1";

TEST(TypingSlip, PairsOneSlipApartAndNot)
{
    const struct
    {
        std::string a, b;
        bool bSlip;
        const char* what;
    } cases[] = {
        {"1O5", "105", true, "letter O for zero"},
        {"l01", "101", true, "letter l for one"},
        {"150", "105", true, "neighbours swapped"},
        {"105", "501", false, "ends swapped: two replaced"},
        {"1005", "105", true, "one added"},
        {"15", "105", true, "one left out"},
        {"10", "105", true, "a prefix one shorter"},
        {"1", "105", false, "a prefix two shorter"},
        {"105", "105", false, "the same name"},
        {"106", "105", true, "last replaced"},
        {"A105", "105", true, "one added in front"},
        {"1O6", "105", false, "two replaced"},
        {"", "1", true, "one character from nothing"},
        {"", "", false, "both empty"},
        {"K" + kKong + kZhi, "K" + kZhi + kKong, true, "GBK neighbours swapped"},
        {kKong + kZhi + kDian, kKong + kDian, true, "a GBK character left out, as one"},
        {kKong + kZhi, kKong + kDian, true, "a GBK character replaced"},
        {kKong + kZhi, kKong + "\xD6", true, "a lone lead byte for a whole character: one replaced"},
        {kKong + kZhi, kZhi + "\xD6", false, "two replaced, though one byte was left out"},
        {kKong + kZhi, kKong + "12", false, "two ASCII for one GBK"},
        {kA + kA, "\xB0" + kA + "\xA1", false, "bytes that line up only out of step"},
        {kKong + "1", kKong + "2", true, "ASCII beside GBK replaced"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsOneSlipApart(c.a, c.b, 936), c.bSlip) << c.what;
        EXPECT_EQ(IsOneSlipApart(c.b, c.a, 936), c.bSlip) << c.what << " (the other way round)";
    }
    // Without a two-byte code page every byte is a character.
    EXPECT_TRUE(IsOneSlipApart(kKong + kZhi, kKong + "\xD6", 1252));
}

// The indexed search finds every pair the exact test finds among many lines, and no other.
TEST(TypingSlip, SearchFindsExactlyThePairsOneSlipApart)
{
    const std::vector<std::pair<std::string, long>> points = {
        {"105", 26}, {"101", 30}, {kKong + kZhi + kDian, 31}, {"", 32}, {std::string(100, 'x'), 33}};
    std::vector<std::string> unused = {
        "1O5", "102", "10", "1", "501", kKong + kDian, kKong + kZhi + kDian + "1", "1051", "x", std::string(99, 'x'),
        "",    "105"};
    for (int i = 0; i < 2000; ++i)
        unused.push_back("Q" + std::to_string(i));
    CSlipSearch search(points, 936);
    for (size_t i = 0; i < unused.size(); ++i)
        search.Look(unused[i], static_cast<long>(i) + 2);
    std::vector<std::string> expected, found;
    for (size_t i = 0; i < unused.size(); ++i)
        for (const auto& [name, line] : points)
            if (!name.empty() && name.size() <= 64 && IsOneSlipApart(unused[i], name, 936))
                expected.push_back(unused[i] + "@" + std::to_string(i + 2) + " for " + name + "@" +
                                   std::to_string(line));
    for (const Slip& slip : search.Slips())
        found.push_back(slip.unusedName + "@" + std::to_string(slip.coordinateLine) + " for " + slip.pointName + "@" +
                        std::to_string(slip.measurementLine));
    EXPECT_EQ(found, expected);
    EXPECT_EQ(found.front(), "1O5@2 for 105@26");
    EXPECT_GE(found.size(), 8u);
}
}  // namespace
