// Shared helpers for the core and command-line tests: scratch folders, file bytes, and a
// platform that scripts the user's answers and records what the converter asked for.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Converter.h"
#include "read/LineReader.h"
#include "read/NumberText.h"
#include "Platform.h"
#include "FakePlatform.h"
#include "TextInBuffer.h"

namespace telvar_test {

// Reads a number as CDecimal::Read does and gives its value.
inline bool ReadDecimal(std::string_view& text, double& value)
{
    CDecimal number;
    if (!number.Read(text))
        return false;
    value = number.Value();
    return true;
}

// The next line whole, however long, from its head and pieces.
inline bool NextWholeLine(CLineReader& reader, std::string& line)
{
    std::string_view part;
    const CLineReader::LinePart kind = reader.NextLine(part);
    if (kind == CLineReader::LinePart::kEnd)
        return false;
    line.assign(part);
    if (kind == CLineReader::LinePart::kHead)
        while (reader.NextPiece(part))
            line.append(part);
    return !reader.Failed();
}

// A fresh folder for one test, removed with its contents afterwards.
class ScratchDir
{
public:
    ScratchDir()
    {
        std::random_device rd;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            m_path = base / ("telvar-test-" + std::to_string(rd()));
            if (std::filesystem::create_directory(m_path))
                break;
        }
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string Path() const { return m_path.string(); }
    // A path in the folder, as the narrow string the converter takes.
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_path;
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::optional<std::string> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Joins lines with CR LF after each: the line ends of the download software's files.
inline std::string CrLf(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The one-point job most cases run: point P, code K, at X 1, Y 2, Z 3.
inline std::string OnePointRaw()
{
    return CrLf({"KRT-500 v3.0", "SS P,1.6,K"});
}
inline std::string OnePointXyz()
{
    return CrLf({"KRT-500 v3.0", "P,1,2,3"});
}

// A job of `count` points P0, P1, ... with code CODE, all at one place: larger than a small
// file limit, and every point with coordinates.
struct JobBytes
{
    std::string raw;
    std::string xyz;
};
inline JobBytes ManyPointJob(int count = 500)
{
    JobBytes job{"KRT-500 v3.0\r\n", "KRT-500 v3.0\r\n"};
    for (int i = 0; i < count; ++i) {
        job.raw += "SS P" + std::to_string(i) + ",1.6,CODE\r\n";
        job.xyz += "P" + std::to_string(i) + ",3512045.318,502316.774,48.215\r\n";
    }
    return job;
}

#define EXPECT_FILE_BYTES(path, expected)                                                                              \
    do {                                                                                                               \
        const std::optional<std::string> actual_ = ::telvar_test::ReadBytes(path);                                     \
        ASSERT_TRUE(actual_.has_value()) << "no file " << (path);                                                      \
        EXPECT_EQ(*actual_, (expected)) << "bytes of " << (path);                                                      \
    } while (0)

// The scripted platform, failing the test when a dialog opens that it did not expect.
class FakePlatform : public ScriptedPlatform
{
public:
    FakePlatform()
    {
        onUnexpectedDialog = [] { ADD_FAILURE() << "a file dialog opened that the test did not expect"; };
    }
};

#define EXPECT_MESSAGES(platform, ...) EXPECT_EQ((platform).messages, (std::vector<std::string>{__VA_ARGS__}))
#define EXPECT_NO_MESSAGES(platform) EXPECT_EQ((platform).messages, std::vector<std::string>())

// A converter with its fake platform and a scratch folder, plus shortcuts that run the
// commands the way a user of the window does.
class ConverterFixture : public ::testing::Test
{
protected:
    ConverterFixture() : conv(platform) { g_nColumnOrder = 0; }
    ~ConverterFixture() override { g_nColumnOrder = 0; }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, bytes);
        return path;
    }
    void BrowseMeasure(const std::string& path)
    {
        platform.openAnswers.push_back(path);
        conv.OnBrowseMeasure();
    }
    void BrowseCoord(const std::string& path)
    {
        platform.openAnswers.push_back(path);
        conv.OnBrowseCoord();
    }
    void BrowseOutput(const std::string& path)
    {
        platform.saveAnswers.push_back(path);
        conv.OnBrowseOutput();
    }
    // Loads a measurement file of the given lines (after the header) and a coordinate
    // file of the given point lines, both with CR LF, as a user would.
    void LoadJob(std::initializer_list<std::string> measureLines, std::initializer_list<std::string> coordLines)
    {
        std::string raw = "KRT-500 v3.0\r\n";
        for (const std::string& l : measureLines)
            raw += l + "\r\n";
        std::string xyz = "KRT-500 v3.0\r\n";
        for (const std::string& l : coordLines)
            xyz += l + "\r\n";
        BrowseMeasure(Write("job.raw", raw));
        BrowseCoord(Write("job.xyz", xyz));
        ASSERT_TRUE(platform.messages.empty()) << platform.messages.front();
    }
    // Writes the combined file for the loaded records and returns its bytes.
    std::string Convert()
    {
        const std::string out = dir.File("out.txt");
        EXPECT_TRUE(conv.WriteOutputFile(out));
        return ReadBytes(out).value_or("<no file>");
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < conv.m_nRecordCount; ++i)
            names.push_back(conv.m_records[static_cast<size_t>(i)].m_strName);
        return names;
    }
    // Slots that have coordinates, among the loaded records.
    std::vector<int> SlotsWithCoordinates() const
    {
        std::vector<int> slots;
        for (int i = 0; i < conv.m_nRecordCount; ++i)
            if (conv.m_records[static_cast<size_t>(i)].HasCoordinates())
                slots.push_back(i);
        return slots;
    }

    ScratchDir dir;
    FakePlatform platform;
    CConverter conv;
};

}  // namespace telvar_test
