/*
 * Supports fuzz runs by writing inputs to a scratch folder, reading them back through the readers
 * as text traces, and comparing a converter's state with a snapshot, a reference table or its
 * written text. A broken expectation ends in Fail, which aborts the process, so the checks return
 * only on success. The scratch path is the one piece of state kept between calls; it is created on
 * first use. For a refused command, Take runs before it and CheckSame after it. CheckOutputText
 * needs the converter as the write left it, since it also compares the summary of the last write.
 */
#include "ColumnOrders.h"
#include "FuzzSupport.h"

#include "read/CoordinateReader.h"
#include "read/LineReader.h"
#include "read/MeasurementReader.h"
#include "read/TextWord.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace fuzz {

void Fail(const char* file, int line, const char* cond, const std::string& what)
{
    // abort does not run atexit handlers, so after a failure RemoveScratch is not called and the
    // scratch folder keeps its files.
    std::fprintf(stderr, "\n*** invariant broken at %s:%d: %s\n*** %s\n", file, line, cond, what.c_str());
    std::abort();
}

namespace {
// Empty until ScratchDir has created the folder; RemoveScratch is registered only after that, so
// it does not run with an empty path.
std::string g_scratch;

void RemoveScratch()
{
    // rmdir takes only an empty folder, so the entries go first. There is no recursion: a
    // subfolder with content would stay, and the scratch folder with it.
    for (const std::string& name : ListDir(g_scratch))
        RemovePath(g_scratch + "/" + name);
    rmdir(g_scratch.c_str());
}

bool IsWritableDir(const char* dir)
{
    // Creating an entry in a folder needs both write and search permission. The null test comes
    // first because getenv gives null for an unset variable.
    return dir && *dir && access(dir, W_OK | X_OK) == 0;
}

bool Same(double a, double b)
{
    // Compares bits, not values: 0.0 and -0.0 differ here although == calls them equal, and a NaN
    // matches a NaN of the same bits although == never does.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Fixed3(double v)
{
    // The largest double has 309 digits before the point; with sign, point, three decimals and the
    // terminator that is 315 bytes, so the text is not cut and n stays below the buffer size.
    char buffer[400];
    const int n = std::snprintf(buffer, sizeof buffer, "%.3f", v);
    return std::string(buffer, static_cast<size_t>(n));
}

// Steps over `expected` at `pos` in `text`, or fails.
void Consume(const std::string& text, size_t& pos, const std::string& expected, int slot, const char* what)
{
    // compare stops at the end of the text, so a text that is too short fails the check. pos moves
    // only after a match and therefore never passes text.size(), where compare would throw.
    FUZZ_CHECK(text.compare(pos, expected.size(), expected) == 0,
               "output line of slot " + std::to_string(slot) + ": expected " + what + " \"" + expected + "\"");
    pos += expected.size();
}

// Reads one written coordinate field: exactly the "%.3f" text of `value`.
void ConsumeNumber(const std::string& text, size_t& pos, double value, int slot)
{
    const size_t end = text.find_first_of(",\r", pos);
    FUZZ_CHECK(end != std::string::npos, "output line of slot " + std::to_string(slot) + " ends inside a number");
    const std::string field = text.substr(pos, end - pos);
    FUZZ_CHECK(field == Fixed3(value), "output line of slot " + std::to_string(slot) + ": number \"" + field +
                                           "\" is not %.3f of " + Fixed3(value));
    // Three decimals after a "." and nothing else: no locale-dependent separator.
    const size_t point = field.find('.');
    // In "-12.346" the point is at 3 and the size is 7, which leaves 4. An infinity or NaN equals
    // its own "%.3f" text and so passes the check above; it fails here for want of a point.
    FUZZ_CHECK(point != std::string::npos && field.size() - point == 4 &&
                   field.find_first_not_of("-0123456789.") == std::string::npos,
               "malformed number field \"" + field + "\"");
    pos = end;
}
}  // namespace

const std::string& ScratchDir()
{
    if (g_scratch.empty()) {
        const char* base = std::getenv("TELVAR_FUZZ_SCRATCH");
        if (!IsWritableDir(base))
            base = IsWritableDir("/dev/shm") ? "/dev/shm" : std::getenv("TMPDIR");
        if (!IsWritableDir(base))
            base = "/tmp";
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, which
        // afterwards holds the real folder name.
        std::string pattern = std::string(base) + "/telvar-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr, "cannot create a scratch folder");
        // Set only after success; from then on the test at the top skips this block, so one
        // process makes one folder and registers one handler.
        g_scratch = pattern;
        std::atexit(RemoveScratch);
    }
    return g_scratch;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "cannot create " + path);
    const bool bOk = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk only in fclose, so its result counts too. It stands first
    // in the condition so that the file is closed even after a short fwrite.
    FUZZ_CHECK(std::fclose(file) == 0 && bOk, "cannot write " + path);
}

bool ReadBytes(const std::string& path, std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // When the file cannot be opened, bytes keeps its old content.
    if (!file)
        return false;
    bytes.clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    std::fclose(file);
    return true;
}

std::vector<std::string> ListDir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        closedir(d);
    }
    // readdir promises no order; sorting makes listings of the same files comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void RemovePath(const std::string& path)
{
    std::remove(path.c_str());
}

std::string AsString(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

void SplitInput(const std::string& input, std::string& first, std::string& second)
{
    const size_t mark = input.find("@@@@");
    if (mark == std::string::npos) {
        first = input;
        second.clear();
        return;
    }
    // Only the first mark splits: "a@@@@b@@@@c" gives "a" and "b@@@@c".
    first = input.substr(0, mark);
    second = input.substr(mark + 4);
}

std::string WithBufferBoundary(const std::string& bytes, char fill, unsigned seed)
{
    const size_t kBoundary = CLineReader::kBufferSize;
    const size_t nl = bytes.find('\n');
    // Without a line break, or with nothing after it, there is nothing to shift. This also keeps
    // the divisor of the modulo below above zero.
    if (nl == std::string::npos || nl + 1 >= bytes.size())
        return bytes;
    const size_t head = nl + 1;
    const size_t offset = seed % (bytes.size() - head);  // byte of the rest that starts the next buffer
    // Here the fill would be empty or its unsigned length would wrap to a huge number.
    if (head + 1 + offset >= kBoundary)
        return bytes;
    // With a 65536-byte buffer, 100 bytes, a head of 10 and seed 25, offset is 25 and the fill
    // 65500. Head, fill and line break take 65511 bytes, so byte 25 of the rest lands at 65536,
    // the first of the next buffer.
    const size_t fillLength = kBoundary - head - 1 - offset;
    std::string out = bytes.substr(0, head);
    out.append(fillLength, fill);
    out += '\n';
    out.append(bytes, head, std::string::npos);
    return out;
}

namespace {
// The 64 bits of the value as an integer, so that traces differ even when two readings differ only
// in the last bit.
std::string Bits(const CDecimal& number)
{
    const double value = number.Value();
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return std::to_string(bits);
}
}  // namespace

std::string TraceMeasurement(const std::string& path, size_t bufferSize)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    FUZZ_CHECK(file != nullptr, "cannot open " + path);
    CMeasurementReader reader(file, bufferSize);
    std::string trace = reader.ReadHeader() ? "header\n" : "no header\n";
    MeasurementRecord record;
    // trace[0] is 'h' only when the header was read, so without one no record is asked for. The
    // limit of 5000 bounds the trace; Next is called before the limit is tested, so a longer file
    // has one more record read and dropped.
    for (int n = 0; trace[0] == 'h' && reader.Next(record) && n < 5000; ++n)
        trace +=
            std::to_string(record.line) + " [" + std::string(record.name) + "] [" + std::string(record.code) + "]\n";
    std::fclose(file);
    return trace + (reader.Failed() ? "failed\n" : "end\n");
}

std::string TraceCoordinates(const std::string& path, size_t bufferSize, size_t nameLimit, size_t shownName)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    FUZZ_CHECK(file != nullptr, "cannot open " + path);
    CCoordinateReader reader(file, nameLimit, bufferSize);
    std::string trace = reader.ReadHeader() ? "header\n" : "no header\n";
    PointLine point;
    // Stays kEnd when the header is missing and Next is not called, so no malformed line is
    // reported then.
    PointLineKind kind = PointLineKind::kEnd;
    for (int n = 0; trace[0] == 'h' && (kind = reader.Next(point)) == PointLineKind::kPoint && n < 5000; ++n) {
        // The name head stored with the point must agree with one computed afresh from its name,
        // whatever the buffer size.
        FUZZ_CHECK(point.nameHead == NameHead(point.name), "name head of line " + std::to_string(reader.LineNumber()));
        ReadPointLineNumbers(point);
        trace += std::to_string(reader.LineNumber()) + " [" + std::string(point.name.substr(0, shownName)) + "] " +
                 Bits(point.x) + " " + Bits(point.y) + " " + Bits(point.z) + "\n";
    }
    // A malformed line ends the loop and is traced by its number, so two readers must also stop at
    // the same line to give equal traces.
    if (kind == PointLineKind::kMalformed)
        trace += "malformed " + std::to_string(reader.LineNumber()) + "\n";
    std::fclose(file);
    return trace + (reader.Failed() ? "failed\n" : "end\n");
}

CFakePlatform::CFakePlatform()
{
    onUnexpectedDialog = [] { FUZZ_CHECK(false, "a file dialog opened without an answer"); };
}

Snapshot Take(const CConverter& c)
{
    return Snapshot{
        c.m_bMeasureLoaded,
        c.m_bCoordLoaded,
        c.m_bOutputChosen,
        c.m_nRecordCount,
        std::vector<CRecord>(c.m_records.begin(), c.m_records.begin() + std::clamp(c.m_nRecordCount, 0, kMaxRecords)),
        c.m_strMeasureFile,
        c.m_strCoordFile,
        c.m_strOutputFile};
}

void CheckSame(const Snapshot& s, const CConverter& c, const char* what)
{
    const std::string context = std::string(what) + " changed ";
    FUZZ_CHECK(s.bMeasureLoaded == c.m_bMeasureLoaded && s.bCoordLoaded == c.m_bCoordLoaded &&
                   s.bOutputChosen == c.m_bOutputChosen,
               context + "a flag");
    FUZZ_CHECK(s.nRecordCount == c.m_nRecordCount, context + "the record count");
    FUZZ_CHECK(s.measureFile == c.m_strMeasureFile && s.coordFile == c.m_strCoordFile &&
                   s.outputFile == c.m_strOutputFile,
               context + "a path");
    // This also proves the count in range. As the counts are equal, the clamp in Take cut nothing
    // and the loop below covers all filled slots.
    CheckTableShape(c);  // the slots past the count are new, before as after
    for (size_t i = 0; i < s.records.size(); ++i) {
        const CRecord& a = s.records[i];
        const CRecord& b = c.m_records[i];
        FUZZ_CHECK(a.m_strName == b.m_strName && a.m_strCode == b.m_strCode && Same(a.m_x, b.m_x) &&
                       Same(a.m_y, b.m_y) && Same(a.m_z, b.m_z),
                   context + "slot " + std::to_string(i));
    }
}

void CheckTableShape(const CConverter& c)
{
    // Must come before the loop, which uses the count as its first index.
    FUZZ_CHECK(c.m_nRecordCount >= 0 && c.m_nRecordCount <= kMaxRecords,
               "record count " + std::to_string(c.m_nRecordCount));
    const CRecord fresh;
    for (int i = c.m_nRecordCount; i < kMaxRecords; ++i) {
        const CRecord& r = c.m_records[static_cast<size_t>(i)];
        FUZZ_CHECK(r.m_strName.empty() && r.m_strCode.empty(),
                   "unfilled slot " + std::to_string(i) + " has a name or code");
        // HasCoordinates alone is not enough: the three numbers must also have the bits of a
        // default record, so values left behind by an earlier load are found.
        FUZZ_CHECK(!r.HasCoordinates() && Same(r.m_x, fresh.m_x) && Same(r.m_y, fresh.m_y) && Same(r.m_z, fresh.m_z),
                   "unfilled slot " + std::to_string(i) + " has coordinates");
    }
}

void CheckMatchesReference(const CConverter& c, const ref::Table& table)
{
    // Rules out a negative count before the cast to size_t below.
    CheckTableShape(c);
    FUZZ_CHECK(static_cast<size_t>(c.m_nRecordCount) == table.records.size(),
               "record count " + std::to_string(c.m_nRecordCount) + ", reference " +
                   std::to_string(table.records.size()));
    for (size_t i = 0; i < table.records.size(); ++i) {
        const CRecord& got = c.m_records[i];
        const ref::Record& want = table.records[i];
        const std::string slot = "slot " + std::to_string(i);
        FUZZ_CHECK(got.m_strName == want.name,
                   slot + ": name \"" + got.m_strName + "\", reference \"" + want.name + "\"");
        FUZZ_CHECK(got.m_strCode == want.code,
                   slot + ": code \"" + got.m_strCode + "\", reference \"" + want.code + "\"");
        // The comparison is by bits but the message shows three decimals, so a failure may print
        // two sets of numbers that look the same.
        FUZZ_CHECK(Same(got.m_x, want.x) && Same(got.m_y, want.y) && Same(got.m_z, want.z),
                   slot + ": coordinates " + Fixed3(got.m_x) + " " + Fixed3(got.m_y) + " " + Fixed3(got.m_z) +
                       ", reference " + Fixed3(want.x) + " " + Fixed3(want.y) + " " + Fixed3(want.z));
    }
}

void CheckOutputText(const std::string& text, const CConverter& c, int order)
{
    const ColumnOrder& columns = ColumnOrderOf(order);
    size_t pos = 0;
    int nLines = 0;
    int nWithout = 0;
    for (int i = 0; i < c.m_nRecordCount; ++i) {
        const CRecord& r = c.m_records[static_cast<size_t>(i)];
        // The same records that BuildOutput skips. One that took coordinates from a namesake must
        // already hold them in the converter, or its number fields would be expected empty.
        if (r.m_strName.empty() && !r.HasCoordinates())
            continue;
        ++nLines;
        nWithout += r.HasCoordinates() ? 0 : 1;
        // Five fields need four commas: a record named P1 with no code and no coordinates, name
        // column first, must read "P1,,,," and adds one to nWithout.
        for (size_t k = 0; k < std::size(columns.columns); ++k) {
            if (k > 0)
                Consume(text, pos, ",", i, "comma");
            const Column column = columns.columns[k];
            if (column == Column::kName)
                Consume(text, pos, r.m_strName, i, "name");
            else if (column == Column::kCode)
                Consume(text, pos, r.m_strCode, i, "code");
            else if (r.HasCoordinates())  // otherwise an empty field
                ConsumeNumber(text, pos, column == Column::kX ? r.m_x : column == Column::kY ? r.m_y : r.m_z, i);
        }
        Consume(text, pos, "\r\n", i, "line break");
    }
    // Reaching the exact end rules out extra lines; pos cannot be past it, so the subtraction does
    // not wrap.
    FUZZ_CHECK(pos == text.size(), "output has " + std::to_string(text.size() - pos) + " bytes after the last record");
    FUZZ_CHECK(c.LastWrite().nWritten == nLines && c.LastWrite().WithoutCoords() == nWithout,
               "summary " + std::to_string(c.LastWrite().nWritten) + "/" +
                   std::to_string(c.LastWrite().WithoutCoords()) + ", file " + std::to_string(nLines) + "/" +
                   std::to_string(nWithout));
}

}  // namespace fuzz
