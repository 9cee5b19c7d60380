// Coordinate loading and matching on arbitrary bytes, on top of a record table loaded
// from arbitrary bytes. The input is "MEASUREMENT@@@@COORDINATES". The coordinate file is
// loaded twice more (later loads overwrite what they match), once with its lines moved
// across the reader's buffer boundary.
#include "FuzzSupport.h"

#include "read/LineReader.h"
#include "TextInBuffer.h"
#include "TwinCheck.h"

namespace {
// The fast kernels' marks against the scalar twin's, from the text's start and from a
// few bytes on (the blocks fall otherwise); and the reader, whatever reads each line,
// against ParsePointLine given each line whole.
void CheckMarksAndLines(const std::string& bytes, const std::string& path)
{
    const telvar_test::TextInBuffer buffered(bytes);
    const std::string_view text = buffered.View();
    for (size_t from = 0; from < 3 && from <= text.size(); ++from) {
        const std::string differs = telvar_test::MarkTwinsDiffer(text.substr(from));
        FUZZ_CHECK(differs.empty(), "from byte " + std::to_string(from) + ": " + differs);
    }
    FUZZ_CHECK(telvar_test::ReaderTraceOfFile(path, CLineReader::kBufferSize, 5000) ==
                   telvar_test::LineByLineTrace(bytes, 5000),
               "the reader reads a line otherwise than ParsePointLine");
}

// Small buffers read the lines in pieces: the same points, names and line numbers as the
// usual buffer; a name limit cuts names only where it may (to the limit, past it).
void CheckBuffers(const std::string& path, size_t seed)
{
    const size_t small = CLineReader::kMinBufferSize + seed % 48;
    const std::string usual =
        fuzz::TraceCoordinates(path, CLineReader::kBufferSize, std::string::npos, std::string::npos);
    FUZZ_CHECK(fuzz::TraceCoordinates(path, small, std::string::npos, std::string::npos) == usual,
               "a buffer of " + std::to_string(small) + " bytes reads otherwise");
    const size_t limit = seed % 5;
    FUZZ_CHECK(fuzz::TraceCoordinates(path, small, limit, limit) ==
                   fuzz::TraceCoordinates(path, CLineReader::kBufferSize, std::string::npos, limit),
               "a name limit of " + std::to_string(limit) + " reads otherwise");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string measurement, coordinates;
    fuzz::SplitInput(fuzz::AsString(data, size), measurement, coordinates);
    const std::string measurePath = fuzz::ScratchDir() + "/job.raw";
    const std::string coordPath = fuzz::ScratchDir() + "/job.xyz";
    fuzz::CFakePlatform platform;
    CConverter converter(platform);
    ref::Table table;

    fuzz::WriteBytes(measurePath, measurement);
    const ref::Outcome wantMeasure = ref::LoadMeasurement(table, measurement);
    const LoadResult gotMeasure = converter.LoadMeasurementFile(measurePath);
    FUZZ_CHECK(gotMeasure.Message() == ref::Message(wantMeasure), "measurement load: \"" + gotMeasure.Message() + "\"");
    fuzz::CheckMatchesReference(converter, table);

    for (int round = 0; round < 3; ++round) {
        const std::string bytes =
            round == 2 ? fuzz::WithBufferBoundary(coordinates, ' ', static_cast<unsigned>(size * 7919u)) : coordinates;
        fuzz::WriteBytes(coordPath, bytes);
        if (round == 0) {
            CheckBuffers(coordPath, size);
            CheckMarksAndLines(bytes, coordPath);
        }
        const fuzz::Snapshot before = fuzz::Take(converter);
        const ref::Outcome want = ref::LoadCoordinates(table, bytes);
        const LoadResult got = converter.LoadCoordinateFile(coordPath);

        FUZZ_CHECK(got.Message() == ref::Message(want), "coordinate load " + std::to_string(round) + ": \"" +
                                                            got.Message() + "\", reference \"" + ref::Message(want) +
                                                            "\"");
        if (!got.Ok())
            fuzz::CheckSame(before, converter, "a refused coordinate file");
        fuzz::CheckMatchesReference(converter, table);
    }
    FUZZ_CHECK(platform.messages.empty() && platform.refreshes == 0, "a load talked to the user");
    return 0;
}
