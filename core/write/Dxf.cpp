// The DXF drawing: an AutoCAD R12 ASCII file for CAD, a POINT and its name's TEXT for each
// point with coordinates, on the layer of its code.
#include "write/PointFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "format/AsciiText.h"
#include "format/DoubleByte.h"
#include "read/NumberText.h"

namespace {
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
}  // namespace

bool IsDxfCodePage(unsigned codePage)
{
    return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 ||
           (codePage >= 1250 && codePage <= 1258);
}

std::unique_ptr<IOutputFormat> MakeDxfDrawing(const FileFormat& format, int)
{
    return std::make_unique<CDxfDrawing>(format.codePage);
}
