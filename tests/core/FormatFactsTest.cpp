// Every format identifier, and texts one byte away from one, through both readers, the
// coordinate reader's line-by-line twin and the fuzzers' reference: each takes the list
// from the formats' facts, and a copy left stale anywhere fails here.
#include "format/FormatFacts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "format/AsciiText.h"
#include "read/CoordinateReader.h"
#include "read/MeasurementReader.h"
#include "Reference.h"
#include "TestSupport.h"
#include "TwinCheck.h"

namespace {
using telvar_test::ScratchDir;
using telvar_test::WriteBytes;

struct HeaderCase
{
    std::string text;
    bool bIdentifier;
};

// Each identifier, then each with one byte changed, cut short, lengthened or lower-cased.
std::vector<HeaderCase> HeaderCases()
{
    std::vector<HeaderCase> cases;
    for (const std::string_view header : kFormatHeaders) {
        const std::string text(header);
        cases.push_back({text, true});
        for (size_t i = 0; i < text.size(); ++i) {
            std::string changed = text;
            changed[i] = static_cast<char>(changed[i] + 1);
            cases.push_back({changed, IsFormatHeader(changed)});
        }
        cases.push_back({text.substr(0, text.size() - 1), false});
        cases.push_back({" " + text, false});
        cases.push_back({text + " ", false});
        cases.push_back({AsciiLower(text), false});
    }
    return cases;
}

TEST(FormatIdentifiers, EveryReaderAndTwinTakesExactlyTheList)
{
    ScratchDir dir;
    const std::string path = dir.File("file");
    for (const HeaderCase& c : HeaderCases()) {
        const std::string raw = c.text + "\r\nSTN A,1.5,C\r\n";
        const std::string xyz = c.text + "\r\nA,1,2,3\r\n";

        WriteBytes(path, raw);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        {
            CMeasurementReader reader(file);
            EXPECT_EQ(reader.ReadHeader(), c.bIdentifier) << "measurement [" << c.text << "]";
        }
        std::fclose(file);
        ref::Table table;
        EXPECT_EQ(ref::LoadMeasurement(table, raw).status == ref::Status::kOk, c.bIdentifier)
            << "reference measurement [" << c.text << "]";

        // A coordinate file's identifier is its first bytes; the rest of that line is read
        // as a point line (here blank).
        const bool bCoordinates = c.bIdentifier || IsFormatHeader(std::string_view(c.text).substr(0, kHeaderLength));
        WriteBytes(path, xyz);
        const std::string trace = telvar_test::ReaderTraceOfFile(path, CLineReader::kBufferSize);
        EXPECT_EQ(trace, telvar_test::LineByLineTrace(xyz)) << "[" << c.text << "]";
        EXPECT_EQ(trace.rfind("header\n", 0) == 0, bCoordinates) << "coordinates [" << c.text << "]";
        ref::Table loaded;
        ASSERT_EQ(ref::LoadMeasurement(loaded, std::string(kFormatHeaders[0]) + "\r\nSTN A,1.5,C\r\n").status,
                  ref::Status::kOk);
        EXPECT_EQ(ref::LoadCoordinates(loaded, xyz).status == ref::Status::kOk, bCoordinates)
            << "reference coordinates [" << c.text << "]";
    }
}
}  // namespace
