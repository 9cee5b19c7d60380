// KML 2.2, for Google Earth: a placemark for each point, WGS 84 longitude and latitude with
// the height, its name, and its code in ExtendedData.
#include "write/PointFormats.h"

#include "write/LonLatText.h"

namespace {
using lonlat_text::AppendLonLatHeight;
using lonlat_text::kReplacement;
using lonlat_text::NextCodePoint;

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
}  // namespace

std::unique_ptr<IOutputFormat> MakeKml(const FileFormat& format, int)
{
    return format.crs ? std::make_unique<CKml>(*format.crs) : nullptr;
}
