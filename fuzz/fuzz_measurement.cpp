// Measurement loading on arbitrary bytes. The same bytes are loaded from several files in a
// row, as a user may do without a reset: records append until the table would overflow, and
// from then on the file must be refused whole; a file loaded again is refused and changes
// nothing. One of the loads moves the file's lines
// across the reader's buffer boundary. Then the file is loaded on top of tables filled
// so that it fits exactly, and so that it is one record too many.
#include "FuzzSupport.h"

#include "read/LineReader.h"
#include "TextInBuffer.h"
#include "TwinCheck.h"

namespace {
// The block-at-a-time skip against its scalar twin, used as the reader uses it: skip, pass
// the line it stopped at, skip again.
void CheckSkips(const std::string& bytes)
{
    const telvar_test::TextInBuffer buffered(bytes);
    const std::string_view text = buffered.View();
    for (size_t start = 0; start < text.size();) {
        const std::string differs = telvar_test::SkipTwinsDiffer(text.substr(start));
        FUZZ_CHECK(differs.empty(), "from byte " + std::to_string(start) + ": " + differs);
        const size_t lf = text.find('\n', start + SkipUnusedLinesScalar(text.substr(start)).length);
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
}

// Loads `bytes` into both the converter and the reference and compares the outcome.
bool LoadBoth(CConverter& converter, ref::Table& table, const std::string& bytes, const char* what, int file = 0)
{
    const std::string path = fuzz::ScratchDir() + "/job" + std::to_string(file) + ".raw";
    fuzz::WriteBytes(path, bytes);
    // A small buffer reads most lines in pieces: the same records and line numbers.
    const size_t small = CLineReader::kMinBufferSize + bytes.size() % 48;
    FUZZ_CHECK(fuzz::TraceMeasurement(path, small) == fuzz::TraceMeasurement(path, CLineReader::kBufferSize),
               std::string(what) + ": a buffer of " + std::to_string(small) + " bytes reads otherwise");
    const fuzz::Snapshot before = fuzz::Take(converter);
    const ref::Outcome want = ref::LoadMeasurement(table, bytes);
    const LoadResult got = converter.LoadMeasurementFile(path);
    FUZZ_CHECK(got.Message() == ref::Message(want),
               std::string(what) + ": \"" + got.Message() + "\", reference \"" + ref::Message(want) + "\"");
    if (!got.Ok())
        fuzz::CheckSame(before, converter, "a refused measurement file");
    fuzz::CheckMatchesReference(converter, table);
    return got.Ok();
}

// Fills the first `count` slots directly, as earlier loads would have: cheaper per input
// than loading a file of them.
void Fill(CConverter& converter, ref::Table& table, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::string name = "p" + std::to_string(i);
        converter.m_records[static_cast<size_t>(i)].m_strName = name;
        table.records.push_back(ref::Record{name, std::string(), kNoCoordinate, kNoCoordinate, kNoCoordinate});
    }
    converter.m_nRecordCount = count;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = fuzz::AsString(data, size);
    CheckSkips(input);
    fuzz::CFakePlatform platform;
    int nRecords = -1;  // records the file adds to an empty table, if it is accepted
    {
        CConverter converter(platform);
        ref::Table table;
        for (int round = 0; round < 4; ++round) {
            const std::string bytes =
                round == 1 ? fuzz::WithBufferBoundary(input, 'x', static_cast<unsigned>(size * 7919u)) : input;
            const bool bOk = LoadBoth(converter, table, bytes, ("load " + std::to_string(round)).c_str(), round);
            if (round == 0 && bOk)
                nRecords = converter.m_nRecordCount;
            if (!bOk)
                break;
            // The file just loaded, again: its points would be there twice.
            const fuzz::Snapshot before = fuzz::Take(converter);
            const std::string again = fuzz::ScratchDir() + "/job" + std::to_string(round) + ".raw";
            FUZZ_CHECK(converter.LoadMeasurementFile(again).status == LoadResult::kAlreadyLoaded,
                       "a file loaded again was not refused");
            fuzz::CheckSame(before, converter, "a file loaded again");
        }
    }
    if (nRecords > 0) {
        for (const int room : {nRecords, nRecords - 1}) {
            CConverter converter(platform);
            ref::Table table;
            Fill(converter, table, kMaxRecords - room);
            const bool bOk = LoadBoth(converter, table, input, "load on a filled table");
            FUZZ_CHECK(bOk == (room == nRecords), "a file of " + std::to_string(nRecords) + " records with room for " +
                                                      std::to_string(room) + (bOk ? " was accepted" : " was refused"));
        }
    }
    FUZZ_CHECK(platform.messages.empty() && platform.refreshes == 0, "a load talked to the user");
    return 0;
}
