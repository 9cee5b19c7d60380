#include "Faults.h"
#include "read/LineReader.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "Converter.h"
#include "os/Files.h"
#include "TestSupport.h"

namespace {
using telvar_test::ScratchDir;

std::vector<std::string> ReadLines(const std::string& bytes, size_t bufferSize = CLineReader::kBufferSize)
{
    ScratchDir dir;
    const std::string path = dir.File("lines.txt");
    telvar_test::WriteBytes(path, bytes);
    FilePtr file = OpenForReading(path);
    EXPECT_TRUE(file);
    CLineReader reader(file.get(), bufferSize);
    std::vector<std::string> lines;
    std::string line;
    while (telvar_test::NextWholeLine(reader, line)) {
        lines.emplace_back(line);
        EXPECT_EQ(reader.LineNumber(), static_cast<long>(lines.size()));
    }
    EXPECT_FALSE(reader.Failed());
    return lines;
}

struct LineCase
{
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
};

TEST(LineReader, AppliesTheTextRules)
{
    const std::string big(200000, 'x');  // spans several buffer refills
    const std::string nearEdge(CLineReader::kBufferSize - 1, 'y');
    const LineCase cases[] = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"a CR elsewhere stays", "a\rb\r\n\r", {"a\rb", "\r"}},
        {"only one CR is dropped", "a\r\r\n", {"a\r"}},
        {"last line without break", "a\nlast", {"a", "last"}},
        {"empty file", "", {}},
        {"blank lines count", "\n\r\n\n", {"", "", ""}},
        {"Ctrl-Z ends the text",
         std::string("a\nb\x1A"
                     "c\nd\n"),
         {"a", "b"}},
        {"Ctrl-Z at the start",
         std::string("\x1A"
                     "a\n"),
         {}},
        {"NUL bytes are data", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        {"long line", big + "\r\nz", {big, "z"}},
        {"CR and LF in different buffers", nearEdge + "\r\nz\n", {nearEdge, "z"}},
        {"Ctrl-Z in a later buffer", big + "\n" + "ab\x1A" + big, {big, "ab"}},
    };
    // Small buffers hand most lines out in pieces, with a CR at a piece's end held back
    // until the next byte shows whether an LF follows.
    for (const LineCase& c : cases)
        for (const size_t bufferSize : {CLineReader::kBufferSize, CLineReader::kMinBufferSize, size_t{17}, size_t{23}})
            EXPECT_EQ(ReadLines(c.bytes, bufferSize), c.lines) << c.what << ", buffer " << bufferSize;
}

// A line longer than the buffer: its head, then its pieces, or passed over whole; the
// lines after it are read as usual and counted.
TEST(LineReader, LongLinesComeInPieces)
{
    ScratchDir dir;
    const std::string path = dir.File("lines.txt");
    const std::string longLine = std::string(40, 'a') + "\r" + std::string(30, 'b');
    telvar_test::WriteBytes(path, longLine + "\r\n" + longLine + "\nshort\r\nlast\r");
    FilePtr file = OpenForReading(path);
    ASSERT_TRUE(file);
    CLineReader reader(file.get(), 16);
    std::string_view text;
    ASSERT_EQ(reader.NextLine(text), CLineReader::LinePart::kHead);
    std::string whole(text);
    EXPECT_LE(text.size(), 16u);
    std::string_view piece;
    while (reader.NextPiece(piece))
        whole += piece;
    EXPECT_EQ(whole, longLine);
    ASSERT_EQ(reader.NextLine(text), CLineReader::LinePart::kHead);
    reader.SkipRestOfLine();
    EXPECT_EQ(reader.LineNumber(), 2);
    ASSERT_EQ(reader.NextLine(text), CLineReader::LinePart::kWhole);
    EXPECT_EQ(text, "short");
    ASSERT_EQ(reader.NextLine(text), CLineReader::LinePart::kWhole);
    EXPECT_EQ(text, "last\r");  // the last line, without a line break, keeps its CR
    EXPECT_EQ(reader.LineNumber(), 4);
    EXPECT_EQ(reader.NextLine(text), CLineReader::LinePart::kEnd);
    EXPECT_FALSE(reader.Failed());
}

// A caller may take whole lines straight from the buffered text between calls to Next().
TEST(LineReader, LinesTakenFromTheBufferCount)
{
    ScratchDir dir;
    const std::string path = dir.File("lines.txt");
    telvar_test::WriteBytes(path, "first\r\nsecond\nthird\r\nlast");
    FilePtr file = OpenForReading(path);
    ASSERT_TRUE(file);
    CLineReader reader(file.get());
    std::string line;
    EXPECT_TRUE(reader.Ahead().empty());  // nothing read before the first line
    ASSERT_TRUE(telvar_test::NextWholeLine(reader, line));
    EXPECT_EQ(line, "first");
    EXPECT_EQ(reader.Ahead(), "second\nthird\r\nlast");
    reader.TakeLine(7);
    EXPECT_EQ(reader.LineNumber(), 2);
    EXPECT_EQ(reader.Ahead(), "third\r\nlast");
    ASSERT_TRUE(telvar_test::NextWholeLine(reader, line));
    EXPECT_EQ(line, "third");
    EXPECT_EQ(reader.LineNumber(), 3);
    ASSERT_TRUE(telvar_test::NextWholeLine(reader, line));
    EXPECT_EQ(line, "last");
    EXPECT_EQ(reader.LineNumber(), 4);
    EXPECT_FALSE(telvar_test::NextWholeLine(reader, line));
}

TEST(LineReader, ReportsAReadFailure)
{
    // Reading a folder fails on POSIX after the open succeeds; Windows refuses the open.
    ScratchDir dir;
    FilePtr file = OpenForReading(dir.File(""));
    if (!file)
        GTEST_SKIP() << "this system refuses to open a folder as a file";
    CLineReader reader(file.get());
    std::string line;
    EXPECT_FALSE(telvar_test::NextWholeLine(reader, line));
    EXPECT_TRUE(reader.Failed());
}
// Reads as the system would, with faults put in: `g_nInterrupts` reads interrupted by a
// signal before each read that gives bytes, and a failure with `g_nFailWith` once
// `g_nFailAfter` bytes have come.
int g_nInterrupts = 0;
int g_nFailWith = 0;
long g_nFailAfter = 0;
long g_nBytesRead = 0;
int g_nInterrupted = 0;
long FaultyRead(std::FILE* file, char* data, size_t size)
{
    if (g_nInterrupted < g_nInterrupts) {
        ++g_nInterrupted;
        errno = EINTR;
        return -1;
    }
    g_nInterrupted = 0;
    if (g_nFailWith != 0 && g_nBytesRead >= g_nFailAfter) {
        errno = g_nFailWith;
        return -1;
    }
    const size_t n = std::fread(data, 1, std::min<size_t>(size, 1000), file);  // short reads too
    g_nBytesRead += static_cast<long>(n);
    return static_cast<long>(n);
}

// Reads interrupted by signals are tried again (a bounded number of times in a row); a
// read that fails is refused with the system's reason, whichever file and wherever in it.
TEST(ReadFaults, InterruptedReadsAreTriedAgainAndFailuresGiveTheReason)
{
    ScratchDir dir;
    std::string raw = "KRT-500 v3.0\r\n", xyz = "KRT-500 v3.0\r\n";
    for (int i = 0; i < 3000; ++i) {
        raw += (i < 900 ? "SS P" + std::to_string(i) + ",1.5,C\r\n" : std::string()) + "HV 1,2\r\n";
        xyz += "P" + std::to_string(i % 900) + ",1.5,2.5,3.5\r\n";
    }
    const std::string rawPath = dir.File("a.raw"), xyzPath = dir.File("a.xyz");
    telvar_test::WriteBytes(rawPath, raw);
    telvar_test::WriteBytes(xyzPath, xyz);
    const struct
    {
        int interrupts;
        int failWith;
        long failAfter;
        std::string reason;  // empty: both files load
    } cases[] = {
        {1, 0, 0, ""},
        {kMaxInterruptedReads, 0, 0, ""},
        {kMaxInterruptedReads + 1, 0, 0, ErrnoReason(EINTR)},
        {0, EIO, 0, ErrnoReason(EIO)},      // at the header
        {0, EIO, 20000, ErrnoReason(EIO)},  // in the middle
        {3, EIO, 20000, ErrnoReason(EIO)},
    };
    struct HookSet
    {
        HookSet() { telvar_test::SetReadFault(FaultyRead); }
        ~HookSet() { telvar_test::SetReadFault(nullptr); }
    } hook;
    for (const auto& c : cases) {
        for (const bool bCoordinates : {false, true}) {
            telvar_test::FakePlatform platform;
            CConverter converter(platform);
            g_nInterrupts = 0;
            g_nInterrupted = 0;
            g_nFailWith = 0;
            g_nBytesRead = 0;
            if (bCoordinates) {
                ASSERT_TRUE(converter.LoadMeasurementFile(rawPath).Ok());
            }
            g_nInterrupts = c.interrupts;
            g_nBytesRead = 0;
            g_nFailWith = c.failWith;
            g_nFailAfter = c.failAfter;
            const LoadResult result =
                bCoordinates ? converter.LoadCoordinateFile(xyzPath) : converter.LoadMeasurementFile(rawPath);
            EXPECT_EQ(result.Ok(), c.reason.empty()) << c.interrupts << " " << c.failWith << " " << bCoordinates;
            if (!c.reason.empty()) {
                EXPECT_EQ(result.Message(), "Cannot open the file!");
                EXPECT_EQ(result.reason, c.reason);
            }
            EXPECT_EQ(converter.m_nRecordCount, bCoordinates || c.reason.empty() ? 900 : 0);
            if (bCoordinates) {
                EXPECT_EQ(converter.m_records[5].m_x, c.reason.empty() ? 1.5 : -1.0);
            }
        }
    }
}
}  // namespace

namespace {
uint64_t ChecksumOf(const std::string& bytes, size_t split)
{
    CByteChecksum checksum;
    checksum.Add(bytes.data(), split);
    checksum.Add(bytes.data() + split, bytes.size() - split);
    return checksum.Value();
}
}  // namespace

// The checksum that tells a second reading whether the file held the same bytes: the same
// however the reads split the file, and another value for any byte changed, moved or added.
TEST(LineReader, ChecksumOfTheBytesReadIsTheFilesWhateverTheSplit)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "P" + std::to_string(i) + "," + std::to_string(i * 7) + ".125,2,3\r\n";
    const uint64_t whole = ChecksumOf(text, 0);
    for (size_t split = 0; split <= 100; ++split)
        ASSERT_EQ(ChecksumOf(text, split), whole) << split;
    ASSERT_EQ(ChecksumOf(text, text.size() - 5), whole);

    std::vector<std::string> changed;
    for (size_t at : {size_t{0}, size_t{7}, size_t{31}, size_t{32}, text.size() / 2, text.size() - 1}) {
        std::string one = text;
        one[at] ^= 0x01;
        changed.push_back(one);
    }
    std::string swapped = text;
    std::swap(swapped[3], swapped[40]);  // the same bytes in other places
    changed.push_back(swapped);
    changed.push_back(text + '\0');
    changed.push_back(text.substr(1));
    for (const std::string& other : changed)
        EXPECT_NE(ChecksumOf(other, 0), whole);

    // The line reader's: every byte that came from the file, those after a Ctrl-Z too, in
    // buffers of every size.
    ScratchDir dir;
    const std::string path = dir.File("points.xyz");
    const std::string file = text + "\x1A" + "after the end\r\n";
    telvar_test::WriteBytes(path, file);
    for (const size_t bufferSize : {size_t{16}, size_t{100}, CLineReader::kBufferSize}) {
        FilePtr opened = OpenForReading(path);
        CLineReader reader(opened.get(), bufferSize);
        reader.KeepChecksum(true);
        std::string line;
        while (telvar_test::NextWholeLine(reader, line)) {
        }
        EXPECT_GT(reader.Checksum().Size(), text.size()) << bufferSize;  // up to the Ctrl-Z at least
        EXPECT_LE(reader.Checksum().Size(), file.size()) << bufferSize;
        EXPECT_EQ(reader.Checksum().Value(), ChecksumOf(file.substr(0, reader.Checksum().Size()), 0)) << bufferSize;
    }
}
