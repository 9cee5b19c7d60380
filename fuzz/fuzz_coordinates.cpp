// Coordinate loading and matching on arbitrary bytes, on top of a record table loaded
// from arbitrary bytes. The input is "MEASUREMENT@@@@COORDINATES". The coordinate file is
// loaded twice more (later loads overwrite what they match), once with its lines moved
// across the reader's buffer boundary.
#include "FuzzSupport.h"

#include <cstring>

#include "CoordinateReader.h"
#include "TextInBuffer.h"

namespace {
// The block-at-a-time reader of common lines against its plain twin at every line start
// (the first 2000): the same for a line of up to 64 bytes, nothing for a longer one.
void CheckCommonLines(const std::string& bytes)
{
#if defined(TELVAR_POINT_LINES_SSE2)
    const telvar_test::TextInBuffer buffered(bytes);
    const std::string_view text = buffered.View();
    size_t start = 0;
    for (int n = 0; n < 2000 && start < text.size(); ++n) {
        const std::string_view rest = text.substr(start);
        PointLine plain, blockwise;
        const size_t plainLength = ReadCommonPointLinePlain(rest, plain);
        const size_t blockwiseLength = ReadCommonPointLineSse2(rest, blockwise);
        const size_t lf = rest.find('\n');
        const std::string where = "common line at byte " + std::to_string(start);
        FUZZ_CHECK(blockwiseLength == (lf < 64 ? plainLength : 0),
                   where + ": " + std::to_string(blockwiseLength) + ", plain " + std::to_string(plainLength));
        if (blockwiseLength != 0) {
            FUZZ_CHECK(blockwise.name == plain.name && blockwise.nameHead == plain.nameHead, where + ": name");
            const double got[] = {blockwise.x.Value(), blockwise.y.Value(), blockwise.z.Value()};
            const double want[] = {plain.x.Value(), plain.y.Value(), plain.z.Value()};
            FUZZ_CHECK(std::memcmp(got, want, sizeof got) == 0, where + ": numbers");
        }
        if (lf == std::string_view::npos)
            break;
        start += lf + 1;
    }
#else
    (void)bytes;
#endif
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
        const fuzz::Snapshot before = fuzz::Take(converter);
        const ref::Outcome want = ref::LoadCoordinates(table, bytes);
        const LoadResult got = converter.LoadCoordinateFile(coordPath);

        FUZZ_CHECK(got.Message() == ref::Message(want), "coordinate load " + std::to_string(round) + ": \"" +
                                                            got.Message() + "\", reference \"" + ref::Message(want) + "\"");
        if (!got.Ok())
            fuzz::CheckSame(before, converter, "a refused coordinate file");
        fuzz::CheckMatchesReference(converter, table);
    }
    FUZZ_CHECK(platform.messages.empty() && platform.refreshes == 0, "a load talked to the user");
    return 0;
}
