#include "MeasurementReader.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {
using telvar_test::ConverterFixture;
using telvar_test::CrLf;

struct LineCase
{
    std::string line;
    bool bRecord;
    std::string name;
    std::string code;
};

// The record lines of a download, with the odd spellings that reach users.
TEST(MeasurementLine, GivesNameAndCode)
{
    const LineCase cases[] = {
        {"STN A1,1.500,CTRL", true, "A1", "CTRL"},
        {"ABC 1000.000,2000.000,50.000", false, "", ""},
        {"BKB B1,0.0000,0.0000", true, "B1", ""},
        {"BS B1,1.600,", true, "B1", ""},
        {"", false, "", ""},
        {"SS 101,1.600,TREE", true, "101", "TREE"},
        {"SS 102,1.600,", true, "102", ""},
        {"SS 103,1.600", true, "103", "1.600"},
        {"FS C1,1.600,X", true, "C1", ""},
        {"STN A1", true, "", "A1"},
        {"SS   104,1.6,P", true, "104", "P"},
        {"SS", false, "", ""},
        {"SS ", true, "", ""},
        {"ss 105,1.6,P", false, "", ""},
        {"BS B1", true, "", ""},
        {"SS ,1.6,P", true, "", "P"},
        {" SS 106,1.6,P", false, "", ""},
        {"SS\t107,1.6,P", false, "", ""},
        {"    ", false, "", ""},
        {"SS 108 ,1.6,CODE WITH SPACE ", true, "108 ", "CODE WITH SPACE "},
        {"SS 109,1.6,A,B,C", true, "109", "A,B,C"},
        {"STN 110,1.6,A-VERY-LONG-POINT-CODE", true, "110", "A-VERY-LONG-POINT-CODE"},
        {"SS 111,,K", true, "111", "K"},
        // GBK: 控制点 as name, 房角 as code.
        {"STN \xBF\xD8\xD6\xC6\xB5\xE3,1.5,\xB7\xBF\xBD\xC7", true, "\xBF\xD8\xD6\xC6\xB5\xE3", "\xB7\xBF\xBD\xC7"},
    };
    for (const LineCase& c : cases) {
        std::string_view name = "unset";
        std::string_view code = "unset";
        const bool bRecord = ParseMeasurementLine(c.line, name, code);
        EXPECT_EQ(bRecord, c.bRecord) << "line [" << c.line << "]";
        if (bRecord && c.bRecord) {
            EXPECT_EQ(name, c.name) << "line [" << c.line << "]";
            EXPECT_EQ(code, c.code) << "line [" << c.line << "]";
        }
    }
}

TEST(MeasurementHeader, AcceptsOnlyTheTwoIdentifiersExactly)
{
    EXPECT_TRUE(IsFormatHeader("KRT-500 v3.0"));
    EXPECT_TRUE(IsFormatHeader("KRT-520 v3.0"));
    for (const char* bad : {"KRT-500 v3.0 ", " KRT-500 v3.0", "krt-500 v3.0", "KRT-510 v3.0", "KRT-500 v3.", ""})
        EXPECT_FALSE(IsFormatHeader(bad)) << "[" << bad << "]";
}

using MeasurementLoad = ConverterFixture;

TEST_F(MeasurementLoad, AppendsOneRecordPerStationAndSighting)
{
    BrowseMeasure(Write(
        "a.raw", CrLf({"KRT-520 v3.0", "STN A1,1.500,CTRL", "ABC 1000.000,2000.000,50.000", "BKB B1,0.0000,0.0000",
                       "BS B1,1.600,", "", "SS 101,1.600,TREE", "SS 102,1.600,", "SS 103,1.600", "FS C1,1.600,X"})));
    EXPECT_NO_MESSAGES(platform);
    EXPECT_EQ(conv.m_bMeasureLoaded, 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A1", "B1", "B1", "101", "102", "103", "C1"}));
    const char* codes[] = {"CTRL", "", "", "TREE", "", "1.600", ""};
    const long lines[] = {2, 4, 5, 7, 8, 9, 10};  // the header is line 1, the blank line counts
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(conv.m_records[i].m_strCode, codes[i]) << i;
        EXPECT_EQ(conv.MeasureLine(static_cast<int>(i)), lines[i]) << i;
    }
    EXPECT_TRUE(SlotsWithCoordinates().empty());
}

TEST_F(MeasurementLoad, ReadsLfEndingsAndALastLineWithoutBreak)
{
    BrowseMeasure(Write("a.raw", "KRT-500 v3.0\nSTN A1,1.5,C\nSS 2,1.6,K"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"A1", "2"}));
    EXPECT_EQ(conv.m_records[1].m_strCode, "K");
}

TEST_F(MeasurementLoad, SecondFileIsAppendedAfterTheFirst)
{
    BrowseMeasure(Write("a.raw", CrLf({"KRT-500 v3.0", "STN A,1,C", "SS B,1,K"})));
    BrowseMeasure(Write("b.raw", CrLf({"KRT-520 v3.0", "SS C,1,K"})));
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(conv.m_strMeasureFile, dir.File("b.raw"));
    // Each record keeps the line of its own file.
    EXPECT_EQ(conv.MeasureLine(1), 3);
    EXPECT_EQ(conv.MeasureLine(2), 2);
}

// Refused files change nothing but the stored path, whatever the reason.
TEST_F(MeasurementLoad, RefusedFileChangesNothing)
{
    BrowseMeasure(Write("good.raw", CrLf({"KRT-500 v3.0", "STN A,1,C"})));
    ASSERT_EQ(conv.m_nRecordCount, 1);
    platform.refreshes = 0;
    conv.m_bMeasureLoaded = 0;  // as if the good file had not been accepted

    std::string tooMany = "KRT-500 v3.0\r\n";
    for (int i = 0; i < 1000; ++i)
        tooMany += "SS P" + std::to_string(i) + ",1.6,K\r\n";
    const struct
    {
        std::string path;
        std::string message;
    } cases[] = {
        {Write("space.raw", CrLf({"KRT-500 v3.0 ", "STN B,1,C"})), "File form error!"},
        {Write("empty.raw", ""), "File form error!"},
        {Write("lower.raw", CrLf({"krt-500 v3.0", "STN B,1,C"})), "File form error!"},
        {Write("toomany.raw", tooMany), "Too many points (at most 1000)!"},
        {dir.File("missing.raw"), "Cannot open the file!"},
        {dir.File(""), "Cannot open the file!"},  // a folder: opens on POSIX, then reading fails
    };
    for (const auto& c : cases) {
        platform.messages.clear();
        BrowseMeasure(c.path);
        EXPECT_MESSAGES(platform, c.message);
        EXPECT_EQ(conv.m_strMeasureFile, c.path);
        EXPECT_EQ(Names(), std::vector<std::string>{"A"}) << c.path;
        EXPECT_EQ(conv.m_records[1].m_strName, "") << c.path;
        EXPECT_EQ(conv.m_bMeasureLoaded, 0);
        EXPECT_EQ(platform.refreshes, 0);
    }
}

TEST_F(MeasurementLoad, TableHoldsExactlyOneThousandRecords)
{
    std::string first = "KRT-500 v3.0\r\n";
    for (int i = 0; i < 999; ++i)
        first += "SS P" + std::to_string(i) + ",1.6,K\r\n";
    BrowseMeasure(Write("first.raw", first));
    ASSERT_EQ(conv.m_nRecordCount, 999);

    // Two more would need slot 1000: refused whole, not cut.
    BrowseMeasure(Write("two.raw", CrLf({"KRT-500 v3.0", "SS X,1,K", "SS Y,1,K"})));
    EXPECT_MESSAGES(platform, "Too many points (at most 1000)!");
    EXPECT_EQ(conv.m_nRecordCount, 999);

    platform.messages.clear();
    BrowseMeasure(Write("one.raw", CrLf({"KRT-500 v3.0", "SS X,1,K", "OTHER 1,2"})));
    EXPECT_NO_MESSAGES(platform);
    EXPECT_EQ(conv.m_nRecordCount, 1000);
    EXPECT_EQ(conv.m_records[999].m_strName, "X");
}

TEST_F(MeasurementLoad, AcceptedFileWithoutRecordsSetsTheFlag)
{
    BrowseMeasure(Write("a.raw", CrLf({"KRT-500 v3.0", "ABC 1,2,3"})));
    EXPECT_NO_MESSAGES(platform);
    EXPECT_EQ(conv.m_bMeasureLoaded, 1);
    EXPECT_EQ(conv.m_nRecordCount, 0);
    EXPECT_EQ(platform.refreshes, 1);
}
}  // namespace
