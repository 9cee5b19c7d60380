// A whole conversion through the window's commands, as telvar-convert runs it, on
// arbitrary bytes: "O" + "MEASUREMENT@@@@COORDINATES", where the low three bits of the
// first byte give the column order (a number past the table's must be written as its last
// order) and bit 3 whether an output file of that name already exists.
#include "FuzzSupport.h"
#include "Messages.h"

namespace {
// Compares the messages shown since the platform was made, so want has to hold the whole list so
// far. The brackets keep "a", "b" apart from "ab".
void ExpectMessages(const fuzz::CFakePlatform& platform, const std::vector<std::string>& want, const char* step)
{
    std::string got;
    for (const std::string& m : platform.messages)
        got += "[" + m + "]";
    std::string expected;
    for (const std::string& m : want)
        expected += "[" + m + "]";
    FUZZ_CHECK(got == expected, std::string(step) + ": messages " + got + ", expected " + expected);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int order = data[0] & 7;
    const bool bOutputExists = (data[0] & 8) != 0;
    std::string measurement, coordinates;
    fuzz::SplitInput(fuzz::AsString(data + 1, size - 1), measurement, coordinates);

    const std::string dir = fuzz::ScratchDir();
    // Files left from the input before would upset both the case without an existing output and
    // the directory listing below.
    for (const std::string& name : fuzz::ListDir(dir))
        fuzz::RemovePath(dir + "/" + name);
    const std::string measurePath = dir + "/job.raw";
    const std::string coordPath = dir + "/job.xyz";
    const std::string outputPath = dir + "/job.txt";
    fuzz::WriteBytes(measurePath, measurement);
    fuzz::WriteBytes(coordPath, coordinates);
    const std::string oldOutput = "old file\r\n";
    // The old text lets the refused case tell an untouched file from a rewritten one.
    if (bOutputExists)
        fuzz::WriteBytes(outputPath, oldOutput);

    fuzz::CFakePlatform platform;
    // Two answers for the two open commands, in the order in which they are asked for. After the
    // first command one must be left, which the gated case below checks.
    platform.openAnswers = {measurePath, coordPath};
    platform.saveAnswers = {outputPath};
    CConverter converter(platform);
    // A global, so it has to be set for each input; the last check makes sure that the reset
    // leaves it alone.
    g_nColumnOrder = order;
    ref::Table table;
    std::vector<std::string> messages;

    // Each command, whether or not the one before it succeeded: a refused step must
    // leave the later ones gated.
    const ref::Outcome wantMeasure = ref::LoadMeasurement(table, measurement);
    converter.OnBrowseMeasure();
    const bool bMeasured = wantMeasure.status == ref::Status::kOk;
    if (!bMeasured)
        messages.push_back(ref::Message(wantMeasure));
    ExpectMessages(platform, messages, "measurement");
    FUZZ_CHECK(converter.m_bMeasureLoaded == (bMeasured ? 1 : 0), "measurement flag");
    // The path is kept for a refused file as well, so this check does not depend on bMeasured.
    FUZZ_CHECK(converter.m_strMeasureFile == measurePath, "measurement path not kept");
    fuzz::CheckMatchesReference(converter, table);

    // Taken after the measurement step, whatever its result, so that a gated command can be shown
    // to change nothing.
    fuzz::Snapshot before = fuzz::Take(converter);
    converter.OnBrowseCoord();
    bool bCoordinated = false;
    // The reference is not run here: after a refused measurement the converter must stop with a
    // message and not go on to the coordinates.
    if (!bMeasured) {
        messages.push_back(kMsgSelectFirst);
        fuzz::CheckSame(before, converter, "a gated coordinate command");
        FUZZ_CHECK(platform.openAnswers.size() == 1, "a gated command asked for a file");
    } else {
        const ref::Outcome want = ref::LoadCoordinates(table, coordinates);
        bCoordinated = want.status == ref::Status::kOk;
        if (!bCoordinated)
            messages.push_back(ref::Message(want));
        FUZZ_CHECK(converter.m_strCoordFile == coordPath, "coordinate path not kept");
    }
    ExpectMessages(platform, messages, "coordinates");
    FUZZ_CHECK(converter.m_bCoordLoaded == (bCoordinated ? 1 : 0), "coordinate flag");
    fuzz::CheckMatchesReference(converter, table);

    before = fuzz::Take(converter);
    converter.OnBrowseOutput();
    // bCoordinated can be true only if bMeasured was, so from here on this one flag stands for
    // both earlier steps.
    if (!bCoordinated) {
        messages.push_back(kMsgSelectSecond);
        fuzz::CheckSame(before, converter, "a gated output command");
    } else {
        FUZZ_CHECK(converter.m_bOutputChosen == 1 && converter.m_strOutputFile == outputPath, "output not chosen");
    }
    ExpectMessages(platform, messages, "output choice");

    before = fuzz::Take(converter);
    converter.OnStartConvert();
    std::string written;
    if (!bCoordinated) {
        messages.push_back(kMsgSelectSave);
        ExpectMessages(platform, messages, "conversion");
        fuzz::CheckSame(before, converter, "a gated conversion");
        FUZZ_CHECK(platform.shellOpened.empty(), "shell asked to open after a refusal");
        // A refusal has to leave the output as it was: still missing, or still holding the old
        // bytes.
        const bool bThere = fuzz::ReadBytes(outputPath, written);
        FUZZ_CHECK(bThere == bOutputExists && (!bThere || written == oldOutput),
                   "output touched by a refused conversion");
    } else {
        // Write also copies coordinates into the reference table, so it has to run before the two
        // tables are compared below.
        const std::string want = ref::Write(table, order);
        ExpectMessages(platform, messages, "conversion");
        FUZZ_CHECK(fuzz::ReadBytes(outputPath, written), "no output file");
        fuzz::CheckOutputText(written, converter, order);
        FUZZ_CHECK(written == want, "output differs from the reference");
        fuzz::CheckMatchesReference(converter, table);
        FUZZ_CHECK(platform.shellOpened.size() == 1 && platform.shellOpened[0] == outputPath, "shell request");
        const std::vector<std::string> expectedFiles = {"job.raw", "job.txt", "job.xyz"};
        // The listing must be exact: the two inputs and the output, in this order, and nothing
        // else.
        FUZZ_CHECK(fuzz::ListDir(dir) == expectedFiles, "a temporary file was left beside the output");

        // Converting again writes the same file: copied coordinates resolve the same way.
        converter.OnStartConvert();
        std::string again;
        FUZZ_CHECK(fuzz::ReadBytes(outputPath, again) && again == written, "a second conversion wrote another file");
        // The list of expected messages has not grown since the first conversion was checked, so
        // an equal count means that the second one added none.
        FUZZ_CHECK(platform.messages.size() == messages.size(), "a second conversion showed a message");
    }

    // Reached after refused and finished conversions alike; the reset must clear flags, paths and
    // records from either state.
    converter.OnContinueConvert();
    FUZZ_CHECK(converter.m_bMeasureLoaded == 0 && converter.m_bCoordLoaded == 0 && converter.m_bOutputChosen == 0,
               "reset kept a flag");
    FUZZ_CHECK(converter.m_strMeasureFile.empty() && converter.m_strCoordFile.empty() &&
                   converter.m_strOutputFile.empty(),
               "reset kept a path");
    FUZZ_CHECK(converter.m_nRecordCount == 0, "reset kept records");
    fuzz::CheckTableShape(converter);
    FUZZ_CHECK(g_nColumnOrder == order, "reset changed the column order");
    return 0;
}
