// The DXF, GeoJSON and KML of generated jobs read back by GDAL's ogrinfo and audited by
// ezdxf, compared with the text file of the same job and with PROJ's cs2cs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "InteropSupport.h"
#include "OutputTypeCases.h"
#include "TestSupport.h"

namespace {
using telvar_test::HaveTool;
using telvar_test::ReadBytes;
using telvar_test::RunShell;
using telvar_test::ScratchDir;
using telvar_test::ShellResult;
using telvar_test::ShellWord;
using telvar_test::WriteBytes;

const char* const kCrs = "EPSG:4527";  // CGCS2000 3° zone 39 (117°E), the zone number in the easting

// One line of the text file in column order 0, names and codes in UTF-8.
struct TextLine
{
    std::string name;
    std::string code;
    std::string x, y, z;  // as written, empty without coordinates
};

// A feature as ogrinfo lists it: its fields and its geometry's text ("" for none).
struct Feature
{
    std::map<std::string, std::string> fields;
    std::string geometry;
};

// A job of 1,000 points: GBK names, codes with commas and spaces, codes that are one layer
// but for case, every 17th point without a coordinate line, and names given twice (the
// second record takes the first one's coordinates): 60 points are written without
// coordinates (306 and its second record 307 have none).
void WriteJob(const std::string& raw, const std::string& xyz)
{
    const char* const codes[] = {"", "CTRL", "A,B C", "\xB7\xBF\xBD\xC7", "tree", "TREE", "x|y", "\xCA\xF7 1"};
    std::vector<std::string> measure = {"KRT-500 v3.0", "STN K0,1.520,CTRL"};
    std::vector<std::string> coords = {"KRT-500 v3.0"};
    for (int i = 0; i < 999; ++i) {
        std::string name = i % 5 == 0 ? "\xBD\xE7\xD6\xB7" + std::to_string(i) : "P" + std::to_string(i);
        if (i % 50 == 7)
            name = "P" + std::to_string(i - 1);  // measured again
        measure.push_back("SS " + name + ",1.600," + codes[i % 8]);
        if (i % 17 == 0 || i % 50 == 7)
            continue;
        char line[128];
        std::snprintf(line, sizeof line, "%s,%.3f,%.3f,%.3f", name.c_str(), 3400000.0 + (i * 7919 % 100000) + 0.123,
                      39400000.0 + (i * 104729 % 200000) + 0.456, 40.0 + (i % 100) * 0.125);
        coords.push_back(line);
    }
    coords.push_back("K0,3450000.000,39500000.000,50.000");
    const auto join = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\r\n";
        return text;
    };
    WriteBytes(raw, join(measure));
    WriteBytes(xyz, join(coords));
}

ShellResult Convert(const std::string& args)
{
    return RunShell(std::string(ShellWord(TELVAR_CONVERT)) + " " + args + " 2>&1");
}

std::vector<TextLine> ReadTextFile(const std::string& path)
{
    std::string text = ReadBytes(path).value_or("");
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    std::vector<TextLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // name,code,X,Y,Z: the code may hold commas, the other fields none.
        TextLine parsed;
        const size_t first = line.find(',');
        size_t last = line.size();
        std::string fields[3];
        for (int k = 2; k >= 0; --k) {
            const size_t comma = line.rfind(',', last - 1);
            fields[k] = line.substr(comma + 1, last - comma - 1);
            last = comma;
        }
        parsed.name = line.substr(0, first);
        parsed.code = line.substr(first + 1, last - first - 1);
        parsed.x = fields[0];
        parsed.y = fields[1];
        parsed.z = fields[2];
        lines.push_back(parsed);
    }
    return lines;
}

std::vector<Feature> OgrFeatures(const std::string& path)
{
    const ShellResult run = RunShell(std::string(TELVAR_OGRINFO) + " -al -q " + ShellWord(path));
    EXPECT_EQ(run.exitCode, 0) << path;
    std::vector<Feature> features;
    std::istringstream in(run.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 11, "OGRFeature(") == 0) {
            features.emplace_back();
        } else if (!features.empty() && line.compare(0, 2, "  ") == 0) {
            const size_t type = line.find(" (");
            const size_t equals = line.find(") = ");
            if (line.compare(2, 5, "POINT") == 0)
                features.back().geometry = line.substr(2);
            else if (type != std::string::npos && equals != std::string::npos)
                features.back().fields[line.substr(2, type - 2)] = line.substr(equals + 4);
        }
    }
    return features;
}

// "POINT Z (a b c)" to its three numbers.
std::vector<double> PointNumbers(const std::string& geometry)
{
    std::vector<double> numbers(3, NAN);
    std::sscanf(geometry.c_str(), "POINT Z (%lf %lf %lf)", &numbers[0], &numbers[1], &numbers[2]);
    return numbers;
}

// The layer of a code: "0" for none, the characters a layer name may not hold as "_".
std::string LayerOf(const std::string& code)
{
    if (code.empty())
        return "0";
    std::string layer = code;
    for (char& c : layer)
        if (std::string("<>/\\\":;?*|=,`").find(c) != std::string::npos)
            c = '_';
    return layer;
}

class ReadBack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HaveTool(TELVAR_OGRINFO, "gdal-bin"));
        raw = dir.File("job.raw");
        xyz = dir.File("job.xyz");
        WriteJob(raw, xyz);
        // The text file in UTF-8 as the reference: GDAL gives every format's text in UTF-8.
        const std::string txt = dir.File("job.txt");
        const ShellResult run = Convert("--utf8 " + ShellWord(raw) + " " + ShellWord(xyz) + " " + ShellWord(txt));
        ASSERT_EQ(run.exitCode, 0) << run.out;
        ASSERT_EQ(run.out, "1000 points written to " + txt + ", 60 without coordinates\n");
        lines = ReadTextFile(txt);
        ASSERT_EQ(lines.size(), 1000u);
    }

    std::string Write(const std::string& name, const std::string& options)
    {
        const std::string path = dir.File(name);
        const ShellResult run = Convert(options + " " + ShellWord(raw) + " " + ShellWord(xyz) + " " + ShellWord(path));
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(run.out, "1000 points written to " + path + ", 60 without coordinates\n");
        return path;
    }

    // PROJ's longitude and latitude of every line with coordinates, in order.
    std::vector<std::pair<double, double>> ProjLonLat()
    {
        std::string input;
        for (const TextLine& line : lines)
            if (!line.x.empty())
                input += line.x + " " + line.y + "\n";  // northing first, as the code's axes are
        const std::string path = dir.File("cs2cs-in.txt");
        WriteBytes(path, input);
        const ShellResult run =
            RunShell(std::string(TELVAR_CS2CS) + " -f %.12f " + kCrs + " EPSG:4326 < " + ShellWord(path));
        EXPECT_EQ(run.exitCode, 0);
        std::vector<std::pair<double, double>> lonLat;
        std::istringstream in(run.out);
        double lat, lon, h;
        while (in >> lat >> lon >> h)
            lonLat.emplace_back(lon, lat);
        return lonLat;
    }

    // GeoJSON and KML: a feature for every line, in order, with its name and code, no
    // geometry without coordinates, and longitude and latitude within 1e-9 degrees of PROJ's.
    void ExpectLonLatFeatures(const std::vector<Feature>& features, const char* nameField)
    {
        ASSERT_TRUE(HaveTool(TELVAR_CS2CS, "proj-bin"));
        ASSERT_EQ(features.size(), lines.size());
        const auto reference = ProjLonLat();
        size_t nextReference = 0;
        double worst = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Feature& feature = features[i];
            const TextLine& line = lines[i];
            EXPECT_EQ(feature.fields.at(nameField), line.name) << i;
            EXPECT_EQ(feature.fields.at("code"), line.code) << i;
            if (line.x.empty()) {
                EXPECT_EQ(feature.geometry, "") << i;
                continue;
            }
            ASSERT_LT(nextReference, reference.size());
            const auto [lon, lat] = reference[nextReference++];
            const std::vector<double> numbers = PointNumbers(feature.geometry);
            worst = std::fmax(worst, std::fmax(std::fabs(numbers[0] - lon), std::fabs(numbers[1] - lat)));
            EXPECT_NEAR(numbers[0], lon, 1e-9) << i << " " << feature.geometry;
            EXPECT_NEAR(numbers[1], lat, 1e-9) << i << " " << feature.geometry;
            EXPECT_EQ(numbers[2], std::stod(line.z)) << i;
        }
        EXPECT_EQ(nextReference, reference.size());
        std::cout << "largest difference from cs2cs as GDAL reads it: " << worst << " degrees\n";
    }

    ScratchDir dir;
    std::string raw;
    std::string xyz;
    std::vector<TextLine> lines;
};

TEST_F(ReadBack, GdalReadsEveryPointOfTheDxfWithItsLayerAndName)
{
    const std::vector<Feature> features = OgrFeatures(Write("job.dxf", "--format dxf"));
    // A POINT and its TEXT for each line with coordinates, in order.
    size_t next = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TextLine& line = lines[i];
        if (line.x.empty())
            continue;
        ASSERT_LT(next + 1, features.size());
        const Feature& point = features[next++];
        const Feature& label = features[next++];
        EXPECT_EQ(point.fields.at("Layer"), LayerOf(line.code)) << i;
        EXPECT_EQ(point.fields.count("Text"), 0u) << i;
        // The drawing's x is the easting Y, to the last written digit.
        const std::vector<double> numbers = PointNumbers(point.geometry);
        EXPECT_EQ(numbers[0], std::stod(line.y)) << i << " " << point.geometry;
        EXPECT_EQ(numbers[1], std::stod(line.x)) << i << " " << point.geometry;
        EXPECT_EQ(numbers[2], std::stod(line.z)) << i << " " << point.geometry;
        EXPECT_EQ(label.fields.at("Text"), line.name) << i;
        EXPECT_EQ(label.fields.at("Layer"), LayerOf(line.code)) << i;
    }
    EXPECT_EQ(next, features.size());
    EXPECT_EQ(next, 2u * (1000 - 60));
}

TEST_F(ReadBack, EzdxfAuditsTheDxfWithoutErrorOrFix)
{
    ASSERT_TRUE(HaveTool(TELVAR_PYTHON3, "python3-ezdxf"));
    const std::string dxf = Write("job.dxf", "--format dxf");
    const ShellResult audit =
        RunShell(std::string(TELVAR_PYTHON3) + " " + ShellWord(std::string(TELVAR_INTEROP_DIR) + "/audit_dxf.py") +
                 " " + ShellWord(dxf) + " 2>&1");
    EXPECT_EQ(audit.exitCode, 0) << audit.out;
    std::istringstream in(audit.out);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "version AC1009 encoding gbk");
    // ezdxf reads the same points and names as the text file holds.
    std::string entity;
    size_t i = 0;
    while (std::getline(in, entity)) {
        while (i < lines.size() && lines[i].x.empty())
            ++i;
        ASSERT_LT(i, lines.size()) << entity;
        const TextLine& line = lines[i];
        std::istringstream fields(entity);
        std::string kind, layer, x, y, z;
        std::getline(fields, kind, '\t');
        std::getline(fields, layer, '\t');
        std::getline(fields, x, '\t');
        std::getline(fields, y, '\t');
        std::getline(fields, z, '\t');
        EXPECT_EQ(kind, "POINT") << entity;
        EXPECT_EQ(layer, LayerOf(line.code)) << entity;
        if (kind == "POINT") {
            EXPECT_EQ(std::stod(x), std::stod(line.y)) << entity;
            EXPECT_EQ(std::stod(y), std::stod(line.x)) << entity;
            EXPECT_EQ(std::stod(z), std::stod(line.z)) << entity;
        }
        std::string label;
        ASSERT_TRUE(std::getline(in, label));
        EXPECT_EQ(label, "TEXT\t" + LayerOf(line.code) + "\t" + line.name);
        ++i;
    }
    while (i < lines.size() && lines[i].x.empty())
        ++i;
    EXPECT_EQ(i, lines.size()) << "points that ezdxf did not find";
}

TEST_F(ReadBack, GdalReadsTheGeoJsonInLongitudeAndLatitude)
{
    const std::string path = Write("job.geojson", std::string("--format geojson --crs ") + kCrs);
    const std::string text = ReadBytes(path).value_or("");
    EXPECT_NE(text.compare(0, 3, "\xEF\xBB\xBF"), 0) << "no byte-order mark in GeoJSON";
    ExpectLonLatFeatures(OgrFeatures(path), "name");
}

TEST_F(ReadBack, GdalReadsTheKmlInLongitudeAndLatitude)
{
    ExpectLonLatFeatures(OgrFeatures(Write("job.kml", std::string("--format kml --crs ") + kCrs)), "Name");
}

// Every output type but the text file (read above through its lines), as GDAL reads it:
// a feature at least for each point with coordinates, and a batch's files read as the single
// job's, from a relative folder. A type that GDAL cannot read fails here.
class ReadBackEachType : public ReadBack, public ::testing::WithParamInterface<OutputFileType>
{
};

bool SameFeatures(const std::vector<Feature>& a, const std::vector<Feature>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].fields != b[i].fields || a[i].geometry != b[i].geometry)
            return false;
    return true;
}

TEST_P(ReadBackEachType, GdalReadsTheSingleJobAndTheBatchAlike)
{
    const OutputType& type = OutputTypeOf(GetParam());
    const std::string options = telvar_test::FormatOptionText(type, kCrs);
    const std::vector<Feature> single = OgrFeatures(Write(std::string("job") + type.extension, options));
    EXPECT_GE(single.size(), 1000u - 60) << options;

    const std::string jobs = dir.File("jobs");
    std::filesystem::create_directory(jobs);
    WriteJob(jobs + "/b.raw", jobs + "/b.xyz");
    std::filesystem::copy_file(jobs + "/b.raw", jobs + "/a.raw");
    std::filesystem::copy_file(jobs + "/b.xyz", jobs + "/a.xyz");
    const ShellResult run = RunShell("cd " + ShellWord(dir.Path()) + " && " + ShellWord(TELVAR_CONVERT) + " " +
                                     options + " --batch jobs --jobs 2 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, std::string("1000 points written to jobs/a") + type.extension +
                           ", 60 without coordinates\n1000 points written to jobs/b" + type.extension +
                           ", 60 without coordinates\n2 jobs: 2 written, 0 refused\n");
    for (const char* name : {"a", "b"})
        EXPECT_TRUE(SameFeatures(OgrFeatures(jobs + "/" + name + type.extension), single)) << options << " " << name;
    EXPECT_FALSE(std::filesystem::exists(jobs + "/a.txt"));
}

std::vector<OutputFileType> TypesButText()
{
    std::vector<OutputFileType> types;
    for (const OutputType& type : kOutputTypes)
        if (type.type != OutputFileType::kText)
            types.push_back(type.type);
    return types;
}

INSTANTIATE_TEST_SUITE_P(Types, ReadBackEachType, ::testing::ValuesIn(TypesButText()),
                         [](const ::testing::TestParamInfo<OutputFileType>& param) {
                             return std::string(FileTypeName(param.param));
                         });
}  // namespace
