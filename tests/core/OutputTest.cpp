#include "read/NumberText.h"
#include "write/OutputText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "TestSupport.h"

namespace {
using telvar_test::ConverterFixture;
using telvar_test::CrLf;

TEST(FixedNumber, FormatsLikePrintfWithThreeDecimals)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        {1000.0, "1000.000"},
        {1010.5, "1010.500"},
        {49.875, "49.875"},
        {0.0, "0.000"},
        {-0.0, "-0.000"},
        {-12.5, "-12.500"},
        {-0.0004, "-0.000"},
        {0.0005, "0.001"},  // the double is a little above 0.0005
        {2.0005, "2.001"},  // and this one too
        {1.0625, "1.062"},  // exactly halfway: to even, as printf does
        {1.0005, "1.000"},
        {3512345.6785, "3512345.678"},  // a little below the half
        {1e15, "1000000000000000.000"},
        {123456789012.3456, "123456789012.346"},
    };
    for (const auto& c : cases) {
        std::string text;
        AppendFixed3(text, c.value);
        EXPECT_EQ(text, c.text) << c.value;
        char printfText[64];
        std::snprintf(printfText, sizeof printfText, "%.3f", c.value);
#ifndef _WIN32  // the Windows C library rounds some values differently; the core does not use it
        EXPECT_EQ(text, printfText) << c.value;
#endif
    }
    std::string huge;
    AppendFixed3(huge, 1e300);
    EXPECT_EQ(huge.size(), 301u + 4u);
}

// The integer path against std::to_chars: where the path ends (2^53, the shifts of 63 and 64
// bits, the subnormals), ties of sixteenths at every size, the neighbours of each value,
// and random doubles of every exponent and of a survey's range.
TEST(FixedNumber, IntegerPathMatchesTheFullConversion)
{
    std::vector<double> values = {0.0,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  std::ldexp(1.0, -64),
                                  std::ldexp(1.0, -63),
                                  std::ldexp(1.0, -11),  // 0.00048828125: below the half
                                  std::ldexp(1.0, -10),  // 0.0009765625: above it
                                  0.0005,
                                  0.9995,
                                  9.9995,
                                  999.9995,
                                  3512345.6785,
                                  std::ldexp(1.0, 52),
                                  std::ldexp(1.0, 53) - 1,
                                  std::ldexp(1.0, 53),
                                  std::ldexp(1.0, 53) + 2,
                                  1e300,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // Exact halves: an odd number of sixteenths, up to the largest such double.
    for (const double k : {1.0, 3.0, 15.0, 17.0, 1001.0, 56197525945.0, std::ldexp(1.0, 53) - 1})
        values.push_back(k / 16);
    for (int shift = 0; shift <= 70; ++shift)
        values.push_back(std::ldexp(std::ldexp(1.0, 53) - 1, -shift));
    std::mt19937_64 random(34);
    for (int i = 0; i < 50000; ++i) {
        const uint64_t bits = random();
        double anyDouble;
        std::memcpy(&anyDouble, &bits, sizeof anyDouble);
        values.push_back(anyDouble);
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 80)));
        values.push_back(static_cast<double>(random() % 4000000000000) / 1000);
    }
    const size_t count = values.size();
    for (size_t i = 0; i < count; ++i) {
        values.push_back(std::nextafter(values[i], 0.0));
        values.push_back(std::nextafter(values[i], std::numeric_limits<double>::infinity()));
    }
    size_t differ = 0;
    for (const double v : values) {
        for (const double signed_ : {v, -v}) {
            std::string fast, full;
            AppendFixed3(fast, signed_);
            AppendFixed3InFull(full, signed_);
            if (fast != full && ++differ <= 10)
                ADD_FAILURE() << fast << " against " << full;
        }
    }
    EXPECT_EQ(differ, 0u);
}

TEST(NumberWriters, IntegersAndFixedDecimalsAsPrintfWritesThem)
{
    for (const long long value : {0LL, 7LL, -7LL, 10LL, 99LL, 100LL, 999LL, 1000LL, -1000LL, 1234567890123LL,
                                  std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()}) {
        for (const int width : {0, 3, 6}) {
            std::string text;
            AppendInteger(text, value, width);
            char printfText[32];
            std::snprintf(printfText, sizeof printfText, "%*lld", width, value);
            EXPECT_EQ(text, printfText) << value << " in " << width;
        }
    }
    const struct
    {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {114.123456789, 9, "114.123456789"},
        {-0.0000000004, 9, "0.000000000"},  // rounds to zero: no sign
        {-30.5, 9, "-30.500000000"},
        {2.5, 0, "3"},
        {0.0, 3, "0.000"},
    };
    for (const auto& c : cases) {
        std::string text;
        AppendFixed(text, c.value, c.decimals);
        EXPECT_EQ(text, c.text) << c.value;
    }
}

TEST(OutputLine, PutsTheFieldsInTheChosenOrder)
{
    CRecord withAll;
    withAll.m_strName = "P";
    withAll.m_strCode = "K";
    withAll.m_x = 1;
    withAll.m_y = 2;
    withAll.m_z = 3;
    CRecord noCode = withAll;
    noCode.m_strCode.clear();
    CRecord noCoords;
    noCoords.m_strName = "P";
    noCoords.m_strCode = "K";
    const struct
    {
        const CRecord& record;
        int order;
        const char* line;
    } cases[] = {
        {withAll, 0, "P,K,1.000,2.000,3.000\r\n"},
        {withAll, 1, "P,1.000,2.000,3.000,K\r\n"},
        {withAll, 2, "P,K,2.000,1.000,3.000\r\n"},
        {withAll, 3, "P,2.000,1.000,3.000,K\r\n"},
        {withAll, 7, "P,2.000,1.000,3.000,K\r\n"},
        {withAll, -1, "P,2.000,1.000,3.000,K\r\n"},
        {noCode, 0, "P,,1.000,2.000,3.000\r\n"},
        {noCode, 1, "P,1.000,2.000,3.000,\r\n"},
        {noCode, 2, "P,,2.000,1.000,3.000\r\n"},
        {noCode, 3, "P,2.000,1.000,3.000,\r\n"},
        {noCoords, 0, "P,K,,,\r\n"},
        {noCoords, 1, "P,,,,K\r\n"},
        {noCoords, 2, "P,K,,,\r\n"},
        {noCoords, 3, "P,,,,K\r\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        AppendOutputLine(line, c.record, c.order);
        EXPECT_EQ(line, c.line) << "order " << c.order;
    }
}

using OutputFile = ConverterFixture;

TEST_F(OutputFile, WritesEveryPointWithResolvedCoordinates)
{
    LoadJob({"STN A,1.5,CTRL", "BKB B,0,0", "BS B,1.6,", "SS 101,1.6,TREE", "SS 102,1.6,"},
            {"A,1000,2000,50", "B,1100,2050,51", "101,1010.5,2001.25,49.875"});
    EXPECT_EQ(Convert(), CrLf({"A,CTRL,1000.000,2000.000,50.000", "B,,1100.000,2050.000,51.000",
                               "B,,1100.000,2050.000,51.000", "101,TREE,1010.500,2001.250,49.875", "102,,,,"}));
    EXPECT_EQ(conv.LastWrite().nWritten, 5);
    EXPECT_EQ(conv.LastWrite().WithoutCoords(), 1);
    // The copied coordinates stay with the record.
    EXPECT_EQ(conv.m_records[2].m_x, 1100.0);
}

TEST_F(OutputFile, NamesCodesAndGbkTextAreWrittenAsStored)
{
    const std::string gbkName = "\xBF\xD8\xD6\xC6\xB5\xE3";  // 控制点
    const std::string gbkCode = "\xB7\xBF\xBD\xC7";          // 房角
    LoadJob({"STN " + gbkName + ",1.5," + gbkCode, "SS P 1,1.6,A,B ", "SS LONG,1.6,CODE-LONGER-THAN-NINE"},
            {gbkName + ",1,2,3", "P 1,4,5,6", "LONG,7,8,9"});
    EXPECT_EQ(Convert(), CrLf({gbkName + "," + gbkCode + ",1.000,2.000,3.000", "P 1,A,B ,4.000,5.000,6.000",
                               "LONG,CODE-LONGER-THAN-NINE,7.000,8.000,9.000"}));
}

TEST_F(OutputFile, EmptyNamesAndEmptyTable)
{
    EXPECT_EQ(Convert(), "");  // no records: the file exists and is empty

    // Record 1 (empty name) gets the line ",1,2,3" through a search ahead, which makes A
    // lose its line; record 3 (empty name) gets none and is left out.
    LoadJob({"SS A,1,K", "STN ,1,C", "SS B,1,K", "SS ,1,D"}, {",1,2,3", "A,4,5,6", "B,7,8,9"});
    ASSERT_EQ(SlotsWithCoordinates(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Convert(), CrLf({"A,K,,,", ",C,1.000,2.000,3.000", "B,K,7.000,8.000,9.000"}));
}

// Which coordinates a point without its own gets: those of the nearest point of the same
// name that has coordinates, looking back first and then forward.
TEST_F(OutputFile, PointWithoutCoordinatesTakesTheNearestKnownOnes)
{
    struct Point
    {
        const char* name;
        double x, y, z;  // x below zero: no coordinates
    };
    const struct
    {
        const char* what;
        std::vector<Point> points;
        std::string expected;
    } cases[] = {
        {"station later sighted again",
         {{"A", 1, 2, 3}, {"A", -1, -1, -1}},
         CrLf({"A,1.000,2.000,3.000,K", "A,1.000,2.000,3.000,K"})},
        {"first two of three lack coordinates: both take the third's",
         {{"Q", -1, -1, -1}, {"Q", -1, -1, -1}, {"X", 0, 0, 0}, {"Q", 1, 2, 3}},
         CrLf({"Q,1.000,2.000,3.000,K", "Q,1.000,2.000,3.000,K", "X,0.000,0.000,0.000,K", "Q,1.000,2.000,3.000,K"})},
        {"back before forward, nearest first",
         {{"Q", 1, 1, 1}, {"Q", 2, 2, 2}, {"X", 0, 0, 0}, {"Q", -1, -1, -1}, {"Q", 9, 9, 9}},
         CrLf({"Q,1.000,1.000,1.000,K", "Q,2.000,2.000,2.000,K", "X,0.000,0.000,0.000,K", "Q,2.000,2.000,2.000,K",
               "Q,9.000,9.000,9.000,K"})},
        {"slot 0 takes the first later one",
         {{"R", -1, -1, -1}, {"S", 5, 5, 5}, {"R", 1, 2, 3}, {"R", 4, 5, 6}},
         CrLf({"R,1.000,2.000,3.000,K", "S,5.000,5.000,5.000,K", "R,1.000,2.000,3.000,K", "R,4.000,5.000,6.000,K"})},
        {"negative X alone is written empty", {{"N", -12.5, 3, 4}}, CrLf({"N,,,,K"})},
        {"negative X: all three values replaced",
         {{"N", -12.5, 3, 4}, {"M", 0, 0, 0}, {"N", 7, 8, 9}},
         CrLf({"N,7.000,8.000,9.000,K", "M,0.000,0.000,0.000,K", "N,7.000,8.000,9.000,K"})},
        {"zero X is a coordinate; Y and Z may be negative", {{"Z", 0, -5, -6}}, CrLf({"Z,0.000,-5.000,-6.000,K"})},
        {"negative zero X is a coordinate", {{"Z", -0.0, 1, 2}}, CrLf({"Z,-0.000,1.000,2.000,K"})},
        {"names must match exactly",
         {{"a", 1, 1, 1}, {"A", -1, -1, -1}, {"A ", 2, 2, 2}},
         CrLf({"a,1.000,1.000,1.000,K", "A,,,,K", "A ,2.000,2.000,2.000,K"})},
    };
    g_nColumnOrder = 1;
    for (const auto& c : cases) {
        conv.OnContinueConvert();
        for (const Point& p : c.points) {
            CRecord& r = conv.m_records[static_cast<size_t>(conv.m_nRecordCount++)];
            r.m_strName = p.name;
            r.m_strCode = "K";
            r.m_x = p.x;
            r.m_y = p.y;
            r.m_z = p.z;
        }
        EXPECT_EQ(Convert(), c.expected) << c.what;
    }
}

// Tables of many points without coordinates, a few names among them, against the rule
// applied record by record as written: each takes the nearest one of its name that has
// coordinates by then, looking back first, then forward at the records not yet written.
TEST(OutputRecords, ManyWithoutCoordinatesTakeTheNearestOfTheirName)
{
    std::mt19937 random(34);
    for (int round = 0; round < 200; ++round) {
        const size_t count = 1 + random() % 60;
        std::vector<CRecord> records(count);
        for (size_t r = 0; r < count; ++r) {
            records[r].m_strName = std::string(1, static_cast<char>('A' + random() % 4));
            if (random() % 8 == 0)
                records[r].m_strName.clear();
            records[r].m_strCode = "K";
            records[r].m_x = random() % 3 == 0 ? static_cast<double>(r) : -1.0;
            records[r].m_y = static_cast<double>(r);
            records[r].m_z = 0;
        }
        std::vector<CRecord> expected = records;
        for (size_t r = 0; r < count; ++r) {
            if (expected[r].HasCoordinates() || expected[r].m_strName.empty())
                continue;
            bool bFound = false;
            for (size_t k = r; !bFound && k-- > 0;)
                if (expected[k].HasCoordinates() && expected[k].m_strName == expected[r].m_strName) {
                    expected[r].CopyCoordinatesFrom(expected[k]);
                    bFound = true;
                }
            for (size_t k = r + 1; !bFound && k < count; ++k)
                if (expected[k].HasCoordinates() && expected[k].m_strName == expected[r].m_strName) {
                    expected[r].CopyCoordinatesFrom(expected[k]);
                    bFound = true;
                }
        }
        CTextLines lines(0);
        const CombinedOutput output = BuildOutput(records.data(), static_cast<int>(count), lines, nullptr);
        ASSERT_EQ(output.resolved.size(), count);
        for (size_t r = 0; r < count; ++r) {
            ASSERT_EQ(output.resolved[r].m_x, expected[r].m_x) << "round " << round << ", record " << r;
            ASSERT_EQ(output.resolved[r].m_y, expected[r].m_y) << "round " << round << ", record " << r;
        }
    }
}

TEST_F(OutputFile, ReplacesAnExistingFileAndLeavesNoTemporaryFile)
{
    LoadJob({"SS A,1,K"}, {"A,1,2,3"});
    const std::string out = Write("out.txt", "old contents that are longer than the new ones\r\n");
    // Named as a temporary file of another run would be: not ours to touch.
    Write(".telvar-aaaaaaaa.tmp", "another run's temporary file");
    ASSERT_TRUE(conv.WriteOutputFile(out));
    EXPECT_FILE_BYTES(out, "A,K,1.000,2.000,3.000\r\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{".telvar-aaaaaaaa.tmp", "job.raw", "job.xyz", "out.txt"}));
    EXPECT_FILE_BYTES(dir.File(".telvar-aaaaaaaa.tmp"), "another run's temporary file");
}

TEST_F(OutputFile, FailedWriteChangesNothing)
{
    LoadJob({"SS A,1,K", "SS A,1,K"}, {"A,1,2,3"});
    ASSERT_FALSE(conv.m_records[1].HasCoordinates());
    const WriteResult noFolder = conv.WriteOutputFile(dir.File("no-such-folder/out.txt"));
    EXPECT_EQ(noFolder.status, WriteResult::kCannotWrite);
    EXPECT_NE(noFolder.reason, "");  // the system's words, for the command line
    // A folder at the name is refused; so is the window's "开始转换", with the bare message.
    std::filesystem::create_directory(dir.File("taken.txt"));
    EXPECT_FALSE(conv.WriteOutputFile(dir.File("taken.txt")));
    BrowseOutput(dir.File("taken.txt"));
    conv.OnStartConvert();
    EXPECT_MESSAGES(platform, "Cannot write the save file!");
    EXPECT_TRUE(platform.shellOpened.empty());
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"job.raw", "job.xyz", "taken.txt"}));
    EXPECT_FALSE(conv.m_records[1].HasCoordinates());  // no copy kept from a failed write
}

// Names and codes go through the encoder when one is set; points are still matched by the
// names as stored, and text that the encoder refuses stops the write with its line.
TEST_F(OutputFile, TextEncoderConvertsWhatIsWritten)
{
    class CUpperEncoder : public ITextEncoder
    {
    public:
        std::string Prefix() const override { return "BOM"; }
        bool Encode(const std::string& text, std::string& out) override
        {
            out = text;
            for (char& c : out)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return text.find('~') == std::string::npos;
        }
        std::string SourceName() const override { return "T"; }
    } encoder;
    conv.SetTextEncoder(&encoder);
    LoadJob({"STN a,1.5,ctrl", "BS a,1.6"}, {"a,1,2,3"});
    EXPECT_EQ(Convert(), "BOM" + CrLf({"A,CTRL,1.000,2.000,3.000", "A,,1.000,2.000,3.000"}));

    const std::string written = *telvar_test::ReadBytes(dir.File("out.txt"));
    BrowseMeasure(Write("more.raw", CrLf({"KRT-500 v3.0", "", "SS b,1.6,k", "SS c,1.6,k~"})));
    const WriteResult result = conv.WriteOutputFile(dir.File("out.txt"));
    EXPECT_EQ(result.Message(), "Text at line 4 is not valid in code page T!");
    EXPECT_FILE_BYTES(dir.File("out.txt"), written);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"job.raw", "job.xyz", "more.raw", "out.txt"}));
}
}  // namespace
