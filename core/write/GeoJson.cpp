// GeoJSON (RFC 7946): a feature for each point, WGS 84 longitude and latitude with the
// height, its name and code as properties.
#include "write/PointFormats.h"

#include <cstdio>

#include "write/LonLatText.h"

namespace {
using lonlat_text::AppendLonLatHeight;
using lonlat_text::kReplacement;
using lonlat_text::NextCodePoint;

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
}  // namespace

std::unique_ptr<IOutputFormat> MakeGeoJson(const FileFormat& format, int)
{
    return format.crs ? std::make_unique<CGeoJson>(*format.crs) : nullptr;
}
