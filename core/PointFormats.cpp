/*
 * Turns point records into the text of a DXF drawing, a GeoJSON collection or a KML document,
 * behind the calls Begin, Append for each record, and End. MakeOutputFormat picks the writer, and
 * falls back to plain text lines. GeoJSON and KML grow in the output record by record, while the
 * drawing is held back until End, because its header and layer table come first and depend on all
 * the records. The drawing and GeoJSON writers carry state from one record to the next, so a
 * writer serves one file. The functions at the end map file types to names and extensions, all
 * taken from ExtensionOf.
 */
#include "PointFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "NumberText.h"

namespace {
// Longitude and latitude to a billionth of a degree (about 0.1 mm), the height as the
// combined file writes it.
constexpr int kDegreeDecimals = 9;

// True when `byte` starts a two-byte character in the code page: its second byte may look
// like ASCII ("\", "|", "`", letters) and is never a character of its own.
bool IsLeadByte(unsigned codePage, unsigned char byte)
{
    // The ranges differ by page: in 932 the bytes 0xA0 to 0xDF stand alone, so 0xB1 is a whole
    // character there but starts a pair in 936.
    switch (codePage) {
    case 932:
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
        return byte >= 0x81 && byte <= 0xFE;
    default:
        return false;
    }
}

// Append collects entities, layers and extents in the members and leaves its output string alone;
// End writes the whole drawing from them, so it must come after the last Append.
class CDxfDrawing : public IOutputFormat
{
public:
    explicit CDxfDrawing(unsigned codePage) : m_nCodePage(codePage) {}

    void Begin(std::string&, const ITextEncoder*) override {}

    bool Append(std::string&, const CRecord& record) override
    {
        if (!record.HasCoordinates())
            return true;  // nothing to draw; the summary counts it
        // LayerOf also enters the layer for the table in End. It runs after the coordinate test,
        // so a code seen only on records without coordinates adds no layer.
        const std::string layer = LayerOf(record.m_strCode);
        // Surveyors' X is the northing: the drawing's x is the easting Y.
        const double x = record.m_y;
        const double y = record.m_x;
        const double z = record.m_z;
        // A record becomes two entities on the same layer: the point itself, and its name up and
        // to the right. A point at 100, 200 has its label at 100.25, 200.25.
        Entity(m_strEntities, "POINT", layer);
        Coordinates(m_strEntities, 10, x, y, z);
        Entity(m_strEntities, "TEXT", layer);
        Coordinates(m_strEntities, 10, x + kLabelOffset, y + kLabelOffset, z);
        Pair(m_strEntities, 40, kLabelHeightText);
        Pair(m_strEntities, 1, LabelOf(record.m_strName));
        // The extents take in the point and an estimate of its label, one text height of width for
        // each byte of the name. "P12" reaches 0.25 + 0.5 * 3 = 1.75 to the right and 0.75 up.
        Extend(x, y, z);
        Extend(x + kLabelOffset + kLabelHeight * static_cast<double>(record.m_strName.size()),
               y + kLabelOffset + kLabelHeight, z);
        return true;
    }

    void End(std::string& out) override
    {
        Section(out, "HEADER");
        Pair(out, 9, "$ACADVER");
        Pair(out, 1, "AC1009");
        Pair(out, 9, "$DWGCODEPAGE");
        // Names and layers go out in the bytes they came in, so a program opening the drawing
        // depends on this value to decode them.
        Pair(out, 3, "ANSI_" + std::to_string(m_nCodePage));
        Pair(out, 9, "$INSBASE");
        Coordinates(out, 10, 0, 0, 0);
        Pair(out, 9, "$EXTMIN");
        // With no point drawn the minimum is set above the maximum; Extent recognises the value
        // 1e20 and writes it in its own form.
        Extent(out,
               m_bEmpty ? std::vector<double>{1e20, 1e20, 1e20} : std::vector<double>{m_min[0], m_min[1], m_min[2]});
        Pair(out, 9, "$EXTMAX");
        Extent(out,
               m_bEmpty ? std::vector<double>{-1e20, -1e20, -1e20} : std::vector<double>{m_max[0], m_max[1], m_max[2]});
        Pair(out, 0, "ENDSEC");

        Section(out, "TABLES");
        // The line type is defined before the layers, which refer to CONTINUOUS by name.
        Table(out, "LTYPE", 1);
        Pair(out, 0, "LTYPE");
        Pair(out, 2, "CONTINUOUS");
        Pair(out, 70, "0");
        Pair(out, 3, "Solid line");
        Pair(out, 72, "65");
        Pair(out, 73, "0");
        Pair(out, 40, "0.0");
        Pair(out, 0, "ENDTAB");
        // Layer "0" heads the table whether or not a record uses it; LayerOf gives that name to
        // records without a code.
        std::vector<std::string> layers{"0"};
        for (const std::string& layer : m_layers)
            if (layer != "0")
                layers.push_back(layer);
        // The count stands ahead of the entries, so the list of layers has to be complete by now.
        Table(out, "LAYER", layers.size());
        for (const std::string& layer : layers) {
            Pair(out, 0, "LAYER");
            Pair(out, 2, layer);
            Pair(out, 70, "0");
            Pair(out, 62, "7");
            Pair(out, 6, "CONTINUOUS");
        }
        Pair(out, 0, "ENDTAB");
        Table(out, "STYLE", 1);
        Pair(out, 0, "STYLE");
        Pair(out, 2, "STANDARD");
        Pair(out, 70, "0");
        Pair(out, 40, "0.0");
        Pair(out, 41, "1.0");
        Pair(out, 50, "0.0");
        Pair(out, 71, "0");
        Pair(out, 42, kLabelHeightText);
        Pair(out, 3, "txt");
        // Chinese CAD programs draw GBK text with their big font of that name.
        Pair(out, 4, m_nCodePage == 936 ? "gbcbig.shx" : "");
        Pair(out, 0, "ENDTAB");
        Pair(out, 0, "ENDSEC");

        Section(out, "BLOCKS");
        Pair(out, 0, "ENDSEC");
        Section(out, "ENTITIES");
        out += m_strEntities;
        Pair(out, 0, "ENDSEC");
        Pair(out, 0, "EOF");
    }

private:
    static constexpr double kLabelHeight = 0.5;  // metres, as drawn
    // The same height as kLabelHeight, which only serves the extents; this text is what the
    // drawing holds. Change both together.
    static constexpr const char* kLabelHeightText = "0.5";
    static constexpr double kLabelOffset = 0.25;

    // A group code and its value, each on its own line, CR LF as the combined file.
    static void Code(std::string& out, int code)
    {
        AppendInteger(out, code, 3);
        out += "\r\n";
    }
    static void Pair(std::string& out, int code, const std::string& value)
    {
        // Readers take the file two lines at a time, so a line break inside a value would put
        // every later code and value out of step.
        Code(out, code);
        out += value;
        out += "\r\n";
    }
    static void Number(std::string& out, int code, double value)
    {
        Code(out, code);
        AppendFixed3(out, value);
        out += "\r\n";
    }
    static void Coordinates(std::string& out, int code, double x, double y, double z)
    {
        // The group code tells the axis: 10 for x gives 20 for y and 30 for z.
        Number(out, code, x);
        Number(out, code + 10, y);
        Number(out, code + 20, z);
    }
    static void Extent(std::string& out, const std::vector<double>& xyz)
    {
        // Only x is tested, as End passes the same number three times for an empty drawing.
        if (xyz[0] >= 1e20 || xyz[0] <= -1e20) {
            // An empty drawing, as CAD programs write it.
            const std::string value = xyz[0] > 0 ? "1.0E+20" : "-1.0E+20";
            Pair(out, 10, value);
            Pair(out, 20, value);
            Pair(out, 30, value);
        } else {
            Coordinates(out, 10, xyz[0], xyz[1], xyz[2]);
        }
    }
    // Opens a section only; the caller writes the closing ENDSEC. Table likewise leaves ENDTAB to
    // its caller.
    static void Section(std::string& out, const char* name)
    {
        Pair(out, 0, "SECTION");
        Pair(out, 2, name);
    }
    static void Table(std::string& out, const char* name, size_t count)
    {
        Pair(out, 0, "TABLE");
        Pair(out, 2, name);
        Pair(out, 70, std::to_string(count));
    }
    // The pairs written after this belong to the entity until the next group code 0, so they must
    // follow directly.
    static void Entity(std::string& out, const char* type, const std::string& layer)
    {
        Pair(out, 0, type);
        Pair(out, 8, layer);
    }

    void Extend(double x, double y, double z)
    {
        const double point[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            // The first point replaces the zeros outright. Otherwise a drawing around x = 500000
            // would have a minimum of 0. The flag is cleared after the loop so that all three axes
            // do this.
            m_min[i] = m_bEmpty ? point[i] : std::min(m_min[i], point[i]);
            m_max[i] = m_bEmpty ? point[i] : std::max(m_max[i], point[i]);
        }
        m_bEmpty = false;
    }

    // The layer of a code: "0" for none; characters that a layer name may not hold become
    // "_". CAD programs compare layer names without case, so the table lists each once, in
    // the spelling first seen.
    std::string LayerOf(const std::string& code)
    {
        if (code.empty())
            return "0";
        std::string layer;
        std::string key;
        for (size_t i = 0; i < code.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(code[i]);
            // Both bytes are copied unexamined, or a second byte of 0x5C would be taken for a
            // backslash and split the character. A lead byte that ends the code has no partner and
            // goes through the single-byte path, which keeps it.
            if (IsLeadByte(m_nCodePage, c) && i + 1 < code.size()) {
                layer.append(code, i, 2);
                key.append(code, i, 2);
                ++i;
                continue;
            }
            static constexpr char kNotInNames[] = "<>/\\\":;?*|=,`";
            // The search stops one short of the array's end to leave out its terminating zero.
            const bool bRefused = c < 0x20 || c == 0x7F ||
                                  std::find(std::begin(kNotInNames), std::end(kNotInNames) - 1, static_cast<char>(c)) !=
                                      std::end(kNotInNames) - 1;
            const char written = bRefused ? '_' : static_cast<char>(c);
            layer += written;
            // Only ASCII letters are folded, so layers that differ in the case of other letters
            // are listed separately.
            key += (written >= 'A' && written <= 'Z') ? static_cast<char>(written - 'A' + 'a') : written;
        }
        // The two lists grow together, one entry each. "0" is not entered, because End adds it
        // itself.
        if (std::find(m_layerKeys.begin(), m_layerKeys.end(), key) == m_layerKeys.end() && key != "0") {
            m_layerKeys.push_back(key);
            m_layers.push_back(layer);
        }
        // The record keeps its own spelling: after "Tree", a code "TREE" is drawn on "TREE" while
        // the table lists only "Tree".
        return layer;
    }

    // A name as a TEXT entity shows it: "%%" starts a control code there, and a "%%%" is
    // a percent sign.
    static std::string LabelOf(const std::string& name)
    {
        if (name.find("%%") == std::string::npos)
            return name;
        std::string label;
        // Once the name holds a "%%", every percent sign is tripled: "a%%d" becomes "a%%%%%%d",
        // while "50%" was returned unchanged above. Going byte by byte is sound, as "%" is not a
        // second byte in the two-byte code pages.
        for (const char c : name)
            label += c == '%' ? std::string("%%%") : std::string(1, c);
        return label;
    }

    unsigned m_nCodePage;
    std::string m_strEntities;
    std::vector<std::string> m_layers;     // as first spelt, in order of appearance
    std::vector<std::string> m_layerKeys;  // the same, in lower case
    bool m_bEmpty = true;
    double m_min[3] = {};
    double m_max[3] = {};
};

// Names and codes as JSON strings: quotes, backslashes and control characters escaped.
void AppendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        // Unsigned, because where char is signed the bytes of UTF-8 characters are negative and
        // would pass the test for control characters below.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// Text in an XML element: markup characters as entities; control characters, which XML
// cannot hold at all, as the replacement character.
void AppendXmlText(std::string& out, const std::string& text)
{
    for (const char c : text) {
        // The test below spares only the tab, so line breaks are replaced too. Quotes stay as they
        // are, which suits element content but not an attribute value.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (byte < 0x20 && c != '\t')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
}

// Longitude, latitude and height as both formats write them, "," between.
void AppendLonLatHeight(std::string& out, const GeoPoint& point, double height)
{
    // Longitude comes first in both formats. The height is written as given, with no conversion.
    AppendFixed(out, point.lon, kDegreeDecimals);
    out += ',';
    AppendFixed(out, point.lat, kDegreeDecimals);
    out += ',';
    AppendFixed3(out, height);
}

class CGeoJson : public IOutputFormat
{
public:
    explicit CGeoJson(const CrsDefinition& crs) : m_converter(crs) {}

    void Begin(std::string& out, const ITextEncoder*) override
    {
        // UTF-8 without a byte-order mark, as the format requires.
        out += "{\"type\":\"FeatureCollection\",\"features\":[";
    }
    bool Append(std::string& out, const CRecord& record) override
    {
        // The comma goes before each feature but the first, since JSON allows none after the last
        // and Append cannot know which record that is.
        out += m_bFirst ? "\n" : ",\n";
        m_bFirst = false;
        out += "{\"type\":\"Feature\",\"geometry\":";
        if (record.HasCoordinates()) {
            // The converter is given the easting first, so Y goes before X.
            const std::optional<GeoPoint> point = m_converter.ToLonLat(record.m_y, record.m_x);
            // The separator and the start of the feature are already in `out` here, so after a
            // false return the text is not a complete document.
            if (!point)
                return false;
            out += "{\"type\":\"Point\",\"coordinates\":[";
            AppendLonLatHeight(out, *point, record.m_z);
            out += "]}";
        } else {
            // A record without coordinates stays in the file with its name and code; a null
            // geometry is valid GeoJSON.
            out += "null";
        }
        out += ",\"properties\":{\"name\":";
        AppendJsonString(out, record.m_strName);
        out += ",\"code\":";
        AppendJsonString(out, record.m_strCode);
        out += "}}";
        return true;
    }
    void End(std::string& out) override { out += "\n]}\n"; }

private:
    CGeographicConverter m_converter;
    bool m_bFirst = true;
};

class CKml : public IOutputFormat
{
public:
    explicit CKml(const CrsDefinition& crs) : m_converter(crs) {}

    void Begin(std::string& out, const ITextEncoder*) override
    {
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
               "<Document>\n";
    }
    bool Append(std::string& out, const CRecord& record) override
    {
        std::optional<GeoPoint> point;
        // The conversion runs before anything is written, so a failure leaves `out` untouched.
        // `point` stays empty for a record without coordinates, which then gets a placemark with
        // no Point.
        if (record.HasCoordinates() && !(point = m_converter.ToLonLat(record.m_y, record.m_x)))
            return false;
        out += "<Placemark><name>";
        AppendXmlText(out, record.m_strName);
        out += "</name><ExtendedData><Data name=\"code\"><value>";
        AppendXmlText(out, record.m_strCode);
        out += "</value></Data></ExtendedData>";
        if (point) {
            out += "<Point><coordinates>";
            AppendLonLatHeight(out, *point, record.m_z);
            out += "</coordinates></Point>";
        }
        out += "</Placemark>\n";
        return true;
    }
    void End(std::string& out) override { out += "</Document>\n</kml>\n"; }

private:
    CGeographicConverter m_converter;
};

// `ending` must be in lower case, since only the name is folded. For "A.DXF" and ".dxf" the
// comparison starts at index 1; the length test keeps that subtraction from wrapping round.
bool EndsWithNoCase(const std::string& name, const char* ending)
{
    const size_t n = std::char_traits<char>::length(ending);
    if (name.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[name.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i])
            return false;
    }
    return true;
}
}  // namespace

std::optional<OutputFileType> ParseFileType(const std::string& name)
{
    // Comparing with FileTypeName keeps both directions in step, but a new type has to be added to
    // this list. The match is exact, so "DXF" is refused.
    for (const OutputFileType type :
         {OutputFileType::kText, OutputFileType::kDxf, OutputFileType::kGeoJson, OutputFileType::kKml})
        if (name == FileTypeName(type))
            return type;
    return std::nullopt;
}

const char* FileTypeName(OutputFileType type)
{
    // Skips the dot, so ".dxf" gives "dxf". The pointer is into a string literal and stays valid.
    return ExtensionOf(type) + 1;
}

std::optional<OutputFileType> FileTypeOfName(const std::string& name)
{
    // Text is left out, so "a.txt" gives nullopt just as an unknown extension does, and the caller
    // decides.
    for (const OutputFileType type : {OutputFileType::kDxf, OutputFileType::kGeoJson, OutputFileType::kKml})
        if (EndsWithNoCase(name, ExtensionOf(type)))
            return type;
    return std::nullopt;
}

const char* ExtensionOf(OutputFileType type)
{
    switch (type) {
    case OutputFileType::kDxf:
        return ".dxf";
    case OutputFileType::kGeoJson:
        return ".geojson";
    case OutputFileType::kKml:
        return ".kml";
    case OutputFileType::kText:
        break;
    }
    return ".txt";
}

bool IsDxfCodePage(unsigned codePage)
{
    return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 ||
           (codePage >= 1250 && codePage <= 1258);
}

std::unique_ptr<IOutputFormat> MakeOutputFormat(const FileFormat& format, int order)
{
    // A GeoJSON or KML format without a coordinate system leaves the switch and gets the text
    // writer, with no error. Callers have to set `crs` first, as the result does not show the
    // change.
    switch (format.type) {
    case OutputFileType::kDxf:
        return std::make_unique<CDxfDrawing>(format.codePage);
    case OutputFileType::kGeoJson:
        if (format.crs)
            return std::make_unique<CGeoJson>(*format.crs);
        break;
    case OutputFileType::kKml:
        if (format.crs)
            return std::make_unique<CKml>(*format.crs);
        break;
    case OutputFileType::kText:
        break;
    }
    return std::make_unique<CTextLines>(order);
}
