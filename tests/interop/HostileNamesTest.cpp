// Names and codes of every byte a measurement file may hold, written by telvar-convert as
// DXF, GeoJSON and KML and read back by the programs the files are for: GDAL's ogrinfo,
// ezdxf.readfile, Python's strict json and ElementTree, and xmllint. Every point must come
// back, with its name as written: no byte may end a line, a value or the file early, or
// forge an entity or a layer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "InteropSupport.h"
#include "TestSupport.h"

namespace {
using telvar_test::HaveTool;
using telvar_test::ReadBytes;
using telvar_test::RunShell;
using telvar_test::ScratchDir;
using telvar_test::ShellResult;
using telvar_test::ShellWord;
using telvar_test::WriteBytes;

struct HostileCase
{
    const char* what;
    std::string name;  // in the job's code page
    std::string code;
    std::string utf8Name = {};  // the name in UTF-8 where it differs from `name`
    std::string utf8Code = {};
    // The name as GDAL shows a TEXT of the drawing where it differs from the rule below.
    std::string gdalDxfName = {};
};

std::string AllControlBytes()
{
    std::string bytes;
    for (int c = 1; c < 0x20; ++c)
        if (c != '\n' && c != 0x1A)  // a line end, and Ctrl-Z, which the measurement rules drop
            bytes += static_cast<char>(c);
    return bytes + "\x7F";
}

// Every name and code in code page 936 (the default), one point each.
std::vector<HostileCase> GbkCases()
{
    using namespace std::string_literals;
    return {
        {"a lone CR", "CR\rX", "C\rD"},
        {"a NUL", "NUL\0X"s, "X\0"s},
        {"every control byte and DEL", AllControlBytes(), AllControlBytes()},
        {"the caret form itself", "^J^ ^@^", "^I^"},
        // GDAL reads "%%d" as a degree sign and knows no "%%%": the name's "%%d", written as
        // CAD programs show it ("%%%%%%d"), comes back to it as "%%%%" and the sign.
        {"CAD's control code", "50%%d", "%%c", {}, {}, "50%%%%\xC2\xB0"},
        {"a lone percent sign", "5%", "%"},
        {"quotes, markup and CDATA's end", "q\"'<>&]]>", "<&>\"'"},
        {"JSON's escapes as text", "\\u0000\\n\\\"", "\\"},
        {"a DXF pair forged in a name", "EVIL\r  8\rHACKED\r 62\r1", "X"},
        {"entities forged in a name", "X\r  0\rLINE\r  8\rINJ\r 10\r0\r 20\r0\r 30\r0\r  0\rTEXT", ""},
        {"a DXF pair forged in a code", "P", "X 62\r1"},
        {"GBK text", "\xB5\xE3\xB1\xEA", "\xB7\xBF\xBD\xC7", "\xE7\x82\xB9\xE6\xA0\x87", "\xE6\x88\xBF\xE8\xA7\x92"},
        {"a GBK character whose second byte is a caret", "\x81\x5E", "\x81\x5E", "\xE4\xB9\x9B", "\xE4\xB9\x9B"},
        {"a name of 10 KB", std::string(10240, 'L'), std::string(40, 'c')},
    };
}

// Names through --codepage 65001, for GeoJSON and KML: characters that XML 1.0 cannot hold.
std::vector<HostileCase> Utf8Cases()
{
    return {
        {"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {"U+FFFE", "A\xEF\xBF\xBE" "B", "\xEF\xBF\xBE"},
        {"a private-use character and one beyond U+FFFF", "\xEE\x80\x80\xF0\x9F\x98\x80", "X"},
        {"a lone CR in UTF-8", "CR\rX", "\r"},
    };
}

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

// What XML 1.0 can hold of UTF-8 text: every other character as U+FFFD.
std::string XmlChars(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string character = utf8.substr(i, n);
        i += n;
        const bool bRefused = (n == 1 && lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') ||
                              character == "\xEF\xBF\xBE" || character == "\xEF\xBF\xBF";
        out += bRefused ? "\xEF\xBF\xBD" : character;
    }
    return out;
}

// The layer of a code: "0" for none; control bytes and the characters a layer name may not
// hold as "_".
std::string LayerOf(const std::string& code)
{
    if (code.empty())
        return "0";
    std::string layer;
    for (size_t i = 0; i < code.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(code[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < code.size()) {
            layer += code.substr(i++, 2);
            continue;
        }
        layer += c < 0x20 || c == 0x7F || std::string("<>/\\\":;?*|=,`").find(static_cast<char>(c)) != std::string::npos
                     ? '_'
                     : code[i];
    }
    return layer;
}

// A name as a TEXT holds it for CAD: with "%%" in it, each "%" as "%%%".
std::string CadText(const std::string& name)
{
    if (name.find("%%") == std::string::npos)
        return name;
    std::string text;
    for (const char c : name)
        text += c == '%' ? std::string("%%%") : std::string(1, c);
    return text;
}

class HostileNames : public ::testing::Test
{
protected:
    // Writes the job of `cases` (a point each, coordinates in EPSG:4527) and returns the
    // raw and xyz paths.
    std::pair<std::string, std::string> WriteJob(const std::string& stem, const std::vector<HostileCase>& cases)
    {
        std::string raw = "KRT-500 v3.0\r\nSTN K0,1.520,CTRL\r\n";
        std::string xyz = "KRT-500 v3.0\r\nK0,3450000.000,39500000.000,50.000\r\n";
        for (size_t i = 0; i < cases.size(); ++i) {
            raw += "SS " + cases[i].name + ",1.600," + cases[i].code + "\r\n";
            xyz += cases[i].name + "," + std::to_string(3400000 + 7 * i) + ".123," +
                   std::to_string(39400000 + 11 * i) + ".456,40.500\r\n";
        }
        const std::string rawPath = dir.File(stem + ".raw");
        const std::string xyzPath = dir.File(stem + ".xyz");
        WriteBytes(rawPath, raw);
        WriteBytes(xyzPath, xyz);
        return {rawPath, xyzPath};
    }

    // Runs telvar-convert in the scratch folder, the output named by its extension.
    void Convert(const std::string& options, const std::string& stem, const std::string& out, size_t nPoints)
    {
        const ShellResult run = RunShell("cd " + ShellWord(dir.Path()) + " && " + ShellWord(TELVAR_CONVERT) + " " +
                                         options + " " + stem + ".raw " + stem + ".xyz " + out + " 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.out;
        ASSERT_EQ(run.out, std::to_string(nPoints) + " points written to " + out + ", 0 without coordinates\n");
    }

    // GDAL's reading of every feature: the name's and the code's (or layer's) UTF-8 in hex,
    // through ogrinfo's SQLite dialect, which shows any byte. Features without a name (a
    // drawing's POINTs) are counted, not listed.
    std::vector<std::string> GdalNames(const std::string& file, const char* layer, const char* name, const char* code,
                                       size_t& nFeatures)
    {
        const ShellResult run = RunShell(std::string(TELVAR_OGRINFO) + " -q -dialect SQLite -sql " +
                                         ShellWord(std::string("SELECT hex(") + name + ") || '.' || hex(" + code +
                                                   ") AS n FROM \"" + layer + "\"") +
                                         " " + ShellWord(dir.File(file)) + " 2>/dev/null");
        EXPECT_EQ(run.exitCode, 0) << file;
        std::vector<std::string> names;
        nFeatures = 0;
        std::istringstream in(run.out);
        std::string line;
        while (std::getline(in, line)) {
            const std::string field = "  n (String) = ";
            if (line.compare(0, field.size(), field) != 0)
                continue;
            ++nFeatures;
            std::string value = line.substr(field.size());
            if (value.compare(0, 1, ".") != 0)
                names.push_back(value.replace(value.find('.'), 1, "\t"));
        }
        return names;
    }

    // Python's reading of every point, as read_names.py lists it.
    std::vector<std::string> PythonNames(const char* format, const std::string& file)
    {
        const ShellResult run =
            RunShell(std::string(TELVAR_PYTHON3) + " " +
                     ShellWord(std::string(TELVAR_INTEROP_DIR) + "/read_names.py") + " " + format + " " +
                     ShellWord(dir.File(file)) + " 2>&1");
        EXPECT_EQ(run.exitCode, 0) << format << ": " << run.out;
        std::vector<std::string> names;
        std::istringstream in(run.out);
        std::string line;
        while (std::getline(in, line))
            names.push_back(line);
        return names;
    }

    // Expects `got` to list K0 and then `want`, line for line, naming the case of each.
    static void ExpectNames(const std::vector<std::string>& got, const std::vector<std::string>& want,
                            const std::vector<HostileCase>& cases, const std::string& reader)
    {
        ASSERT_EQ(got.size(), want.size() + 1) << reader << ": a point lost or added";
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(got[i + 1], want[i]) << reader << ": " << cases[i].what;
    }

    ScratchDir dir;
};

TEST_F(HostileNames, ComeBackFromEveryReaderOfTheDrawing)
{
    ASSERT_TRUE(HaveTool(TELVAR_OGRINFO, "gdal-bin"));
    ASSERT_TRUE(HaveTool(TELVAR_PYTHON3, "python3-ezdxf"));
    const std::vector<HostileCase> cases = GbkCases();
    WriteJob("job", cases);
    Convert("", "job", "job.dxf", cases.size() + 1);
    const std::string dxf = ReadBytes(dir.File("job.dxf")).value_or("");
    EXPECT_EQ(dxf.find('\0'), std::string::npos);
    // The forged pairs stay inside their names' values: no line of their own.
    for (const char* forged : {"HACKED", "LINE", "INJ", "\r\n 62\r\n1\r\n"})
        EXPECT_EQ(dxf.find(std::string("\r\n") + forged + "\r\n"), std::string::npos) << forged;

    // GDAL: a POINT and a TEXT for each point, no other entity; a name as GDAL keeps text,
    // up to a NUL and to 256 bytes.
    std::vector<std::string> gdal;
    for (const HostileCase& c : cases) {
        std::string name = c.gdalDxfName.empty() ? c.name : c.gdalDxfName;
        name = name.substr(0, std::min<size_t>(name.find('\0'), 256));
        gdal.push_back(Hex(c.utf8Name.empty() ? name : c.utf8Name) + "\t" +
                       Hex(c.utf8Code.empty() ? LayerOf(c.code) : c.utf8Code));
    }
    size_t nFeatures = 0;
    ExpectNames(GdalNames("job.dxf", "entities", "Text", "Layer", nFeatures), gdal, cases, "ogrinfo");
    EXPECT_EQ(nFeatures, 2 * (cases.size() + 1)) << "ogrinfo: entities lost or forged";

    // ezdxf: every TEXT, whole, after the caret decoding it documents; "%%" as CAD holds it.
    std::vector<std::string> ezdxf;
    for (const HostileCase& c : cases)
        ezdxf.push_back(Hex(c.utf8Name.empty() ? CadText(c.name) : c.utf8Name) + "\t" +
                        Hex(c.utf8Code.empty() ? LayerOf(c.code) : c.utf8Code));
    ExpectNames(PythonNames("dxf", "job.dxf"), ezdxf, cases, "ezdxf");
}

TEST_F(HostileNames, ComeBackFromEveryReaderOfGeoJsonAndKml)
{
    ASSERT_TRUE(HaveTool(TELVAR_OGRINFO, "gdal-bin"));
    ASSERT_TRUE(HaveTool(TELVAR_PYTHON3, "python3"));
    ASSERT_TRUE(HaveTool(TELVAR_XMLLINT, "libxml2-utils"));
    const struct
    {
        const char* stem;
        std::vector<HostileCase> cases;
        const char* options;
    } jobs[] = {
        {"gbk", GbkCases(), "--crs EPSG:4527"},
        {"utf8", Utf8Cases(), "--crs epsg:04527 --codepage 65001"},
    };
    for (const auto& job : jobs) {
        WriteJob(job.stem, job.cases);
        const std::string geojson = std::string(job.stem) + ".geojson";
        const std::string kml = std::string(job.stem) + ".kml";
        Convert(job.options, job.stem, geojson, job.cases.size() + 1);
        Convert(job.options, job.stem, kml, job.cases.size() + 1);

        std::vector<std::string> exact, gdalJson, xml;
        for (const HostileCase& c : job.cases) {
            const std::string name = c.utf8Name.empty() ? c.name : c.utf8Name;
            const std::string code = c.utf8Code.empty() ? c.code : c.utf8Code;
            exact.push_back(Hex(name) + "\t" + Hex(code));
            // GDAL keeps a string up to its first NUL.
            gdalJson.push_back(Hex(name.substr(0, name.find('\0'))) + "\t" + Hex(code.substr(0, code.find('\0'))));
            xml.push_back(Hex(XmlChars(name)) + "\t" + Hex(XmlChars(code)));
        }
        const std::string what = std::string(job.stem) + " ";
        size_t nFeatures = 0;
        ExpectNames(GdalNames(geojson, job.stem, "name", "code", nFeatures), gdalJson, job.cases, what + "ogrinfo");
        ExpectNames(PythonNames("geojson", geojson), exact, job.cases, what + "json");

        const ShellResult lint = RunShell(std::string(TELVAR_XMLLINT) + " --noout " + ShellWord(dir.File(kml)) + " 2>&1");
        EXPECT_EQ(lint.exitCode, 0) << what << lint.out;
        EXPECT_EQ(lint.out, "") << what;
        ExpectNames(GdalNames(kml, job.stem, "Name", "code", nFeatures), xml, job.cases, what + "ogrinfo");
        ExpectNames(PythonNames("kml", kml), xml, job.cases, what + "ElementTree");
    }
}
}  // namespace
