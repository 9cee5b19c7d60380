#include "read/MeasurementReader.h"

#include "format/FormatFacts.h"

#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "TextInBuffer.h"
#include "TwinCheck.h"
#include "simd/Kernels.h"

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

// The skip must stop at every line that could be a record and count the lines it passes.
// Checked against the definition, and the block-at-a-time skip against the scalar loop, on
// texts where lines, LFs and tag letters fall at every place in and across the 16-byte
// blocks, and on texts longer than 255 blocks (where the LF counts are added up).
TEST(MeasurementSkip, BlockwiseSkipAgreesWithTheScalarLoop)
{
    std::vector<std::string> texts = {
        "",
        "S",
        "ST",
        "\n",
        "SS 1,2,3\n",
        "HV 1,2\nSS 1,2,3\n",
        "HV 1,2\r\nSD 1,2\r\nXYZ 1\r\nST",
        std::string(15, 'x') + "\nSTN A,1,C\n",                    // a line starts at a block's first byte
        std::string(14, 'x') + "\nSTN A,1,C\n",                    // a tag letter at a block's last byte
        std::string(14, 'x') + "\nSD 1\n" + std::string(40, 'y'),  // 'S' last, 'D' first of the next
        std::string(30, 'x') + "\nBKB B,1\n",
        std::string(31, 'x') + "\nFS F\n" + std::string(17, '\n'),
        "\n\n\nS\nB\nF\nT\nSS",
    };
    // Longer than 255 blocks, with and without a record at the end.
    std::string observations;
    while (observations.size() < 20000)
        observations += "HV 12.3456,89.0123\r\nSD 1.0,2.0,3.000\r\nNOTE check\r\n";
    texts.push_back(observations);
    texts.push_back(observations + "SS P1,1.6,K\r\n" + observations);
    std::string sixteen;  // lines of 16 bytes: every LF in the same byte lane
    for (int i = 0; i < 1000; ++i)
        sixteen += "HV 1.2345,6.78\r\n";
    texts.push_back(sixteen + "FS A\n");
    std::mt19937 random(7);
    const std::string alphabet = "\n\n\n\rSSBFTKTD xx,1";
    for (int i = 0; i < 3000; ++i) {
        std::string text(random() % 200, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }

    const auto mayBeRecord = [](std::string_view text, size_t at) {
        return at + 1 < text.size() && std::string_view("SBF").find(text[at]) != std::string_view::npos &&
               std::string_view("TSK").find(text[at + 1]) != std::string_view::npos;
    };
    for (const std::string& bytes : texts) {
        const telvar_test::TextInBuffer buffered(bytes);
        const std::string_view text = buffered.View();
        const SkippedLines scalar = SkipUnusedLinesScalar(text);
        // The definition: whole lines, none of which may be a record, up to one that may be
        // or that has no LF.
        size_t start = 0;
        long count = 0;
        while (!mayBeRecord(text, start) && text.find('\n', start) != std::string_view::npos) {
            start = text.find('\n', start) + 1;
            ++count;
        }
        ASSERT_EQ(scalar.length, start) << bytes;
        ASSERT_EQ(scalar.count, count) << bytes;
        ASSERT_EQ(telvar_test::SkipTwinsDiffer(text), "") << bytes;
    }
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
    // Each record keeps its line's tag: the plan tells stations from sightings by it.
    const RecordTag tags[] = {RecordTag::kStn, RecordTag::kBkb, RecordTag::kBs, RecordTag::kSs,
                              RecordTag::kSs,  RecordTag::kSs,  RecordTag::kFs};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(conv.m_records[i].m_strCode, codes[i]) << i;
        EXPECT_EQ(conv.MeasureLine(static_cast<int>(i)), lines[i]) << i;
        EXPECT_EQ(conv.m_records[i].m_tag, tags[i]) << i;
    }
    EXPECT_TRUE(SlotsWithCoordinates().empty());
}

// A large file whose lines are mostly passed over a block at a time: every record and its
// line number as line-by-line reading gives them, with records at the edges of
// blocks and of the reader's buffers, and nothing read after a Ctrl-Z inside a block.
TEST_F(MeasurementLoad, PassedOverLinesKeepRecordsAndLineNumbers)
{
    const std::string fillers[] = {"HV 123.4567,89.1234",
                                   "SD 12.3456,88.7654,123.456",
                                   "XYZ 3863609.832,418597.754,1.2",
                                   "NOTE job 7, operator check",
                                   "",
                                   "S",
                                   "SD",
                                   "ST",
                                   "BK 1,2",
                                   "FSX",
                                   "\r",
                                   "SSA 1,2,3"};
    std::string raw = "KRT-520 v3.0\r\n";
    std::mt19937 random(11);
    int nRecord = 0;
    while (raw.size() < 3 * CLineReader::kBufferSize + 1000) {
        const unsigned pick = random() % 40;
        if (pick == 0) {
            const char* tags[] = {"STN", "SS", "BKB", "BS", "FS"};
            raw += std::string(tags[random() % 5]) + " R" + std::to_string(nRecord++) + ",1.6,C" + std::to_string(pick);
        } else {
            raw += fillers[random() % std::size(fillers)];
        }
        raw += random() % 3 ? "\r\n" : "\n";
    }
    raw += "STN LAST,1.5,C\r\nHV 1,2\x1ASS AFTER,1,2\r\n";
    // Line by line: every line, split by hand, through the line parser.
    std::vector<std::pair<std::string, long>> expected;
    const std::string text = raw.substr(0, raw.find('\x1A'));
    long lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string_view line = std::string_view(text).substr(start, end - start);
        if (!line.empty() && line.back() == '\r' && end < text.size())
            line.remove_suffix(1);
        std::string_view name, code;
        if (++lineNumber > 1 && ParseMeasurementLine(line, name, code))
            expected.emplace_back(std::string(name) + "/" + std::string(code), lineNumber);
        start = end + 1;
    }
    ASSERT_GT(expected.size(), 50u);
    ASSERT_LE(expected.size(), 1000u);

    BrowseMeasure(Write("big.raw", raw));
    EXPECT_NO_MESSAGES(platform);
    ASSERT_EQ(conv.m_nRecordCount, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(conv.m_records[i].m_strName + "/" + conv.m_records[i].m_strCode, expected[i].first) << i;
        EXPECT_EQ(conv.MeasureLine(static_cast<int>(i)), expected[i].second) << i;
    }
    EXPECT_EQ(conv.m_records[expected.size() - 1].m_strName, "LAST");
}

// The header line is decided from the first 14 bytes: an identifier, then a line break or
// the end of the text. A file that can never end (a device given by mistake) is refused
// at once.
TEST_F(MeasurementLoad, DecidesTheHeaderFromTheFirstBytes)
{
    const struct
    {
        std::string bytes;
        bool bAccepted;
    } cases[] = {
        {"KRT-500 v3.0", true},
        {"KRT-520 v3.0\n", true},
        {"KRT-500 v3.0\r\nSS A,1,K\r\n", true},
        {"KRT-500 v3.0\x1A\r\r", true},
        {"KRT-500 v3.0\r", false},
        {"KRT-500 v3.0\r\r\n", false},
        {"KRT-500 v3.0 \r\n", false},
        {"KRT-500 v3.0SS A,1,K\r\n", false},
        {"KRT-500 v3.", false},
        {std::string(200000, '\0'), false},
    };
    for (const auto& c : cases) {
        CConverter fresh(platform);
        EXPECT_EQ(fresh.LoadMeasurementFile(Write("h.raw", c.bytes)).Message(), c.bAccepted ? "" : "File form error!")
            << c.bytes;
    }
#if !defined(_WIN32)
    EXPECT_EQ(conv.LoadMeasurementFile("/dev/zero").Message(), "File form error!");
#endif
}

// Lines longer than the read buffer: one that cannot be a record is passed over, a
// record line gives its name and code as a short one does, and the lines after them keep
// their numbers.
TEST_F(MeasurementLoad, LongLinesReadAsShortOnes)
{
    const std::string code(100000, 'c');
    BrowseMeasure(Write("long.raw", "KRT-500 v3.0\r\n" + std::string(200000, 'x') + "\r\nSS A,1.5," + code +
                                        "\r\nBS B," + std::string(200000, 'y') + "\r\nFS " + std::string(100000, ' ') +
                                        "C,1\r\n" + std::string(70000, 'S') + "\r\nSTN D,1,E\r\nSS " +
                                        std::string(70000, 'F')));
    EXPECT_NO_MESSAGES(platform);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C", "D", ""}));
    EXPECT_EQ(conv.m_records[0].m_strCode, code);
    EXPECT_EQ(conv.m_records[1].m_strCode, "");
    EXPECT_EQ(conv.m_records[3].m_strCode, "E");
    EXPECT_EQ(conv.m_records[4].m_strCode, std::string(70000, 'F'));
    for (const auto& [slot, line] :
         {std::pair(0, 3L), std::pair(1, 4L), std::pair(2, 5L), std::pair(3, 7L), std::pair(4, 8L)})
        EXPECT_EQ(conv.MeasureLine(slot), line) << slot;
    const RecordTag tags[] = {RecordTag::kSs, RecordTag::kBs, RecordTag::kFs, RecordTag::kStn, RecordTag::kSs};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(conv.m_records[i].m_tag, tags[i]) << i;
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
