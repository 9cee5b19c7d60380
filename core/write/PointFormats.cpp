#include "PointFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "format/AsciiText.h"
#include "read/NumberText.h"

namespace {
// Longitude and latitude to a billionth of a degree (about 0.1 mm), the height as the
// combined file writes it.
constexpr int kDegreeDecimals = 9;

// True when text[i] and text[i + 1] are one two-byte character of the code page: its second
// byte may look like ASCII ("\\", "|", "`", "^", letters) and is never a character of its
// own. A lead byte before a byte that no character ends with (a control byte, a space) is
// taken alone, so that the writers never hide such a byte in a character; checked text
// holds no such pair anyway.
bool IsDoubleByteAt(unsigned codePage, const std::string& text, size_t i)
{
    if (i + 1 >= text.size())
        return false;
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const unsigned char trail = static_cast<unsigned char>(text[i + 1]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
        return false;
    switch (codePage) {
    case 932:
        return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    case 936:
    case 949:
    case 950:
        return lead >= 0x81 && lead <= 0xFE;
    default:
        return false;
    }
}

class CDxfDrawing : public IOutputFormat
{
public:
    explicit CDxfDrawing(unsigned codePage) : m_nCodePage(codePage) {}

    void Begin(std::string&, const ITextEncoder*) override {}
    // The drawing names its code page and keeps the bytes; the encoder only checks them.
    bool WritesEncodedText() const override { return false; }

    bool Append(std::string&, const CRecord& record) override
    {
        if (!record.HasCoordinates())
            return true;  // nothing to draw; the summary counts it
        const std::string layer = LayerOf(record.m_strCode);
        // Surveyors' X is the northing: the drawing's x is the easting Y.
        const double x = record.m_y;
        const double y = record.m_x;
        const double z = record.m_z;
        Entity(m_strEntities, "POINT", layer);
        Coordinates(m_strEntities, 10, x, y, z);
        Entity(m_strEntities, "TEXT", layer);
        Coordinates(m_strEntities, 10, x + kLabelOffset, y + kLabelOffset, z);
        Pair(m_strEntities, 40, kLabelHeightText);
        Pair(m_strEntities, 1, LabelOf(record.m_strName));
        Extend(x, y, z);
        Extend(x + kLabelOffset, y + kLabelOffset, z);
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
        Pair(out, 3, "ANSI_" + std::to_string(m_nCodePage));
        Pair(out, 9, "$INSBASE");
        Coordinates(out, 10, 0, 0, 0);
        Pair(out, 9, "$EXTMIN");
        Extent(out, m_min, "1.0E+20");
        Pair(out, 9, "$EXTMAX");
        Extent(out, m_max, "-1.0E+20");
        Pair(out, 0, "ENDSEC");

        Section(out, "TABLES");
        Table(out, "LTYPE", 1);
        Pair(out, 0, "LTYPE");
        Pair(out, 2, "CONTINUOUS");
        Pair(out, 70, "0");
        Pair(out, 3, "Solid line");
        Pair(out, 72, "65");
        Pair(out, 73, "0");
        Pair(out, 40, "0.0");
        Pair(out, 0, "ENDTAB");
        std::vector<std::string> layers{"0"};
        for (const std::string& layer : m_layers)
            if (layer != "0")
                layers.push_back(layer);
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
        Number(out, code, x);
        Number(out, code + 10, y);
        Number(out, code + 20, z);
    }
    // One corner of the extents; an empty drawing has them inverted, as CAD programs write
    // it. A point's own coordinates may be of any size, 1e20 and beyond included.
    void Extent(std::string& out, const double (&xyz)[3], const char* emptyValue) const
    {
        if (m_bEmpty) {
            Pair(out, 10, emptyValue);
            Pair(out, 20, emptyValue);
            Pair(out, 30, emptyValue);
        } else {
            Coordinates(out, 10, xyz[0], xyz[1], xyz[2]);
        }
    }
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
    static void Entity(std::string& out, const char* type, const std::string& layer)
    {
        Pair(out, 0, type);
        Pair(out, 8, layer);
    }

    void Extend(double x, double y, double z)
    {
        const double point[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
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
            if (IsDoubleByteAt(m_nCodePage, code, i)) {
                layer.append(code, i, 2);
                key.append(code, i, 2);
                ++i;
                continue;
            }
            static constexpr char kNotInNames[] = "<>/\\\":;?*|=,`";
            const bool bRefused = c < 0x20 || c == 0x7F ||
                                  std::find(std::begin(kNotInNames), std::end(kNotInNames) - 1, static_cast<char>(c)) !=
                                      std::end(kNotInNames) - 1;
            const char written = bRefused ? '_' : static_cast<char>(c);
            layer += written;
            key += AsciiLower(written);
        }
        if (std::find(m_layerKeys.begin(), m_layerKeys.end(), key) == m_layerKeys.end() && key != "0") {
            m_layerKeys.push_back(key);
            m_layers.push_back(layer);
        }
        return layer;
    }

    // A name as a TEXT entity's value. Control bytes take DXF's caret form ("^M" a CR, "^J"
    // a line feed, "^@" a NUL), so that no reader ends the line or the value early, and a
    // "^" is written "^ ". The text has been checked in its code page: a lead byte and its
    // trail byte go as they are, as readers decode the code page before the carets. "%%"
    // starts a control code there, and a "%%%" is a percent sign.
    std::string LabelOf(const std::string& name) const
    {
        const bool bControlCodes = name.find("%%") != std::string::npos;
        std::string label;
        label.reserve(name.size() + name.size() / 8);
        for (size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            const unsigned char byte = static_cast<unsigned char>(c);
            if (IsDoubleByteAt(m_nCodePage, name, i)) {
                label.append(name, i, 2);
                ++i;
            } else if (byte < 0x20) {
                label += '^';
                label += static_cast<char>(byte + 0x40);
            } else if (c == '^') {
                label += "^ ";
            } else if (c == '%' && bControlCodes) {
                label += "%%%";
            } else {
                label += c;
            }
        }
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

// The next character of UTF-8 text at `i`, its length in `length`: U+FFFD for a byte that
// starts no valid sequence (overlong forms and surrogates included), which then is one byte
// long. The encoders deliver valid UTF-8; this keeps the files valid whatever they are given.
char32_t NextCodePoint(const std::string& text, size_t i, size_t& length)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    length = 1;
    if (lead < 0x80)
        return lead;
    size_t n;
    char32_t cp;
    char32_t lowest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, cp = lead & 0x1Fu, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, cp = lead & 0x0Fu, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, cp = lead & 0x07u, lowest = 0x10000;
    } else {
        return 0xFFFD;
    }
    if (i + n > text.size())
        return 0xFFFD;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char trail = static_cast<unsigned char>(text[i + k]);
        if ((trail & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (trail & 0x3Fu);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    length = n;
    return cp;
}

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Names and codes as JSON strings: quotes, backslashes and control characters escaped, the
// rest as UTF-8 (text that is not UTF-8 as U+FFFD), as RFC 8259 asks.
void AppendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    for (size_t i = 0; i < text.size();) {
        size_t length;
        const char32_t cp = NextCodePoint(text, i, length);
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (cp < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[cp >> 4];
            out += kHex[cp & 0xF];
        } else if (cp == 0xFFFD && length == 1) {
            out += kReplacement;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    out += '"';
}

// True for the characters that XML 1.0 can hold (its Char production).
bool IsXmlChar(char32_t cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Text in an XML element: markup characters as entities, a CR as "&#13;" (a
// reader would make a bare one a line feed); characters that XML 1.0 cannot hold at all
// (control characters, U+FFFE, U+FFFF) as the replacement character.
void AppendXmlText(std::string& out, const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        size_t length;
        const char32_t cp = NextCodePoint(text, i, length);
        if (cp == '&')
            out += "&amp;";
        else if (cp == '<')
            out += "&lt;";
        else if (cp == '>')
            out += "&gt;";
        else if (cp == '\r')
            out += "&#13;";
        else if (!IsXmlChar(cp) || (cp == 0xFFFD && length == 1))
            out += kReplacement;
        else
            out.append(text, i, length);
        i += length;
    }
}

// Longitude, latitude and height as both formats write them, "," between.
void AppendLonLatHeight(std::string& out, const GeoPoint& point, double height)
{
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
        out += m_bFirst ? "\n" : ",\n";
        m_bFirst = false;
        out += "{\"type\":\"Feature\",\"geometry\":";
        if (record.HasCoordinates()) {
            const std::optional<GeoPoint> point = m_converter.ToLonLat(record.m_y, record.m_x);
            if (!point)
                return false;
            out += "{\"type\":\"Point\",\"coordinates\":[";
            AppendLonLatHeight(out, *point, record.m_z);
            out += "]}";
        } else {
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

// The name as Windows creates it: trailing dots and spaces dropped, so that "job.dxf." is
// job.dxf there.
std::string_view WithoutTrailingDotsAndSpaces(std::string_view name)
{
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.remove_suffix(1);
    return name;
}
}  // namespace

std::optional<OutputFileType> ParseFileType(const std::string& name)
{
    for (const OutputType& type : kOutputTypes)
        if (name == type.name)
            return type.type;
    return std::nullopt;
}

const char* FileTypeName(OutputFileType type)
{
    return OutputTypeOf(type).name;
}

std::optional<OutputFileType> FileTypeOfName(const std::string& name)
{
    for (const OutputType& type : kOutputTypes)
        if (type.type != OutputFileType::kText && EndsWithNoCase(WithoutTrailingDotsAndSpaces(name), type.extension))
            return type.type;
    return std::nullopt;
}

bool NeedsCrs(OutputFileType type)
{
    return OutputTypeOf(type).bNeedsCrs;
}

const char* ExtensionOf(OutputFileType type)
{
    return OutputTypeOf(type).extension;
}

std::string OutputTypeList(bool (*pick)(const OutputType&), bool bExtensions)
{
    std::vector<const char*> words;
    for (const OutputType& type : kOutputTypes)
        if (pick(type))
            words.push_back(bExtensions ? type.extension : type.name);
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text.append(i == 0 ? "" : i + 1 == words.size() && !bExtensions ? " or " : ", ").append(words[i]);
    return text;
}

std::string OutputFilterText()
{
    std::string filter;
    for (const OutputType& type : kOutputTypes)
        if (type.filter)
            filter.append(filter.empty() ? "" : "|").append(type.filter);
    return filter;
}

bool IsDxfCodePage(unsigned codePage)
{
    return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 ||
           (codePage >= 1250 && codePage <= 1258);
}

std::unique_ptr<IOutputFormat> MakeTextLines(const FileFormat&, int order)
{
    return std::make_unique<CTextLines>(order);
}

std::unique_ptr<IOutputFormat> MakeDxfDrawing(const FileFormat& format, int)
{
    return std::make_unique<CDxfDrawing>(format.codePage);
}

std::unique_ptr<IOutputFormat> MakeGeoJson(const FileFormat& format, int)
{
    return format.crs ? std::make_unique<CGeoJson>(*format.crs) : nullptr;
}

std::unique_ptr<IOutputFormat> MakeKml(const FileFormat& format, int)
{
    return format.crs ? std::make_unique<CKml>(*format.crs) : nullptr;
}

std::unique_ptr<IOutputFormat> MakeOutputFormat(const FileFormat& format, int order)
{
    const OutputType& type = OutputTypeOf(format.type);
    if (type.bNeedsCrs && !format.crs)
        return nullptr;
    return type.make(format, order);
}
