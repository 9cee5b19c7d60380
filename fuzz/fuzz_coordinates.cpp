// Coordinate loading and matching on arbitrary bytes, on top of a record table loaded
// from arbitrary bytes. The input is "MEASUREMENT@@@@COORDINATES". The coordinate file is
// loaded twice more (later loads overwrite what they match), once with its lines moved
// across the reader's buffer boundary.
#include "FuzzSupport.h"

#include "LineReader.h"
#include "TextInBuffer.h"
#include "TwinCheck.h"

namespace {
// The fast readers of common lines against their scalar twins at every line start (the
// first 2000), the reader of runs with a few lines' room, and the skip of blank lines.
void CheckCommonLines(const std::string& bytes)
{
    const telvar_test::TextInBuffer buffered(bytes);
    const std::string_view text = buffered.View();
    size_t start = 0;
    for (int n = 0; n < 2000 && start < text.size(); ++n) {
        const std::string differs = telvar_test::CommonLineTwinsDiffer(text.substr(start));
        FUZZ_CHECK(differs.empty(), "at byte " + std::to_string(start) + ": " + differs);
        const std::string runDiffers = telvar_test::PointLineRunTwinsDiffer(text.substr(start), 1 + n % 4);
        FUZZ_CHECK(runDiffers.empty(), "at byte " + std::to_string(start) + ": " + runDiffers);
        const std::string blankDiffers = telvar_test::BlankSkipTwinsDiffer(text.substr(start));
        FUZZ_CHECK(blankDiffers.empty(), "at byte " + std::to_string(start) + ": " + blankDiffers);
        const size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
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
    CheckCommonLines(coordinates);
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
        if (round == 0)
            CheckBuffers(coordPath, size);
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
