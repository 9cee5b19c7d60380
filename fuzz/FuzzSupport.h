// What the fuzz targets share: a scratch folder for the input files, a platform that
// answers the file choices, and the checks run after every input.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Converter.h"
#include "FakePlatform.h"
#include "Reference.h"

// Stops the run on a broken invariant; libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(cond, what)                                                                                         \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::fuzz::Fail(__FILE__, __LINE__, #cond, what);                                                             \
    } while (0)

namespace fuzz {

[[noreturn]] void Fail(const char* file, int line, const char* cond, const std::string& what);

// A folder of this process's own, removed at exit. Under $TELVAR_FUZZ_SCRATCH when set,
// else in /dev/shm (no disk traffic per input), else in $TMPDIR or /tmp.
const std::string& ScratchDir();
void WriteBytes(const std::string& path, const std::string& bytes);
bool ReadBytes(const std::string& path, std::string& bytes);
std::vector<std::string> ListDir(const std::string& dir);  // sorted names
void RemovePath(const std::string& path);

std::string AsString(const uint8_t* data, size_t size);

// Splits a fuzz input into two files at the first "@@@@"; without one, all of it is the
// first file and the second is empty.
void SplitInput(const std::string& input, std::string& first, std::string& second);

// The same file with one extra line after the first line break, so long that the bytes
// after it cross the reader's 64 KiB buffer boundary at a place chosen by `seed`. The
// extra line is `fill` bytes only: a line without a space for a measurement file (not a
// record) or white space for a coordinate file (a blank line).
std::string WithBufferBoundary(const std::string& bytes, char fill, unsigned seed);

// What a reader gives for a whole file, an item a line (names cut to `shownName` bytes),
// for comparing readers that differ only in their buffer: a small one reads most lines of
// a short file in pieces, as a large file's long lines are read.
std::string TraceMeasurement(const std::string& path, size_t bufferSize);
std::string TraceCoordinates(const std::string& path, size_t bufferSize, size_t nameLimit, size_t shownName);

// The shared scripted platform; a dialog opened with no answer left stops the run.
class CFakePlatform : public telvar_test::ScriptedPlatform
{
public:
    CFakePlatform();
};

// Everything a command may change, to prove that a refused one changed nothing.
struct Snapshot
{
    int bMeasureLoaded, bCoordLoaded, bOutputChosen, nRecordCount;
    std::vector<CRecord> records;  // the filled slots; the others must stay new anyway
    std::string measureFile, coordFile, outputFile;
};
Snapshot Take(const CConverter& converter);
void CheckSame(const Snapshot& before, const CConverter& after, const char* what);

// The count is within 0..1000 and every slot at and after it is in the new state.
void CheckTableShape(const CConverter& converter);

// The converter's records equal the reference's, coordinates bit for bit.
void CheckMatchesReference(const CConverter& converter, const ref::Table& table);

// Reads the written file back line by line against the records it was written from:
// one CR LF line per record with a name or coordinates, the record's exact name and code,
// and three "%.3f" numbers in the column order, or three empty fields.
void CheckOutputText(const std::string& text, const CConverter& converter, int order);

}  // namespace fuzz
