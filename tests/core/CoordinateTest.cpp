#include "read/CoordinateReader.h"
#include "read/LineReader.h"
#include "read/NumberText.h"
#include "PointMatcher.h"
#include "simd/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <random>
#include <utility>

#include "TestSupport.h"
#include "TwinCheck.h"

namespace {
using telvar_test::ConverterFixture;
using telvar_test::CrLf;

// The unused coordinate lines of the last load, as listed for the report.
std::vector<std::pair<std::string, long>> Unused(const CConverter& conv)
{
    std::vector<std::pair<std::string, long>> unused;
    const LoadResult listed =
        conv.UnusedCoordinates().ForEach([&](std::string_view name, long line) { unused.emplace_back(name, line); });
    EXPECT_TRUE(listed.Ok()) << listed.reason;
    return unused;
}

TEST(PointLine, AcceptsTheFieldsWithWhiteSpaceAndExtraFields)
{
    const struct
    {
        const char* line;
        PointLineKind kind;
        const char* name;
        double x, y, z;
    } cases[] = {
        {"A1,1000.000,2000.000,50.000", PointLineKind::kPoint, "A1", 1000, 2000, 50},
        {"A1,1,2,3 ", PointLineKind::kPoint, "A1", 1, 2, 3},
        {"A1, 1 ,\t2 , 3\t", PointLineKind::kPoint, "A1", 1, 2, 3},
        {"A1,1,2,3,extra field,more", PointLineKind::kPoint, "A1", 1, 2, 3},
        {"A1,1,2,3 ,", PointLineKind::kPoint, "A1", 1, 2, 3},
        {" A1 ,1,2,3", PointLineKind::kPoint, " A1 ", 1, 2, 3},
        {",1,2,3", PointLineKind::kPoint, "", 1, 2, 3},
        {"A1,-12.5,-3,4", PointLineKind::kPoint, "A1", -12.5, -3, 4},
        {"A1,1,2,3\r", PointLineKind::kPoint, "A1", 1, 2, 3},
        {"", PointLineKind::kBlank, "", 0, 0, 0},
        {" \t\r\v\f", PointLineKind::kBlank, "", 0, 0, 0},
        {"A1", PointLineKind::kMalformed, "", 0, 0, 0},
        {"A1,1,2", PointLineKind::kMalformed, "", 0, 0, 0},
        {"A1,1,2,", PointLineKind::kMalformed, "", 0, 0, 0},
        {"A1,1,,3", PointLineKind::kMalformed, "", 0, 0, 0},
        {"A1,1,2,3x", PointLineKind::kMalformed, "", 0, 0, 0},
        {"A1,1,2,3 x", PointLineKind::kMalformed, "", 0, 0, 0},
        {"A1,1;2;3", PointLineKind::kMalformed, "", 0, 0, 0},
        {"A1,1.5.5,2,3", PointLineKind::kMalformed, "", 0, 0, 0},
        {"A1,1,2,inf", PointLineKind::kMalformed, "", 0, 0, 0},
        {"A1,1,2,1e999", PointLineKind::kMalformed, "", 0, 0, 0},
        {"A1,0x10,2,3", PointLineKind::kMalformed, "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        PointLine point;
        EXPECT_EQ(ParsePointLine(c.line, point), c.kind) << c.line;
        if (c.kind == PointLineKind::kPoint) {
            EXPECT_EQ(point.name, c.name) << c.line;
            EXPECT_EQ(point.x.Value(), c.x) << c.line;
            EXPECT_EQ(point.y.Value(), c.y) << c.line;
            EXPECT_EQ(point.z.Value(), c.z) << c.line;
        }
    }
}

// Every build, the shipped 32-bit one included, must compute doubles without excess
// precision (SSE2, not x87): only then do all builds read and round numbers alike.
TEST(PointLine, BuildComputesDoublesWithoutExcessPrecision)
{
    EXPECT_EQ(FLT_EVAL_METHOD, 0) << "build with -msse2 -mfpmath=sse";
}

// The reader must give for each file what ParsePointLine gives for each of its lines, read
// whole: the same points, names, values bit for bit, line numbers and end, whatever the
// buffer (lines in pieces, lines across refills) and whichever kernel marks the bytes.
void ExpectReadsAsTheFullReader(const std::string& path, const std::string& bytes, const std::string& what)
{
    telvar_test::WriteBytes(path, bytes);
    const std::string want = telvar_test::LineByLineTrace(bytes);
    for (const size_t bufferSize : {CLineReader::kBufferSize, size_t{16}, size_t{41}, size_t{100}})
        ASSERT_EQ(telvar_test::ReaderTraceOfFile(path, bufferSize), want) << what << ", buffer " << bufferSize;
}

// Lines of every shape the rules accept, and lines that come near them, each between other
// lines: the reader of marks takes the first kind, the full reader decides the rest.
TEST(PointLine, EveryShapeReadsAsTheFullReader)
{
    const struct
    {
        std::string text;  // a line with its line break, and what follows it
        bool bPoint;       // whether it is a point line
    } cases[] = {
        {"A1,1000.000,2000.000,50.000\r\nB,1,2,3\r\n", true},
        {"A1,1,2,3\nB", true},
        {"A1,-1.5,-.5,7.\r\n", true},
        {",1,2,3\n", true},
        {"STATION-0001,3863609.832,418597.754,188.389\n", true},
        {"ABCDEFGH,1,2,3\n", true},
        {std::string("A\0B,1,2,3\n", 10), true},
        {"A\rB,1,2,3\n", true},
        {"P,123456789012345,1,2\n", true},
        {"P,1234567.12345678,1,2\n", true},
        // White space, signs, integers, more fields, long numbers, and lines refused.
        {"A1,1,2,3", true},
        {"A1,1,2,3\r", true},
        {"A1,1,2,3\r\r\n", true},
        {"A1, 1,2,3\n", true},
        {"A1,1 ,2,3\n", true},
        {"A1,1,2,3 \n", true},
        {"A1,1,2,3\t\r\n", true},
        {"A1,1e3,2,3\n", true},
        {"A1,1,2,3E1\n", true},
        {"A1,+1,2,3\n", true},
        {"A1,1,2,3,K\n", true},
        {"P,1234567890123456,1,2\n", true},
        {"P,1,2,0.0000000000000001\n", true},
        {"A\nB,1,2,3\n", false},
        {"ABCDEFGHIJ\nB,1,2,3\n", false},
        {"A1,1,2\n3,4,5\n", false},
        {"A1,1,2,\n", false},
        {"A1,1..2,3,4\n", false},
        {"A1,-,2,3\n", false},
        {"A1,.,2,3\n", false},
        {"A1,1,2,3x\n", false},
        {"A1\n", false},
        {"", true},
        {"P1, 3512345.678, 512345.678, 45.123\r\n", true},
        {"P1 ,\t3512345.678 ,512345.678\t, 45.123 \r\n", true},
        {"P1,3512345.678,512345.678,45.123,TREE\r\n", true},
        {"P1,3512345.678,512345.678,45.123, TREE ,x\n", true},
        {"P1,3512345,512345,45\n", true},
        {"P1,+3512345.678,-512345.678,+.5\n", true},
        {"P1,3512345.1234567890,512345.12345678901,45.123456789012345\n", true},
        {"P1," + std::string(40, '1') + ".5,2,3\n", true},  // a field longer than a block
        {"P1, 1, 2, 3" + std::string(60, ' ') + "\n", true},
        {"P1,1,2,3" + std::string(60, ' ') + ",x\n", true},
        {"P1,1e3,2,3\n", true},
        {"P1,1,2,3,\n", true},
        {"P1,1,2,3\r\r\n", true},
        {"A1,+-1,2,3\n", false},
        {"A1,1-,2,3\n", false},
        {"A1,1 2,3,4\n", false},
        {"A1,1,2,3 4\n", false},
        {"A1,1,,2,3\n", false},
        {"A1, ,2,3\n", false},
        {"A1,1.2.3,2,3\n", false},
        {"A1,+,2,3\n", false},
        {"A1,-.,2,3\n", false},
        {"A1,1,2,3\x01\n", false},
        {" \t\n", true},  // blank: passed over
        {"\r\n", true},
    };
    telvar_test::ScratchDir dir;
    const std::string path = dir.File("c.xyz");
    for (const auto& c : cases) {
        const std::string_view line = std::string_view(c.text).substr(0, c.text.find('\n'));
        PointLine point;
        EXPECT_EQ(ParsePointLine(line.substr(0, line.size() - (!line.empty() && line.back() == '\r')), point) !=
                      PointLineKind::kMalformed,
                  c.bPoint)
            << c.text;
        for (const std::string& before : {std::string("\r\n"), std::string("\r\nA,1,2,3\r\n"), std::string(",1,2,3\n")})
            ExpectReadsAsTheFullReader(path, "KRT-500 v3.0" + before + c.text + "\nB,4,5,6\n", c.text);
    }
}

// Each way a number field is taken or refused, in X, Y and Z, moved across a block's end a
// byte at a time: the marks carry a run, its points and its field from one block into the
// next.
TEST(PointLine, FieldsAcrossABlockEndReadAsTheFullReader)
{
    const char* const shapes[] = {"1.5", "+.5", "-7.", " 12345.678 ", "1.2.3", "1..5", "+.", ".", "-",
                                  "1 2",  "",    " ",   "1+",          "+-1",   "5x",   "1.5e1"};
    telvar_test::ScratchDir dir;
    const std::string path = dir.File("c.xyz");
    for (const char* shape : shapes)
        for (int field = 0; field < 3; ++field)
            for (size_t pad = 0; pad < kBlockBytes; ++pad) {
                std::string numbers[3] = {"1", "2", "3"};
                numbers[field] = shape;
                const std::string text =
                    "P" + std::string(pad, 'x') + "," + numbers[0] + "," + numbers[1] + "," + numbers[2] + "\n";
                ExpectReadsAsTheFullReader(path, "KRT-500 v3.0\n" + text + "B,4,5,6\n", text);
            }
}

// Random lines made of the pieces that decide a line: signs, points, 15 to 17 digits,
// exponents, fields of 16 and more bytes, odd bytes, three to five fields, white space
// around them, CR before the LF or elsewhere, blank lines and runs of them, in files whose
// lines fall across blocks and refills everywhere. A malformed line ends a file's reading.
TEST(PointLine, RandomLinesReadAsTheFullReader)
{
    std::mt19937 random(5);
    const auto pick = [&random](std::initializer_list<const char*> choices) {
        return std::string(choices.begin()[random() % choices.size()]);
    };
    const auto digits = [&random](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text += static_cast<char>('0' + random() % 10);
        return text;
    };
    const auto blanks = [&] { return random() % 4 == 0 ? pick({" ", "\t", "  ", " \v\f"}) : std::string(); };
    const auto number = [&] {
        std::string text = pick({"", "", "", "-", "-", "+", "--"});
        const size_t n = random() % 18;
        const size_t point = random() % (n + 3);
        text += digits(std::min(point, n));
        if (point <= n)
            text += pick({".", ".", ".", "..", "e", "e-"});
        text += digits(n - std::min(point, n));
        if (random() % 40 == 0)
            text.insert(random() % (text.size() + 1), pick({" ", "x", "\r", ",", "E5", "/", ":"}));
        return blanks() + text + blanks();
    };
    const auto line = [&] {
        if (random() % 12 == 0)
            return pick({"", " ", "\t\t", "\r", "   \v"});
        std::string text =
            digits(random() % 3) + pick({"", "P", "Q", "STATION-", "\r", " ", "\xBF\xD8"}) + digits(random() % 12);
        const int nFields = random() % 10 == 0 ? 2 + static_cast<int>(random() % 4) : 3;
        for (int f = 0; f < nFields; ++f)
            text += "," + number();
        return text + pick({"", "", "", "\r", ",TREE", ", K\r"});
    };
    telvar_test::ScratchDir dir;
    const std::string path = dir.File("c.xyz");
    for (int file = 0; file < 150; ++file) {
        std::string bytes = "KRT-520 v3.0\r\n";
        // Mostly point lines, so that a malformed one comes late and many are read.
        for (int n = 0; n < 300; ++n) {
            std::string text = line();
            PointLine point;
            if (n < 299 && ParsePointLine(text.substr(0, text.size() - (!text.empty() && text.back() == '\r')),
                                          point) == PointLineKind::kMalformed)
                continue;
            bytes += text + (random() % 8 == 0 ? "\n" : "\r\n");
        }
        if (file % 3 == 0)
            bytes.pop_back();  // no last line break, or a CR left alone
        ExpectReadsAsTheFullReader(path, bytes, "file " + std::to_string(file));
    }
}

using CoordinateLoad = ConverterFixture;

TEST_F(CoordinateLoad, AttachesCoordinatesToTheMatchedRecords)
{
    LoadJob({"STN A,1.5,CTRL", "BKB B,0,0", "BS B,1.6,", "SS 101,1.6,TREE", "SS 102,1.6,"},
            {"A,1000.000,2000.000,50.000", "B,1100,2050,51", "101,1010.5,2001.25,49.875"});
    EXPECT_EQ(conv.m_bCoordLoaded, 1);
    EXPECT_EQ(SlotsWithCoordinates(), (std::vector<int>{0, 1, 3}));
    const CRecord& r = conv.m_records[3];
    EXPECT_EQ(r.m_x, 1010.5);
    EXPECT_EQ(r.m_y, 2001.25);
    EXPECT_EQ(r.m_z, 49.875);
    EXPECT_FALSE(conv.m_records[5].HasCoordinates());
}

TEST_F(CoordinateLoad, SignOfXDecidesWhetherARecordHasCoordinates)
{
    LoadJob({"SS N,1,K", "SS Z,1,K", "SS M,1,K"}, {"N,-12.5,3,4", "Z,0.0,3,4", "M,-0.000,3,4"});
    EXPECT_EQ(SlotsWithCoordinates(), (std::vector<int>{1, 2}));
}

TEST_F(CoordinateLoad, HeaderAloneIsAnAcceptedFile)
{
    BrowseMeasure(Write("a.raw", CrLf({"KRT-500 v3.0", "SS A,1,K"})));
    for (const char* bytes : {"KRT-500 v3.0", "KRT-520 v3.0\r\n", "KRT-500 v3.0\n\n   \r\n"}) {
        platform.refreshes = 0;
        conv.m_bCoordLoaded = 0;
        BrowseCoord(Write("h.xyz", bytes));
        EXPECT_NO_MESSAGES(platform);
        EXPECT_EQ(conv.m_bCoordLoaded, 1) << bytes;
        EXPECT_EQ(platform.refreshes, 1) << bytes;
        EXPECT_TRUE(SlotsWithCoordinates().empty());
    }
}

// Files that a text editor or another program touched still give every point its
// coordinates, instead of the next point losing them.
TEST_F(CoordinateLoad, ToleratesLayoutThatDoesNotChangeTheData)
{
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"trailing space after Z", "KRT-500 v3.0\r\nA,1,2,3 \r\nB,4,5,6\r\nC,7,8,9\r\n"},
        {"blank line between points", "KRT-500 v3.0\r\nA,1,2,3\r\n\r\nB,4,5,6\r\n  \r\nC,7,8,9\r\n"},
        {"a fourth field", "KRT-500 v3.0\r\nA,1,2,3,K\r\nB,4,5,6,K\r\nC,7,8,9\r\n"},
        {"no line break after the header", "KRT-500 v3.0A,1,2,3\nB,4,5,6\nC,7,8,9"},
        {"ends with an empty line", "KRT-500 v3.0\r\nA,1,2,3\r\nB,4,5,6\r\nC,7,8,9\r\n\r\n"},
        {"text after Ctrl-Z", std::string("KRT-500 v3.0\r\nA,1,2,3\r\nB,4,5,6\r\nC,7,8,9\r\n\x1A"
                                          "garbage")},
    };
    for (const auto& c : cases) {
        conv.OnContinueConvert();
        platform.messages.clear();
        LoadJob({"SS A,1,K", "SS B,1,K", "SS C,1,K"}, {});
        BrowseCoord(Write("t.xyz", c.bytes));
        EXPECT_NO_MESSAGES(platform);
        EXPECT_EQ(SlotsWithCoordinates(), (std::vector<int>{0, 1, 2})) << c.what;
        EXPECT_EQ(conv.m_records[1].m_x, 4.0) << c.what;
        EXPECT_EQ(conv.m_records[2].m_z, 9.0) << c.what;
    }
}

// A refused coordinate file assigns nothing, keeps the flag, and keeps the path.
// Blank lines of the forms a file may hold: the `i`th one, and `count` one after the other.
std::string BlankLine(long i)
{
    const std::string forms[] = {"\r\n", " \t \r\n", "\n", std::string(70, ' ') + "\n", "\v\f\r\r\n"};
    return forms[i % 5];
}

std::string ManyBlankLines(long count)
{
    std::string text;
    for (long i = 0; i < count; ++i)
        text += BlankLine(i);
    return text;
}

TEST_F(CoordinateLoad, RefusedFileChangesNothing)
{
    LoadJob({"SS A,1,K", "SS B,1,K"}, {"A,1,2,3"});
    platform.refreshes = 0;
    conv.m_bCoordLoaded = 0;
    const struct
    {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"KRT-500 v3.1\r\nB,4,5,6\r\n", "File form error!"},
        {"KRT-500", "File form error!"},
        {"", "File form error!"},
        {"\r\nKRT-500 v3.0\r\nB,4,5,6\r\n", "File form error!"},
        {"KRT-500 v3.0\r\nB,4,5,6\r\nA,7,8\r\n", "File form error at line 3!"},
        {"KRT-500 v3.0\r\nB,4,5,6\r\n\r\nA 7 8 9\r\n", "File form error at line 4!"},
        {"KRT-500 v3.0junk\r\nB,4,5,6\r\n", "File form error at line 1!"},
        {"KRT-500 v3.0\r\nB,4,5,6\r\nA,1,2,3,\r\nA,1,2,nan\r\n", "File form error at line 4!"},
        {"KRT-500 v3.0\r\nB,4,5,6\r\n" + ManyBlankLines(5000) + "A 7 8 9\r\n", "File form error at line 5003!"},
    };
    for (const auto& c : cases) {
        platform.messages.clear();
        const std::string path = Write("bad.xyz", c.bytes);
        BrowseCoord(path);
        EXPECT_MESSAGES(platform, c.message);
        EXPECT_EQ(conv.m_strCoordFile, path);
        EXPECT_EQ(SlotsWithCoordinates(), std::vector<int>{0}) << c.bytes;
        EXPECT_EQ(conv.m_records[0].m_x, 1.0) << c.bytes;
        EXPECT_EQ(conv.m_bCoordLoaded, 0);
        EXPECT_EQ(platform.refreshes, 0);
    }
    platform.messages.clear();
    BrowseCoord(dir.File("missing.xyz"));
    EXPECT_MESSAGES(platform, "Cannot open the file!");
    EXPECT_EQ(conv.m_strCoordFile, dir.File("missing.xyz"));
}

// Lines longer than the read buffer are read in pieces and give what short ones give:
// white space only is blank, white space around the numbers and fields after Z are
// accepted, and anything else is refused with the line's number.
TEST_F(CoordinateLoad, LongLinesReadAsShortOnes)
{
    const std::string spaces(200000, ' ');
    const std::string header = "KRT-500 v3.0\r\n";
    const struct
    {
        const char* what;
        std::string bytes;
        std::string message;  // empty: accepted, and A has (1, 2, 3); "A,X,Y,Z": those
    } cases[] = {
        {"a white-space line", header + spaces + "\t\r\nA,1,2,3\r\n", ""},
        {"white space around the numbers", header + "A," + spaces + "1," + spaces + "2 ,3" + spaces + "\r\n", ""},
        {"a long field after Z", header + "A,1,2,3," + std::string(200000, 'z') + "\r\n", ""},
        {"a long name that matches nothing", header + std::string(100000, 'Q') + ",1,2,3\r\nA,1,2,3\r\n", ""},
        {"no comma", header + "A,1,2,3\r\n" + std::string(200000, 'N') + "\r\n", "File form error at line 3!"},
        {"a byte no number holds", header + "A,1,2,3" + spaces + "x" + spaces + "\r\n", "File form error at line 2!"},
        {"a number too large", header + "A,1,2," + std::string(200000, '7') + "\r\n", "File form error at line 2!"},
        {"long numbers",
         header + "A,1" + std::string(200000, '0') + "e-200000 , 0." + std::string(100000, '0') + "2e100001,3." +
             std::string(100000, '0') + "\r\n",
         ""},
        {"a long number of two points", header + "A,1,1." + std::string(200000, '0') + ".1,3\r\n",
         "File form error at line 2!"},
        {"more digits than an exponent of millions undoes: tiny",
         header + "A,1,2" + std::string(2000000, '0') + "e-2500000,3\r\n", "A,1,0,3"},
        {"more digits than an exponent of millions undoes: huge",
         header + "A,1,0." + std::string(2000000, '0') + "2e2500000,3\r\n", "File form error at line 2!"},
        {"after blank lines", header + "\r\n  \r\n\t\n" + spaces + "\r\nA,1,2\r\n", "File form error at line 6!"},
    };
    for (const auto& c : cases) {
        conv.OnContinueConvert();
        platform.messages.clear();
        LoadJob({"SS A,1,K"}, {});
        BrowseCoord(Write("long.xyz", c.bytes));
        if (c.message.empty() || c.message == "A,1,0,3") {
            EXPECT_NO_MESSAGES(platform);
            EXPECT_EQ(SlotsWithCoordinates(), std::vector<int>{0}) << c.what;
            EXPECT_EQ(conv.m_records[0].m_y, c.message.empty() ? 2.0 : 0.0) << c.what;
            EXPECT_EQ(conv.m_records[0].m_z, 3.0) << c.what;
        } else {
            EXPECT_MESSAGES(platform, c.message);
        }
    }
    // With the report, a long name that matches no record is kept whole.
    conv.KeepUnusedCoordinates(true);
    const std::string name = std::string(100000, 'Q') + "\r" + std::string(100000, 'R');
    ASSERT_TRUE(conv.LoadCoordinateFile(Write("report.xyz", header + "A,1,2,3\r\n" + name + ",1,2,3\r\n")).Ok());
    EXPECT_EQ(Unused(conv), (std::vector<std::pair<std::string, long>>{{name, 3}}));
}

// The header is its first 12 bytes: a file that can never end (a device given by mistake)
// is refused at once.
#if !defined(_WIN32)
TEST_F(CoordinateLoad, RefusesAnEndlessDeviceAtOnce)
{
    BrowseMeasure(Write("a.raw", CrLf({"KRT-500 v3.0", "SS A,1,K"})));
    EXPECT_EQ(conv.LoadCoordinateFile("/dev/zero").Message(), "File form error!");
}
#endif

// Lines of the usual form are read straight from the read buffer and all others by the
// full reader; which reader a line goes to must not change what a load gives, also where
// lines cross from one buffer to the next.
TEST_F(CoordinateLoad, EveryLineLoadsAlikeWhicheverReaderTakesIt)
{
    std::string raw = "KRT-500 v3.0\r\n";
    std::vector<std::string> names;
    for (int i = 0; i < 900; ++i) {
        names.push_back(i % 3 == 0 ? "CONTROL-" + std::to_string(i) : "P" + std::to_string(i % 450));
        raw += "SS " + names.back() + ",1.6,K\r\n";
    }
    std::vector<std::string> lines;
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int i = 0; i < 12000; ++i) {
        const uint32_t pick = next(10);
        const std::string name = pick < 5   ? names[static_cast<size_t>(i / 13 % 900)]
                                 : pick < 8 ? names[next(900)]
                                            : "Q" + std::to_string(next(100000));
        char numbers[96];
        switch (next(6)) {
        case 0:
            std::snprintf(numbers, sizeof numbers, "%u,%u,%u", next(100000), next(100000), next(300));
            break;
        case 1:
            std::snprintf(numbers, sizeof numbers, "-%u.%u,.%u,%u.", next(1000), next(1000), next(100), next(9));
            break;
        case 2:
            std::snprintf(numbers, sizeof numbers, "%u%07u.%u,1.5e2,3", next(99999), next(9999999), next(99999));
            break;
        default:
            std::snprintf(numbers, sizeof numbers, "%u.%03u,%u.%03u,%u.%03u", 3000000 + next(1000000), next(1000),
                          400000 + next(200000), next(1000), next(200), next(1000));
        }
        lines.push_back(name + "," + numbers);
        if (next(50) == 0)
            lines.push_back(next(2) ? "" : " \t");
    }
    // The same lines twice: with a trailing space none is of the usual form.
    std::string usual = "KRT-520 v3.0\r\n";
    std::string spaced = usual;
    for (const std::string& line : lines) {
        const char* const lineBreak = next(4) ? "\r\n" : "\n";
        usual += line + lineBreak;
        spaced += line + " " + lineBreak;
    }
    ASSERT_GT(usual.size(), 5 * CLineReader::kBufferSize);

    BrowseMeasure(Write("job.raw", raw));
    BrowseCoord(Write("usual.xyz", usual));
    telvar_test::FakePlatform otherPlatform;
    CConverter other(otherPlatform);
    ASSERT_TRUE(other.LoadMeasurementFile(dir.File("job.raw")).Ok());
    ASSERT_TRUE(other.LoadCoordinateFile(Write("spaced.xyz", spaced)).Ok());
    EXPECT_NO_MESSAGES(platform);
    EXPECT_GT(SlotsWithCoordinates().size(), 600u);  // the others got a negative X
    for (size_t i = 0; i < kMaxRecords; ++i) {
        const CRecord& a = conv.m_records[i];
        const CRecord& b = other.m_records[i];
        ASSERT_EQ(std::memcmp(&a.m_x, &b.m_x, sizeof a.m_x), 0) << i;
        ASSERT_EQ(std::memcmp(&a.m_y, &b.m_y, sizeof a.m_y), 0) << i;
        ASSERT_EQ(std::memcmp(&a.m_z, &b.m_z, sizeof a.m_z), 0) << i;
    }

    // A line the full reader refuses, after thousands of usual ones, is reported by its
    // number, as the lines before it were counted whichever reader took them.
    const size_t at = usual.find('\n', usual.size() * 2 / 3) + 1;
    const long lineNumber = static_cast<long>(std::count(usual.begin(), usual.begin() + at, '\n')) + 1;
    std::string bad = usual;
    bad.insert(at, "P1,1,2\r\n");
    BrowseCoord(Write("bad.xyz", bad));
    EXPECT_MESSAGES(platform, "File form error at line " + std::to_string(lineNumber) + "!");
}

TEST_F(CoordinateLoad, LaterLoadOverwritesMatchedRecordsOnly)
{
    LoadJob({"SS A,1,K", "SS B,1,K"}, {"A,1,2,3", "B,4,5,6"});
    BrowseCoord(Write("second.xyz", CrLf({"KRT-500 v3.0", "A,7,8,9"})));
    EXPECT_EQ(conv.m_records[0].m_x, 7.0);
    EXPECT_EQ(conv.m_records[1].m_x, 4.0);
}

TEST_F(CoordinateLoad, SameSlotMatchedTwiceTakesTheLaterLine)
{
    // Record 0 is A and record 1 is B; the search ahead from 1 finds B again.
    LoadJob({"SS A,1,K", "SS A,1,K", "SS B,1,K"}, {"A,1,1,1", "B,2,2,2", "B,3,3,3"});
    EXPECT_EQ(SlotsWithCoordinates(), (std::vector<int>{0, 2}));
    EXPECT_EQ(conv.m_records[2].m_x, 3.0);
}

// Lines that the matching gives to no record, with their line numbers, whichever reader
// takes the line; a line whose record a later line overwrites was still given to it.
TEST_F(CoordinateLoad, KeepsTheLinesGivenToNoRecordWhenAsked)
{
    BrowseMeasure(Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1,K", "SS Q,1,K", "SS R,1,K"})));
    const std::string xyz = Write("a.xyz", "KRT-500 v3.0X0,1,2,3\r\n"  // line 1: a point on the header line
                                           "Q,1,2,3\r\n"               // search ahead: record 1
                                           "\r\n"                      // blank
                                           "Q,  4, 5, 6\n"             // record 1 again, by the full reader
                                           "X4, 1,2,3\r\n"             // line 5
                                           "R,1,2,3\r\n"               // record 2
                                           "P,1,2,3\n");               // every record has had its turn
    BrowseCoord(xyz);
    EXPECT_TRUE(conv.UnusedCoordinates().Empty()) << "kept without being asked";

    conv.KeepUnusedCoordinates(true);
    BrowseCoord(xyz);
    EXPECT_NO_MESSAGES(platform);
    EXPECT_EQ(Unused(conv), (std::vector<std::pair<std::string, long>>{{"X0", 1}, {"X4", 5}, {"P", 7}}));
    EXPECT_EQ(conv.m_records[1].m_x, 4.0);

    // A refused file keeps the list of the last accepted one.
    BrowseCoord(Write("bad.xyz", CrLf({"KRT-500 v3.0", "Z,1,2,3", "Q,1,2"})));
    EXPECT_EQ(conv.UnusedCoordinates().Count(), 3);
}

// The report keeps line numbers only and reads the names again: a file changed since it
// was loaded is refused rather than listed with other lines' names; a file that cannot be
// read twice (a pipe) keeps its names.
TEST_F(CoordinateLoad, UnusedLinesAreReadAgainFromTheSameFile)
{
    BrowseMeasure(Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1,K"})));
    conv.KeepUnusedCoordinates(true);
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "U1,1,2,3", "P,1,2,3", "U2,4,5,6", "U3,7,8,9"}));
    BrowseCoord(xyz);
    EXPECT_EQ(Unused(conv), (std::vector<std::pair<std::string, long>>{{"U1", 2}, {"U2", 4}, {"U3", 5}}));
    EXPECT_EQ(conv.UnusedCoordinates().Count(), 3);

    Write("a.xyz", CrLf({"KRT-500 v3.0", "U1,1,2,3", "P,1,2,3", "U2,4,5,6", "U3,7,8,9", "U4,1,1,1"}));
    const LoadResult changed = conv.UnusedCoordinates().ForEach([](std::string_view, long) {});
    EXPECT_EQ(changed.status, LoadResult::kUnreadable);
    EXPECT_EQ(changed.reason, "Changed since it was read");
#ifndef _WIN32
    const std::string fifo = Write("pipe.xyz", "");
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        std::ofstream(fifo, std::ios::binary) << CrLf({"KRT-500 v3.0", "V1,1,2,3", "P,1,2,3", "V2,1,2,3"});
    });
    BrowseCoord(fifo);
    writer.join();
    EXPECT_EQ(Unused(conv), (std::vector<std::pair<std::string, long>>{{"V1", 2}, {"V2", 4}}));
#endif
}

// Lines read many at a time keep their own line numbers: the unused ones are listed with
// the line each stands on, around a blank line and a line that the full reader takes.
TEST_F(CoordinateLoad, LinesReadInRunsKeepTheirLineNumbers)
{
    BrowseMeasure(Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1,K", "SS Q,1,K"})));
    std::string xyz = "KRT-500 v3.0\r\n";
    std::vector<std::pair<std::string, long>> want;
    for (long line = 2; line <= 1500; ++line) {
        if (line == 400) {
            xyz += "P,1.5,2.5,3.5\r\n";
        } else if (line >= 700 && line < 1000) {
            xyz += BlankLine(line);
        } else if (line == 1000) {
            xyz += "W1000 , 1, 2, 3\r\n";  // white space: the full reader
            want.emplace_back("W1000 ", line);
        } else if (line == 1400) {
            xyz += "Q,-4.25,5,6.125\n";
        } else {
            const std::string name = "N" + std::to_string(line);
            xyz += name + ",3863609.832,418597.754,188.389\r\n";
            want.emplace_back(name, line);
        }
    }
    conv.KeepUnusedCoordinates(true);
    BrowseCoord(Write("a.xyz", xyz));
    EXPECT_NO_MESSAGES(platform);
    EXPECT_EQ(Unused(conv), want);
    EXPECT_EQ(conv.m_records[0].m_z, 3.5);
    EXPECT_EQ(conv.m_records[1].m_x, -4.25);
    EXPECT_EQ(conv.m_records[1].m_z, 6.125);
}

// A coordinate file large enough to be read in chunks (where it is) loads as any other:
// points matched before, among and after the chunks, and a line that is no point line
// refused with its own line number.
TEST_F(CoordinateLoad, LargeFileLoadsAsASmallOne)
{
    BrowseMeasure(Write("big.raw", CrLf({"KRT-500 v3.0", "SS A,1,K", "SS B,1,K", "SS C,1,K", "SS D,1,K"})));
    std::string xyz = "KRT-500 v3.0\r\n";
    const long lines = 60000;  // about 2.5 MB
    for (long line = 2; line <= lines; ++line) {
        std::string name = "Q" + std::to_string(line);
        if (line == 3)
            name = "A";
        else if (line == 30001)
            name = "B";
        else if (line == 45000)
            name = "C";
        else if (line == lines)
            name = "D";
        xyz += name + "," + std::to_string(line) + ".25,-" + std::to_string(line) + ".5,0.125\r\n";
    }
    BrowseCoord(Write("big.xyz", xyz));
    EXPECT_NO_MESSAGES(platform);
    const double want[][2] = {{3.25, -3.5}, {30001.25, -30001.5}, {45000.25, -45000.5}, {60000.25, -60000.5}};
    for (size_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(conv.m_records[slot].m_x, want[slot][0]) << slot;
        EXPECT_EQ(conv.m_records[slot].m_y, want[slot][1]) << slot;
        EXPECT_EQ(conv.m_records[slot].m_z, 0.125) << slot;
    }

    const size_t at = xyz.find("Q40000,");
    ASSERT_NE(at, std::string::npos);
    std::string broken = xyz;
    broken.insert(at, "Q39999b;1;2;3\r\n");  // now line 40000
    BrowseCoord(Write("broken.xyz", broken));
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages.front(), "File form error at line 40000!");
}

TEST_F(CoordinateLoad, UnfilledSlotsNeverReceiveCoordinates)
{
    // A line with an empty name would otherwise land in the first unfilled slot, and the
    // next measurement file appended there would inherit it.
    LoadJob({"SS A,1,K"}, {",5,5,5", "A,1,2,3", ",6,6,6"});
    BrowseMeasure(Write("more.raw", CrLf({"KRT-500 v3.0", "SS C,1,K"})));
    EXPECT_EQ(SlotsWithCoordinates(), std::vector<int>{0});
    for (size_t i = 1; i < kMaxRecords; ++i)
        ASSERT_FALSE(conv.m_records[i].HasCoordinates()) << i;
}
}  // namespace
