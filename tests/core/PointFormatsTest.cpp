#include "write/PointFormats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <optional>
#include <utility>
#include <vector>

namespace {
CRecord Point(const std::string& name, const std::string& code, double x, double y, double z)
{
    CRecord record;
    record.m_strName = name;
    record.m_strCode = code;
    record.m_x = x;
    record.m_y = y;
    record.m_z = z;
    return record;
}

CRecord NoCoordinates(const std::string& name, const std::string& code)
{
    CRecord record;
    record.m_strName = name;
    record.m_strCode = code;
    return record;
}

std::string Build(const std::vector<CRecord>& records, const FileFormat& format, CombinedOutput* output = nullptr)
{
    const std::unique_ptr<IOutputFormat> writer = MakeOutputFormat(format, 0);
    CombinedOutput built = BuildOutput(records.data(), static_cast<int>(records.size()), *writer, nullptr);
    std::string text = built.text;
    if (output)
        *output = std::move(built);
    return text;
}

FileFormat LonLat(OutputFileType type, int nEpsg)
{
    FileFormat format;
    format.type = type;
    format.crs = FindCrs(nEpsg);
    return format;
}

// A job in EPSG:4548 (3° zone 39 without the zone number): the record rule of the text file
// (B's second record takes the first one's coordinates, "Q" has none, the nameless record
// without coordinates gives nothing), and names and codes that need escaping.
const std::vector<CRecord> kJob = {
    Point("A", "CTRL", 3512045.318, 502316.774, 48.215),
    Point("B", "", 3512190.552, 502360.105, 47.902),
    NoCoordinates("B", "x|y"),
    NoCoordinates("Q\"\\\x01", "a&b<c>"),
    NoCoordinates("", "lost"),
};

TEST(GeoJson, WritesTheRecordsOfTheTextFileAsFeatures)
{
    CombinedOutput output;
    const std::string text = Build(kJob, LonLat(OutputFileType::kGeoJson, 4548), &output);
    // Longitudes and latitudes as cs2cs gives them (117.024446850381, 31.731185272961 and
    // 117.024904434103, 31.732494989638), to nine decimals.
    EXPECT_EQ(
        text,
        "{\"type\":\"FeatureCollection\",\"features\":[\n"
        "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[117.024446850,31.731185273,48.215]},"
        "\"properties\":{\"name\":\"A\",\"code\":\"CTRL\"}},\n"
        "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[117.024904434,31.732494990,47.902]},"
        "\"properties\":{\"name\":\"B\",\"code\":\"\"}},\n"
        "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[117.024904434,31.732494990,47.902]},"
        "\"properties\":{\"name\":\"B\",\"code\":\"x|y\"}},\n"
        "{\"type\":\"Feature\",\"geometry\":null,\"properties\":{\"name\":\"Q\\\"\\\\\\u0001\",\"code\":\"a&b<c>\"}}\n"
        "]}\n");
    EXPECT_EQ(output.summary.nWritten, 4);
    EXPECT_EQ(output.summary.slotsWithoutCoords, std::vector<int>{3});
}

TEST(GeoJson, EmptyJobIsAnEmptyCollection)
{
    EXPECT_EQ(Build({}, LonLat(OutputFileType::kGeoJson, 32650)),
              "{\"type\":\"FeatureCollection\",\"features\":[\n]}\n");
}

TEST(Kml, WritesTheRecordsOfTheTextFileAsPlacemarks)
{
    EXPECT_EQ(
        Build(kJob, LonLat(OutputFileType::kKml, 4548)),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
        "<Document>\n"
        "<Placemark><name>A</name><ExtendedData><Data name=\"code\"><value>CTRL</value></Data></ExtendedData>"
        "<Point><coordinates>117.024446850,31.731185273,48.215</coordinates></Point></Placemark>\n"
        "<Placemark><name>B</name><ExtendedData><Data name=\"code\"><value></value></Data></ExtendedData>"
        "<Point><coordinates>117.024904434,31.732494990,47.902</coordinates></Point></Placemark>\n"
        "<Placemark><name>B</name><ExtendedData><Data name=\"code\"><value>x|y</value></Data></ExtendedData>"
        "<Point><coordinates>117.024904434,31.732494990,47.902</coordinates></Point></Placemark>\n"
        "<Placemark><name>Q\"\\\xEF\xBF\xBD</name><ExtendedData><Data name=\"code\"><value>a&amp;b&lt;c&gt;</value>"
        "</Data></ExtendedData></Placemark>\n"
        "</Document>\n"
        "</kml>\n");
}

// A point that no job of the zone can hold: an easting with the zone number given to a code
// without it, one without the number given to a code with it, the wrong zone's number, the
// far side of the pole. The slot is named; the text is not to be written.
TEST(GeoJson, PointOutsideTheZoneIsRefused)
{
    const struct
    {
        int nEpsg;
        double x;
        double y;
        bool bInside;
    } cases[] = {
        {4548, 3512045.318, 502316.774, true},    {4548, 3512045.318, 39502316.774, false},
        {4527, 3512045.318, 39502316.774, true},  {4527, 3512045.318, 502316.774, false},
        {4527, 3512045.318, 40502316.774, false}, {4527, 3512045.318, 38502316.774, false},
        {4527, 3512045.318, 39000000.001, true},  // 500 km west of the meridian
        {4527, 3512045.318, 38999999.999, false}, {32650, 9400000.0, 500000.0, true},
        {32650, 9400000.001, 500000.0, false},    {32750, 600000.0, 500000.0, true},  // south of the equator
    };
    for (const auto& c : cases) {
        for (const OutputFileType type : {OutputFileType::kGeoJson, OutputFileType::kKml}) {
            CombinedOutput output;
            Build({NoCoordinates("A", ""), Point("P", "", c.x, c.y, 1)}, LonLat(type, c.nEpsg), &output);
            if (c.bInside) {
                EXPECT_FALSE(output.outsideZoneSlot) << c.nEpsg << " " << c.y;
                continue;
            }
            ASSERT_TRUE(output.outsideZoneSlot) << c.nEpsg << " " << c.y;
            EXPECT_EQ(*output.outsideZoneSlot, 1) << c.nEpsg << " " << c.y;
        }
    }
}

// The group codes and values of a DXF file, checked as a reader checks them: every pair is a
// number line and a value line, each ending in CR LF.
std::vector<std::pair<int, std::string>> DxfPairs(const std::string& text)
{
    std::vector<std::pair<int, std::string>> pairs;
    size_t at = 0;
    while (at < text.size()) {
        const size_t codeEnd = text.find("\r\n", at);
        const size_t valueEnd = codeEnd == std::string::npos ? codeEnd : text.find("\r\n", codeEnd + 2);
        if (valueEnd == std::string::npos) {
            ADD_FAILURE() << "a group without its value at byte " << at;
            break;
        }
        const std::string code = text.substr(at, codeEnd - at);
        char* end = nullptr;
        const long number = std::strtol(code.c_str(), &end, 10);
        EXPECT_TRUE(!code.empty() && *end == '\0') << "group code \"" << code << "\"";
        pairs.emplace_back(static_cast<int>(number), text.substr(codeEnd + 2, valueEnd - codeEnd - 2));
        at = valueEnd + 2;
    }
    return pairs;
}

// The values of the pairs that follow `after` (a code and value) up to the next group 0 or 9.
std::vector<std::pair<int, std::string>> GroupAfter(const std::vector<std::pair<int, std::string>>& pairs,
                                                    const std::pair<int, std::string>& after, size_t nth = 0)
{
    std::vector<std::pair<int, std::string>> group;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i] != after || nth-- > 0)
            continue;
        for (size_t k = i + 1; k < pairs.size() && pairs[k].first != 0 && pairs[k].first != 9; ++k)
            group.push_back(pairs[k]);
        break;
    }
    return group;
}

TEST(Dxf, DrawsEachRecordWithCoordinatesAsAPointAndItsName)
{
    FileFormat format;
    format.type = OutputFileType::kDxf;
    format.codePage = 936;
    // GBK codes whose second bytes are "\" and "|" (U+4E02 0x815C, U+4E0F 0x817C) stay whole;
    // the characters no layer name may hold become "_"; "tree" and "TREE" are one layer.
    const std::vector<CRecord> records = {
        Point("A", "CTRL", 3512045.318, 502316.774, 48.215),
        NoCoordinates("A", ""),  // takes A's coordinates: drawn on layer 0
        Point("\xB7\xBF", "tree", 3512000.5, 502300.25, -1.5),
        Point("C", "TREE", 3512100, 502400, 50),
        Point("D", "\x81\x5C\x81\x7C a,b<c>/d:e", 3512050, 502350, 49),
        NoCoordinates("E", "K"),  // nothing to draw
        Point("5%%d", "", 3512060, 502360, 49),
    };
    CombinedOutput output;
    const std::string text = Build(records, format, &output);
    EXPECT_EQ(output.summary.nWritten, 7);
    EXPECT_EQ(output.summary.slotsWithoutCoords, std::vector<int>{5});
    const auto pairs = DxfPairs(text);
    ASSERT_GE(pairs.size(), 2u);
    EXPECT_EQ(pairs.back(), std::make_pair(0, std::string("EOF")));

    using Group = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(GroupAfter(pairs, {9, "$ACADVER"}), (Group{{1, "AC1009"}}));
    EXPECT_EQ(GroupAfter(pairs, {9, "$DWGCODEPAGE"}), (Group{{3, "ANSI_936"}}));
    // From the lowest point to the end of the longest label above the highest.
    EXPECT_EQ(GroupAfter(pairs, {9, "$EXTMIN"}), (Group{{10, "502300.250"}, {20, "3512000.500"}, {30, "-1.500"}}));
    EXPECT_EQ(GroupAfter(pairs, {9, "$EXTMAX"}), (Group{{10, "502400.750"}, {20, "3512100.750"}, {30, "50.000"}}));

    std::vector<std::string> layers;
    for (size_t i = 0; i + 1 < pairs.size(); ++i)
        if (pairs[i] == std::make_pair(0, std::string("LAYER")))
            layers.push_back(pairs[i + 1].second);
    EXPECT_EQ(layers, (std::vector<std::string>{"0", "CTRL", "tree", "\x81\x5C\x81\x7C a_b_c__d_e"}));
    EXPECT_EQ(GroupAfter(pairs, {2, "LAYER"}), (Group{{70, "4"}}));

    // Every entity: type, layer, x (the easting Y), y (the northing X), z, and for a label its
    // height and text.
    std::vector<std::string> entities;
    bool bInEntities = false;
    for (const auto& [code, value] : pairs) {
        if (code == 2 && value == "ENTITIES")
            bInEntities = true;
        else if (bInEntities && code == 0 && value == "ENDSEC")
            break;
        else if (bInEntities)
            entities.push_back(std::to_string(code) + "=" + value);
    }
    EXPECT_EQ(entities, (std::vector<std::string>{
                            "0=POINT",
                            "8=CTRL",
                            "10=502316.774",
                            "20=3512045.318",
                            "30=48.215",
                            "0=TEXT",
                            "8=CTRL",
                            "10=502317.024",
                            "20=3512045.568",
                            "30=48.215",
                            "40=0.5",
                            "1=A",
                            "0=POINT",
                            "8=0",
                            "10=502316.774",
                            "20=3512045.318",
                            "30=48.215",
                            "0=TEXT",
                            "8=0",
                            "10=502317.024",
                            "20=3512045.568",
                            "30=48.215",
                            "40=0.5",
                            "1=A",
                            "0=POINT",
                            "8=tree",
                            "10=502300.250",
                            "20=3512000.500",
                            "30=-1.500",
                            "0=TEXT",
                            "8=tree",
                            "10=502300.500",
                            "20=3512000.750",
                            "30=-1.500",
                            "40=0.5",
                            "1=\xB7\xBF",
                            "0=POINT",
                            "8=TREE",
                            "10=502400.000",
                            "20=3512100.000",
                            "30=50.000",
                            "0=TEXT",
                            "8=TREE",
                            "10=502400.250",
                            "20=3512100.250",
                            "30=50.000",
                            "40=0.5",
                            "1=C",
                            "0=POINT",
                            "8=\x81\x5C\x81\x7C a_b_c__d_e",
                            "10=502350.000",
                            "20=3512050.000",
                            "30=49.000",
                            "0=TEXT",
                            "8=\x81\x5C\x81\x7C a_b_c__d_e",
                            "10=502350.250",
                            "20=3512050.250",
                            "30=49.000",
                            "40=0.5",
                            "1=D",
                            "0=POINT",
                            "8=0",
                            "10=502360.000",
                            "20=3512060.000",
                            "30=49.000",
                            "0=TEXT",
                            "8=0",
                            "10=502360.250",
                            "20=3512060.250",
                            "30=49.000",
                            "40=0.5",
                            "1=5%%%%%%d",  // "%%d" would be drawn as a degree sign
                        }));
}

// A name's bytes as a TEXT holds them: control bytes in the caret form that readers decode,
// so that no value line holds a CR, LF or NUL; a caret as "^ "; a two-byte character of the
// drawing's code page whole, its second byte a caret or not. A code's layer takes "_" for
// such bytes, and no lead byte takes a control byte after it into a character.
TEST(Dxf, NamesOfAnyByteAreWrittenInTheCaretForm)
{
    using namespace std::string_literals;
    const struct
    {
        unsigned codePage;
        std::string name;
        std::string label;
        std::string code = {};
        std::string layer = "0";
    } cases[] = {
        {936, "CR\rX", "CR^MX"},
        {936, "N\0X"s, "N^@X"},
        {936, "L\nX", "L^JX"},
        {936, "\t\x1B\x1F\x7F", "^I^[^_\x7F"},
        {936, "\x01\x02", "^A^B"},
        {936, "^J^ ^", "^ J^  ^ "},
        {936, "EVIL\r  8\rHACKED", "EVIL^M  8^MHACKED", "X\r 62\r1", "X_ 62_1"},
        {936, "5%%d\r", "5%%%%%%d^M"},
        // GBK: the second byte of U+4E5B is "^"; a lead byte before a control byte or at the
        // end is a byte of its own.
        {936, "\x81\x5E", "\x81\x5E", "\x81\x5E", "\x81\x5E"},
        {936, "\x81\r", "\x81^M", "X\x81\r 62\x81\r1", "X\x81_ 62\x81_1"},
        {936, "A\x81", "A\x81", "\x81", "\x81"},
        {932, "\x81\x5E\xA0^", "\x81\x5E\xA0^ "},
        // Code page 1252 has no lead bytes.
        {1252, "\x81\x5E", "\x81^ ", "\x81|", "\x81_"},
    };
    for (const auto& c : cases) {
        FileFormat format;
        format.type = OutputFileType::kDxf;
        format.codePage = c.codePage;
        const std::string text = Build({Point(c.name, c.code, 3512045.318, 502316.774, 48.215)}, format);
        for (size_t i = 0; i < text.size(); ++i) {
            const bool bLineEnd = text.compare(i, 2, "\r\n") == 0;
            ASSERT_TRUE(bLineEnd || (text[i] != '\r' && text[i] != '\n' && text[i] != '\0'))
                << c.label << ": byte " << i;
            i += bLineEnd ? 1 : 0;
        }
        const auto pairs = DxfPairs(text);
        using Group = std::vector<std::pair<int, std::string>>;
        EXPECT_EQ(GroupAfter(pairs, {0, "TEXT"}),
                  (Group{{8, c.layer}, {10, "502317.024"}, {20, "3512045.568"}, {30, "48.215"}, {40, "0.5"}, {1, c.label}}))
            << c.label;
    }
}

// The extents hold every point and label on all three axes, whatever their size: a point
// far out on y or z only, at 1e20 (which an empty drawing writes) and beyond, or at -0.
TEST(Dxf, ExtentsHoldEveryAxisOfEveryPoint)
{
    const std::string e20 = "100000000000000000000.000";
    // As "%.3f" writes it: the double nearest 1e300 is not a one and zeros.
    char e300Text[400];
    std::snprintf(e300Text, sizeof e300Text, "%.3f", 1e300);
    const std::string e300 = e300Text;
    const struct
    {
        std::vector<CRecord> records;
        std::vector<std::string> min, max;  // x, y, z
    } cases[] = {
        // X is the drawing's y: a northing of 1e20, the easting and height small.
        {{Point("A", "", 1e20, 10, 1), Point("B", "", 5, 20, 2)},
         {"10.000", "5.000", "1.000"},
         {"20.750", e20, "2.000"}},
        {{Point("A", "", 5, 10, -1e20), Point("B", "", 6, 1e20, 1e300)},
         {"10.000", "5.000", "-" + e20},
         {e20, "6.750", e300}},
        {{Point("A", "", 5, -1e300, 0), Point("B", "", 1e300, 10, 0)},
         {"-" + e300, "5.000", "0.000"},
         {"10.750", e300, "0.000"}},
        {{Point("A", "", 0.0, -0.0, -0.0)}, {"-0.000", "0.000", "-0.000"}, {"0.750", "0.750", "-0.000"}},
        // A long name's label reaches further right.
        {{Point(std::string(10, 'N'), "", 0, 0, 0)}, {"0.000", "0.000", "0.000"}, {"5.250", "0.750", "0.000"}},
    };
    for (const auto& c : cases) {
        FileFormat format;
        format.type = OutputFileType::kDxf;
        const auto pairs = DxfPairs(Build(c.records, format));
        using Group = std::vector<std::pair<int, std::string>>;
        EXPECT_EQ(GroupAfter(pairs, {9, "$EXTMIN"}), (Group{{10, c.min[0]}, {20, c.min[1]}, {30, c.min[2]}}))
            << c.min[1];
        EXPECT_EQ(GroupAfter(pairs, {9, "$EXTMAX"}), (Group{{10, c.max[0]}, {20, c.max[1]}, {30, c.max[2]}}))
            << c.max[1];
    }
}

// Names and codes in UTF-8 as GeoJSON's strings and KML's text hold them: JSON escapes what
// RFC 8259 requires and keeps every other character; XML 1.0 cannot hold control characters,
// U+FFFE or U+FFFF (they become U+FFFD) and turns a bare CR into a line feed ("&#13;" keeps
// it). Bytes that are not UTF-8 become U+FFFD in both.
TEST(LonLatText, EscapesWhatEachFormatRequires)
{
    using namespace std::string_literals;
    const struct
    {
        std::string name;
        std::string json;
        std::string xml;
    } cases[] = {
        {"CR\rX", "\"CR\\u000dX\"", "CR&#13;X"},
        {"N\0X"s, "\"N\\u0000X\"", "N\xEF\xBF\xBDX"},
        {"\t\n\x1F\x7F", "\"\\u0009\\u000a\\u001f\x7F\"", "\t\n\xEF\xBF\xBD\x7F"},
        {"q\"'\\/", "\"q\\\"'\\\\/\"", "q\"'\\/"},
        {"<&>]]>", "\"<&>]]>\"", "&lt;&amp;&gt;]]&gt;"},
        {"\xEF\xBF\xBF\xEF\xBF\xBE", "\"\xEF\xBF\xBF\xEF\xBF\xBE\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xEE\x80\x80\xF0\x9F\x98\x80\xE2\x80\xA8", "\"\xEE\x80\x80\xF0\x9F\x98\x80\xE2\x80\xA8\"",
         "\xEE\x80\x80\xF0\x9F\x98\x80\xE2\x80\xA8"},
        // Not UTF-8: a lone trail byte, a cut sequence, an overlong "/", a surrogate.
        {"\x80|\xE4\xB8|\xC0\xAF|\xED\xA0\x80", "\"\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|"
                                               "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
         "\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const std::string json = Build({Point(c.name, "", 3512045.318, 502316.774, 1)},
                                       LonLat(OutputFileType::kGeoJson, 4548));
        EXPECT_NE(json.find("\"name\":" + c.json + ","), std::string::npos) << c.json << "\n" << json;
        const std::string kml = Build({Point(c.name, "", 3512045.318, 502316.774, 1)}, LonLat(OutputFileType::kKml, 4548));
        EXPECT_NE(kml.find("<name>" + c.xml + "</name>"), std::string::npos) << c.xml << "\n" << kml;
    }
}

TEST(Dxf, EmptyJobHasTheExtentsOfAnEmptyDrawing)
{
    FileFormat format;
    format.type = OutputFileType::kDxf;
    format.codePage = 1252;
    const auto pairs = DxfPairs(Build({NoCoordinates("E", "K")}, format));
    using Group = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(GroupAfter(pairs, {9, "$DWGCODEPAGE"}), (Group{{3, "ANSI_1252"}}));
    EXPECT_EQ(GroupAfter(pairs, {9, "$EXTMIN"}), (Group{{10, "1.0E+20"}, {20, "1.0E+20"}, {30, "1.0E+20"}}));
    EXPECT_EQ(GroupAfter(pairs, {9, "$EXTMAX"}), (Group{{10, "-1.0E+20"}, {20, "-1.0E+20"}, {30, "-1.0E+20"}}));
    EXPECT_EQ(GroupAfter(pairs, {2, "ENTITIES"}), Group{});
}

TEST(FileType, NamesAndExtensions)
{
    const std::pair<const char*, std::optional<OutputFileType>> options[] = {
        {"txt", OutputFileType::kText}, {"dxf", OutputFileType::kDxf}, {"geojson", OutputFileType::kGeoJson},
        {"kml", OutputFileType::kKml},  {"DXF", std::nullopt},         {"", std::nullopt},
    };
    for (const auto& [text, type] : options)
        EXPECT_EQ(ParseFileType(text), type) << '"' << text << '"';
    const std::pair<const char*, std::optional<OutputFileType>> names[] = {
        {"C:\\jobs\\site.DXF", OutputFileType::kDxf},
        {"site.dxf", OutputFileType::kDxf},
        {"a.Kml", OutputFileType::kKml},
        {"a.geojson", OutputFileType::kGeoJson},
        {"a.txt", std::nullopt},
        {"dxf", std::nullopt},
        {"a.dxf.txt", std::nullopt},
        // Windows drops trailing dots and spaces: the file is a.dxf there.
        {"a.dxf.", OutputFileType::kDxf},
        {"a.dxf . ", OutputFileType::kDxf},
        {"a.kml..", OutputFileType::kKml},
        {".dxf", OutputFileType::kDxf},
        {"a.dxf\\", std::nullopt},
    };
    for (const auto& [name, type] : names)
        EXPECT_EQ(FileTypeOfName(name), type) << name;
}
// Every type has a writer; one in longitude and latitude is refused without a coordinate
// system rather than written as something else.
TEST(FileType, EveryTypeHasAWriterAndNoneMakesUpACoordinateSystem)
{
    for (const OutputType& type : kOutputTypes) {
        EXPECT_NE(MakeOutputFormat(LonLat(type.type, 4548), 0), nullptr) << type.name;
        FileFormat without;
        without.type = type.type;
        EXPECT_EQ(MakeOutputFormat(without, 0) == nullptr, type.bNeedsCrs) << type.name;
    }
}
}  // namespace
