// The writers for other programs on arbitrary records: names and codes of any bytes,
// coordinates of any size or none, through a DXF drawing, GeoJSON and KML. Each file is
// checked by its own grammar here (not by the writer's code) and read back: the caret form,
// the JSON escapes and the XML entities must give back the text that went in.
//
// Input: a byte of settings, then records, each a byte of flags (bit 0 coordinates, bit 1
// coordinates folded into the zone of EPSG:4548, so that GeoJSON and KML place them), a
// two-byte length and the name, a two-byte length and the code, and with coordinates three
// doubles (their bytes as they come, non-finite ones made 0).
// Settings: bits 0-1 the format (DXF, GeoJSON, KML; 3 is DXF), bits 2-3 the code page.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "format/DoubleByte.h"
#include "read/NumberText.h"
#include "write/OutputText.h"
#include "write/PointFormats.h"
#include "TextEncoding.h"

namespace {

// Reads the fuzz bytes from front to back. Running out is no error: Byte gives 0 and Bytes gives
// what is left, so an input cut at an odd place still makes records.
struct Input
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool Empty() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::string Bytes(size_t n)
    {
        // The inner min keeps the subtraction from wrapping below zero; a request for 100 bytes
        // with 3 left returns 3.
        n = std::min(n, size - std::min(at, size));
        std::string s(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return s;
    }
    double Double()
    {
        // Starts at 0 so that a short read leaves the bytes it did not fill zero.
        double d = 0;
        const std::string bytes = Bytes(sizeof d);
        std::memcpy(&d, bytes.data(), bytes.size());
        return std::isfinite(d) ? d : 0.0;
    }
};

// ---------------------------------------------------------------------------------------
// DXF

// A TEXT value read back as DXF readers decode it: "^" and the next byte one control byte
// ("^ " a caret); with "%%" in it, each run of percent signs three times as long as written.
std::string DecodeLabel(const std::string& label, unsigned codePage)
{
    // The label is decoded in two passes: carets and two-byte characters first, then the percent
    // runs in the text this gives.
    std::string decoded;
    for (size_t i = 0; i < label.size(); ++i) {
        // A two-byte character is copied whole: its second byte may have the value of "^" (0x5E)
        // and must not be taken for a caret.
        if (IsDoubleByteAt(codePage, label, i)) {
            decoded.append(label, i, 2);
            ++i;
        } else if (label[i] == '^') {
            FUZZ_CHECK(i + 1 < label.size(), "a caret at the end of a label");
            const unsigned char next = static_cast<unsigned char>(label[++i]);
            // "^J" has 0x4A after the caret and decodes to 0x0A; the range 0x40 to 0x5F covers the
            // control bytes 0 to 0x1F.
            FUZZ_CHECK(next == ' ' || (next >= 0x40 && next < 0x60), "a caret before " + std::to_string(next));
            decoded += next == ' ' ? '^' : static_cast<char>(next - 0x40);
        } else {
            const unsigned char byte = static_cast<unsigned char>(label[i]);
            FUZZ_CHECK(byte >= 0x20, "a control byte in a label");
            decoded += label[i];
        }
    }
    // Without a "%%" the percent signs stand as written. With one, the single signs must be
    // tripled as well: the name "a%b%%" has to come as "a%%%b%%%%%%".
    if (decoded.find("%%") == std::string::npos)
        return decoded;
    std::string plain;
    for (size_t i = 0; i < decoded.size();) {
        if (decoded[i] != '%') {
            plain += decoded[i++];
            continue;
        }
        size_t n = 0;
        while (i < decoded.size() && decoded[i] == '%')
            ++n, ++i;
        FUZZ_CHECK(n % 3 == 0, "a run of percent signs not tripled");
        plain.append(n / 3, '%');
    }
    return plain;
}

// The layer a code must be drawn on: control bytes and the characters a layer name may not
// hold as "_", two-byte characters whole.
std::string ExpectedLayer(const std::string& code, unsigned codePage)
{
    // Layer "0" is DXF's standard layer, expected here for points without a code.
    if (code.empty())
        return "0";
    std::string layer;
    for (size_t i = 0; i < code.size(); ++i) {
        // A second byte can equal a character such as "\" or "|"; replacing it with "_" would
        // break the character in two.
        if (IsDoubleByteAt(codePage, code, i)) {
            layer.append(code, i, 2);
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(code[i]);
        // The test for control bytes comes first and so keeps 0 away from strchr, which would find
        // the string's own end. "A/B" becomes "A_B".
        layer += c < 0x20 || c == 0x7F || std::strchr("<>/\\\":;?*|=,`", c) ? '_' : code[i];
    }
    return layer;
}

// Expected coordinates go through AppendFixed3, the number writer that the fuzz_numbers target
// compares with printf.
std::string Fixed3(double value)
{
    std::string s;
    AppendFixed3(s, value);
    return s;
}

// One DXF group: a line with the numeric code, then a line with the value.
struct Pair
{
    int code;
    std::string value;
};

// Works in three stages: text to lines, lines to pairs, then one walk over the pairs with p in the
// order the drawing must have, which is header, entities, end.
void CheckDxf(const std::string& text, const std::vector<CRecord>& written, unsigned codePage)
{
    // Lines: CR LF each, the last one too; no CR, LF or NUL inside any.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        FUZZ_CHECK(end != std::string::npos, "a line without CR LF at the end");
        std::string line = text.substr(start, end - start);
        // The explicit length 3 is needed: a plain literal would end at its NUL and leave that
        // byte out of the search.
        FUZZ_CHECK(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
                   "a CR, LF or NUL in a line");
        lines.push_back(std::move(line));
        start = end + 2;
    }
    FUZZ_CHECK(lines.size() % 2 == 0, "an odd number of lines");
    std::vector<Pair> pairs;
    for (size_t i = 0; i < lines.size(); i += 2) {
        const std::string& c = lines[i];
        // Leading spaces are accepted, as DXF files often pad their group codes; after them
        // nothing but digits may follow.
        size_t k = 0;
        while (k < c.size() && c[k] == ' ')
            ++k;
        FUZZ_CHECK(k < c.size(), "an empty group code");
        for (size_t d = k; d < c.size(); ++d)
            FUZZ_CHECK(c[d] >= '0' && c[d] <= '9', "a group code that is no number: " + c);
        // The digit check above is what lets atoi be used without an error test of its own.
        pairs.push_back({std::atoi(c.c_str()), lines[i + 1]});
    }
    size_t p = 0;
    // Advances p by one pair. A null value accepts whatever text comes with the code, and the text
    // is returned for the caller to check.
    const auto expect = [&](int code, const char* value) {
        FUZZ_CHECK(p < pairs.size() && pairs[p].code == code && (!value || pairs[p].value == value),
                   std::string("expected ") + std::to_string(code) + " " + (value ? value : "(any)"));
        return pairs[p++].value;
    };
    // The whole value must be consumed, so "12.5x" fails although strtod would return 12.5 for it.
    const auto number = [&](int code) {
        const std::string v = expect(code, nullptr);
        char* end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        FUZZ_CHECK(!v.empty() && *end == '\0', "a number that is not one: " + v);
        return d;
    };
    expect(0, "SECTION");
    expect(2, "HEADER");
    // Comparisons with NaN are false, so if the header lacks its extents the range check on the
    // first coordinate fails.
    double extent[2][3] = {{NAN, NAN, NAN}, {NAN, NAN, NAN}};
    while (p < pairs.size() && !(pairs[p].code == 0 && pairs[p].value == "ENDSEC")) {
        const std::string name = expect(9, nullptr);
        // The comparison with $EXTMAX serves as the row index, 0 for the minimum and 1 for the
        // maximum; the three axes have the codes 10, 20 and 30.
        if (name == "$EXTMIN" || name == "$EXTMAX")
            for (int axis = 0; axis < 3; ++axis)
                extent[name == "$EXTMAX"][axis] = number(10 + 10 * axis);
        else
            ++p;  // one value; $INSBASE has three
        // Passes further values of the same variable, up to the next variable name (9) or the
        // section's end (0).
        while (p < pairs.size() && pairs[p].code != 9 && pairs[p].code != 0)
            ++p;
    }
    expect(0, "ENDSEC");
    // Whatever lies between the header and the entities is passed without being looked at.
    while (p < pairs.size() && !(pairs[p].code == 2 && pairs[p].value == "ENTITIES"))
        ++p;
    expect(2, "ENTITIES");
    for (size_t r = 0; r < written.size(); ++r) {
        // A record without coordinates can be in the written list, but it has no entity in the
        // drawing.
        if (!written[r].HasCoordinates())
            continue;
        const std::string layer = ExpectedLayer(written[r].m_strCode, codePage);
        // The record holds the northing in m_x and the easting in m_y, while the drawing takes the
        // easting first, so the two change places.
        const double xyz[3] = {written[r].m_y, written[r].m_x, written[r].m_z};
        for (const char* type : {"POINT", "TEXT"}) {
            expect(0, type);
            FUZZ_CHECK(expect(8, nullptr) == layer, "a layer other than its code's");
            for (int axis = 0; axis < 3; ++axis) {
                const std::string v = expect(10 + 10 * axis, nullptr);
                // The exact text is required of the POINT alone; the TEXT has to lie within the
                // extents, as the point does.
                if (type[0] == 'P')
                    FUZZ_CHECK(v == Fixed3(xyz[axis]), "a point's coordinate " + v);
                const double d = std::strtod(v.c_str(), nullptr);
                FUZZ_CHECK(d >= extent[0][axis] && d <= extent[1][axis], "a coordinate outside the extents: " + v);
            }
        }
        // Code 40 is the text height, accepted with whatever value it has.
        expect(40, nullptr);
        FUZZ_CHECK(DecodeLabel(expect(1, nullptr), codePage) == written[r].m_strName, "a label that is not the name");
    }
    expect(0, "ENDSEC");
    expect(0, "EOF");
    FUZZ_CHECK(p == pairs.size(), "pairs after EOF");
}

// ---------------------------------------------------------------------------------------
// UTF-8, shared by the JSON and XML checks: the next code point, or -1 for bytes that are
// not UTF-8 (overlong forms and surrogates included).
long NextUtf8(const std::string& s, size_t& i)
{
    // i must be below the size. It moves on success alone; after -1 it still points at the byte
    // that was refused.
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length; a continuation byte (10xxxxxx) or a byte from
    // 0xF8 up gives 0.
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size())
        return -1;
    // The mask drops the length bits: 0x1F is left for two bytes, 0x0F for three and 0x07 for
    // four.
    long cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (t & 0x3F);
    }
    // Indexed by the length. C0 80 decodes to 0, which is below the 0x80 that two bytes must
    // reach, and is refused as overlong.
    static const long kLowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLowest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    i += n;
    return cp;
}

// Does not test its argument: the callers pass code points they have already checked. U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, long cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ---------------------------------------------------------------------------------------
// JSON, as strictly as RFC 8259 reads it.

struct Json
{
    // Tells which of the fields below counts. For true and false the parser records the kind
    // alone, not which of the two it was.
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    std::string text;  // a string's value, a number's text
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> items;

    // Gives the first member of that name, or null. The pointer leads into this object, so it must
    // not outlive it.
    const Json* Member(const std::string& name) const
    {
        for (const auto& m : members)
            if (m.first == name)
                return &m.second;
        return nullptr;
    }
};

// A recursive descent over one shared position, m_i: the reading methods begin there and leave it
// just after what they took. The text is held by reference, so it has to outlive the parser.
class CJsonParser
{
public:
    explicit CJsonParser(const std::string& s) : m_s(s) {}

    Json Document()
    {
        Json value = Value(0);
        Space();
        FUZZ_CHECK(m_i == m_s.size(), "text after the JSON value");
        return value;
    }

private:
    void Space()
    {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\n' || m_s[m_i] == '\r'))
            ++m_i;
    }
    // NUL stands for the end of the text. No JSON token begins with it, so running out shows up as
    // a mismatch.
    char Peek() { return m_i < m_s.size() ? m_s[m_i] : '\0'; }
    void Take(char c)
    {
        FUZZ_CHECK(Peek() == c, std::string("JSON: expected ") + c + " at " + std::to_string(m_i));
        ++m_i;
    }
    bool Word(const char* w)
    {
        // compare stops at the end of the text, so a word cut short is a mismatch, and m_i stays
        // where it was for the next attempt.
        if (m_s.compare(m_i, std::strlen(w), w) != 0)
            return false;
        m_i += std::strlen(w);
        return true;
    }
    Json Value(int depth)
    {
        // Bounds the recursion, and with it the stack that nested arrays and objects can use.
        FUZZ_CHECK(depth < 64, "JSON nested too deep");
        Space();
        Json v;
        const char c = Peek();
        if (c == '{') {
            v.kind = Json::kObject;
            ++m_i;
            Space();
            if (Peek() == '}') {
                ++m_i;
                return v;
            }
            for (;;) {
                Space();
                std::string name = String();
                Space();
                Take(':');
                v.members.emplace_back(std::move(name), Value(depth + 1));
                Space();
                // After a comma the loop asks for a name again, so an object with a comma before
                // its closing brace fails in String.
                if (Peek() == ',') {
                    ++m_i;
                    continue;
                }
                Take('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = Json::kArray;
            ++m_i;
            Space();
            if (Peek() == ']') {
                ++m_i;
                return v;
            }
            for (;;) {
                v.items.push_back(Value(depth + 1));
                Space();
                // A comma must be followed by another value: "[1,]" reaches the number branch with
                // "]" and fails there.
                if (Peek() == ',') {
                    ++m_i;
                    continue;
                }
                Take(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = Json::kString;
            v.text = String();
            return v;
        }
        if (Word("true") || Word("false")) {
            v.kind = Json::kBool;
            return v;
        }
        if (Word("null"))
            return v;
        v.kind = Json::kNumber;
        const size_t start = m_i;
        if (Peek() == '-')
            ++m_i;
        FUZZ_CHECK(Peek() >= '0' && Peek() <= '9', "JSON: no value at " + std::to_string(m_i));
        // A leading 0 ends the whole part: in "01" the 1 is left over, and the caller refuses it.
        if (Peek() == '0')
            ++m_i;
        else
            Digits();
        if (Peek() == '.') {
            ++m_i;
            FUZZ_CHECK(Peek() >= '0' && Peek() <= '9', "JSON: no digit after the point");
            Digits();
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++m_i;
            if (Peek() == '+' || Peek() == '-')
                ++m_i;
            FUZZ_CHECK(Peek() >= '0' && Peek() <= '9', "JSON: no exponent digit");
            Digits();
        }
        // Kept as text, because a height is compared digit by digit and not as a double.
        v.text = m_s.substr(start, m_i - start);
        return v;
    }
    void Digits()
    {
        while (Peek() >= '0' && Peek() <= '9')
            ++m_i;
    }
    unsigned Hex4()
    {
        unsigned v = 0;
        // Exactly four digits, either case: "00e9" gives 0xE9. At the end of the text Peek gives
        // NUL, which is no digit.
        for (int k = 0; k < 4; ++k) {
            const char h = Peek();
            ++m_i;
            const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            FUZZ_CHECK(d >= 0, "JSON: a bad \\u escape");
            v = v * 16 + static_cast<unsigned>(d);
        }
        return v;
    }
    std::string String()
    {
        Take('"');
        std::string out;
        for (;;) {
            FUZZ_CHECK(m_i < m_s.size(), "JSON: a string without its end");
            const char c = m_s[m_i];
            if (c == '"') {
                ++m_i;
                return out;
            }
            if (c == '\\') {
                ++m_i;
                const char e = Peek();
                ++m_i;
                static const char kFrom[] = "\"\\/bfnrt";
                static const char kTo[] = "\"\\/\b\f\n\r\t";
                // The two tables run in parallel: the index found in one picks the character from
                // the other. The test on e keeps NUL from matching the table's own end.
                if (const char* f = e ? std::strchr(kFrom, e) : nullptr) {
                    out += kTo[f - kFrom];
                } else {
                    FUZZ_CHECK(e == 'u', "JSON: an unknown escape");
                    long cp = Hex4();
                    // A high surrogate needs its partner at once: D83D and DE00 give 0x10000 +
                    // (0x3D << 10) + 0x200 = 0x1F600.
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        FUZZ_CHECK(Word("\\u"), "JSON: a lone high surrogate");
                        const unsigned low = Hex4();
                        FUZZ_CHECK(low >= 0xDC00 && low <= 0xDFFF, "JSON: a bad low surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    // A joined pair is 0x10000 or more by now, so this catches a low surrogate
                    // that came without a high one.
                    FUZZ_CHECK(!(cp >= 0xDC00 && cp <= 0xDFFF), "JSON: a lone low surrogate");
                    AppendUtf8(out, cp);
                }
                continue;
            }
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20, "JSON: a control character in a string");
            // Unescaped text is taken one code point at a time and its bytes are copied unchanged.
            const size_t before = m_i;
            FUZZ_CHECK(NextUtf8(m_s, m_i) >= 0, "JSON: text that is not UTF-8");
            out.append(m_s, before, m_i - before);
        }
    }

    const std::string& m_s;
    size_t m_i = 0;
};

// written, names and codes run in parallel, and feature f must belong to entry f, so the order is
// checked along with the contents.
void CheckGeoJson(const std::string& text, const std::vector<CRecord>& written, const std::vector<std::string>& names,
                  const std::vector<std::string>& codes)
{
    const Json doc = CJsonParser(text).Document();
    FUZZ_CHECK(doc.kind == Json::kObject, "GeoJSON: no object");
    const Json* type = doc.Member("type");
    FUZZ_CHECK(type && type->text == "FeatureCollection", "GeoJSON: no FeatureCollection");
    const Json* features = doc.Member("features");
    FUZZ_CHECK(features && features->kind == Json::kArray, "GeoJSON: no features");
    // A record without coordinates has a feature too, whose geometry is then no object; that is
    // why the count covers records of both sorts.
    FUZZ_CHECK(features->items.size() == names.size(), "GeoJSON: a feature count other than the points'");
    for (size_t f = 0; f < names.size(); ++f) {
        const Json& feature = features->items[f];
        const Json* geometry = feature.Member("geometry");
        const Json* properties = feature.Member("properties");
        FUZZ_CHECK(geometry && properties, "GeoJSON: a feature without geometry or properties");
        FUZZ_CHECK((geometry->kind == Json::kObject) == written[f].HasCoordinates(), "GeoJSON: a geometry for no point");
        if (geometry->kind == Json::kObject) {
            const Json* coordinates = geometry->Member("coordinates");
            FUZZ_CHECK(coordinates && coordinates->items.size() == 3, "GeoJSON: not three coordinates");
            // The third number is the height, which must show the record's own value to three
            // decimals.
            FUZZ_CHECK(coordinates->items[2].text == Fixed3(written[f].m_z), "GeoJSON: a height other than the point's");
        }
        const Json* name = properties->Member("name");
        const Json* code = properties->Member("code");
        FUZZ_CHECK(name && name->kind == Json::kString && name->text == names[f], "GeoJSON: a name other than written");
        FUZZ_CHECK(code && code->kind == Json::kString && code->text == codes[f], "GeoJSON: a code other than written");
    }
}

// ---------------------------------------------------------------------------------------
// XML 1.0: well-formed, its characters only; the text of every element is kept in order.

bool IsXmlChar(long cp)
{
    // A result of -1 from NextUtf8 fails here as well. Characters below 0x20 other than tab, LF
    // and CR are out, as are U+FFFE and U+FFFF.
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

struct XmlElement
{
    std::string name;
    std::string text;  // the character data directly in it, entities decoded
};

std::vector<XmlElement> ParseXml(const std::string& s)
{
    // Elements move here from open, a stack with the innermost last, when they end. The result
    // therefore lists children before their parent, and siblings in file order.
    std::vector<XmlElement> done;
    std::vector<XmlElement> open;
    size_t i = 0;
    // The prolog: the declaration and nothing else before the root.
    FUZZ_CHECK(s.compare(0, 5, "<?xml") == 0, "XML: no declaration");
    i = s.find("?>");
    FUZZ_CHECK(i != std::string::npos, "XML: an unended declaration");
    i += 2;
    // Needed beside the stack, which is empty both before the root and after it.
    bool bRootSeen = false;
    const auto nameAt = [&](size_t& k) {
        const size_t start = k;
        while (k < s.size() && (std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == ':' || s[k] == '_' ||
                                s[k] == '-' || s[k] == '.'))
            ++k;
        FUZZ_CHECK(k > start, "XML: a missing name");
        return s.substr(start, k - start);
    };
    // Entered with k at the "&" and left with k after the ";". What is not one of the five named
    // entities has to be a numeric reference.
    const auto reference = [&](size_t& k, std::string& out) {
        const size_t end = s.find(';', k);
        FUZZ_CHECK(end != std::string::npos, "XML: an unended reference");
        const std::string ref = s.substr(k + 1, end - k - 1);
        k = end + 1;
        static const char* const kNames[][2] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        for (const auto& n : kNames)
            if (ref == n[0]) {
                out += n[1];
                return;
            }
        FUZZ_CHECK(ref.size() > 1 && ref[0] == '#', "XML: an unknown entity " + ref);
        const bool bHex = ref[1] == 'x';
        char* stop = nullptr;
        // "&#x41;" is read in base 16 from after the x and gives "A". An empty number yields 0,
        // which IsXmlChar refuses.
        const long cp = std::strtol(ref.c_str() + (bHex ? 2 : 1), &stop, bHex ? 16 : 10);
        FUZZ_CHECK(*stop == '\0' && IsXmlChar(cp), "XML: a reference to no character: " + ref);
        AppendUtf8(out, cp);
    };
    while (i < s.size()) {
        if (s[i] == '<') {
            ++i;
            if (i < s.size() && s[i] == '/') {
                ++i;
                const std::string name = nameAt(i);
                FUZZ_CHECK(i < s.size() && s[i] == '>', "XML: a bad end tag");
                ++i;
                // Only the innermost open element may end, which is what enforces proper nesting.
                FUZZ_CHECK(!open.empty() && open.back().name == name, "XML: an end tag that ends nothing open");
                done.push_back(std::move(open.back()));
                open.pop_back();
                continue;
            }
            FUZZ_CHECK(!(open.empty() && bRootSeen), "XML: a second root");
            bRootSeen = true;
            // A comment, a CDATA section or a processing instruction fails here, because nameAt
            // does not take "!" or "?".
            XmlElement element{nameAt(i), {}};
            for (;;) {
                while (i < s.size() && s[i] == ' ')
                    ++i;
                FUZZ_CHECK(i < s.size(), "XML: an unended tag");
                if (s[i] == '>' || s.compare(i, 2, "/>") == 0)
                    break;
                nameAt(i);
                FUZZ_CHECK(i + 1 < s.size() && s[i] == '=' && s[i + 1] == '"', "XML: an attribute without value");
                i += 2;
                // Receives decoded references and is then dropped: attribute values are checked
                // for form, not compared with anything.
                std::string value;
                while (i < s.size() && s[i] != '"') {
                    FUZZ_CHECK(s[i] != '<', "XML: a < in an attribute");
                    if (s[i] == '&') {
                        reference(i, value);
                    } else {
                        const long cp = NextUtf8(s, i);
                        FUZZ_CHECK(cp >= 0 && IsXmlChar(cp), "XML: a character outside XML 1.0");
                    }
                }
                FUZZ_CHECK(i < s.size(), "XML: an unended attribute");
                ++i;
            }
            // An element closed by "/>" has no content, so it goes to done without being on the
            // stack.
            if (s[i] == '/') {
                done.push_back(std::move(element));
                i += 2;
            } else {
                open.push_back(std::move(element));
                ++i;
            }
            continue;
        }
        if (s[i] == '&') {
            FUZZ_CHECK(!open.empty(), "XML: a reference outside the root");
            // A decoded reference skips the line-end handling below: "&#13;" gives a CR, while a
            // raw CR becomes LF. A name that holds a CR therefore matches only if it was written
            // as a reference.
            reference(i, open.back().text);
            continue;
        }
        const size_t before = i;
        const long cp = NextUtf8(s, i);
        FUZZ_CHECK(cp >= 0 && IsXmlChar(cp), "XML: a character outside XML 1.0 at " + std::to_string(before));
        // "]]>" may not stand in character data; a ">" written as "&gt;" takes the branch above
        // and passes.
        FUZZ_CHECK(cp != '>' || before < 2 || s.compare(before - 2, 2, "]]") != 0, "XML: ]]> in text");
        if (open.empty())
            FUZZ_CHECK(cp == ' ' || cp == '\n' || cp == '\r' || cp == '\t', "XML: text outside the root");
        else if (cp == '\r')  // a reader's line-end handling: CR LF and a lone CR become LF
            open.back().text += i < s.size() && s[i] == '\n' ? "" : "\n";
        else
            open.back().text.append(s, before, i - before);
    }
    FUZZ_CHECK(open.empty() && bRootSeen, "XML: elements left open");
    return done;
}

// What a name becomes in XML: characters that XML 1.0 cannot hold as U+FFFD.
std::string XmlExpected(const std::string& utf8)
{
    // Works on code points, not bytes: a character such as 0x01 turns into the three bytes EF BF
    // BD, and the rest comes out as it went in.
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const long cp = NextUtf8(utf8, i);
        FUZZ_CHECK(cp >= 0, "an encoder gave text that is not UTF-8");
        AppendUtf8(out, IsXmlChar(cp) ? cp : 0xFFFD);
    }
    return out;
}

void CheckKml(const std::string& text, const std::vector<std::string>& names, const std::vector<std::string>& codes,
              size_t withCoordinates)
{
    const std::vector<XmlElement> elements = ParseXml(text);
    std::vector<std::string> gotNames, gotCodes;
    size_t points = 0;
    // Elements come in the order in which they end, so names and values line up with the records.
    // A name element belonging to the document itself would be counted too and make the sizes
    // differ.
    for (const XmlElement& e : elements) {
        if (e.name == "name")
            gotNames.push_back(e.text);
        else if (e.name == "value")
            gotCodes.push_back(e.text);
        else if (e.name == "Point")
            ++points;
    }
    FUZZ_CHECK(gotNames.size() == names.size() && gotCodes.size() == codes.size(), "KML: a placemark count");
    for (size_t k = 0; k < names.size(); ++k) {
        FUZZ_CHECK(gotNames[k] == XmlExpected(names[k]), "KML: a name other than written");
        FUZZ_CHECK(gotCodes[k] == XmlExpected(codes[k]), "KML: a code other than written");
    }
    FUZZ_CHECK(points == withCoordinates, "KML: a point count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Input in{data, size};
    const uint8_t settings = in.Byte();
    const int kind = settings & 3;
    static const unsigned kDxfPages[] = {936, 1252, 932, 950};
    static const unsigned kUtf8Pages[] = {936, 65001, 54936, 1252};
    // Settings 5 is binary 0101: format 1, GeoJSON, with entry 1 of kUtf8Pages, 65001. The DXF
    // table also serves kind 3.
    const unsigned codePage = (kind == 1 || kind == 2 ? kUtf8Pages : kDxfPages)[(settings >> 2) & 3];

    std::vector<CRecord> records;
    while (!in.Empty() && records.size() < 1000) {
        const uint8_t flags = in.Byte();
        CRecord record;
        // The length can reach 65535; Bytes cuts it to what is left of the input.
        record.m_strName = in.Bytes(in.Byte() | (in.Byte() << 8));
        record.m_strCode = in.Bytes(in.Byte() | (in.Byte() << 8));
        if (flags & 1) {
            record.m_x = in.Double();
            record.m_y = in.Double();
            record.m_z = in.Double();
            if (flags & 2) {
                // Into EPSG:4548's zone: northing 0 to 9,000 km, easting within 400 km.
                record.m_x = std::fmod(std::fabs(record.m_x), 9.0e6);
                // fmod keeps the sign, so -1,000,000 leaves -200,000 and gives an easting of
                // 300,000.
                record.m_y = 500000.0 + std::fmod(record.m_y, 4.0e5);
            }
        }
        records.push_back(std::move(record));
    }

    FileFormat format;
    format.type = kind == 1 ? OutputFileType::kGeoJson : kind == 2 ? OutputFileType::kKml : OutputFileType::kDxf;
    format.codePage = codePage;
    format.crs = ParseCrs("EPSG:4548");
    const std::unique_ptr<ITextEncoder> encoder = OpenUtf8Encoder(codePage);
    FUZZ_CHECK(encoder != nullptr, "no converter for code page " + std::to_string(codePage));
    const std::unique_ptr<IOutputFormat> writer = MakeOutputFormat(format, 0);
    const CombinedOutput output = BuildOutput(records.data(), static_cast<int>(records.size()), *writer, encoder.get());
    if (output.invalidTextSlot || output.outsideZoneSlot)
        return 0;  // refused with its message; nothing is written

    // The records as written, and their names and codes as converted.
    std::vector<CRecord> written;
    // These two grow together with written and leave out the same records, so one index serves the
    // three in the checks.
    std::vector<std::string> names, codes;
    size_t withCoordinates = 0;
    for (const CRecord& record : output.resolved) {
        if (!record.HasCoordinates() && record.m_strName.empty())
            continue;  // neither a line nor a feature
        written.push_back(record);
        std::string name, code;
        // Encoding again gives the expected UTF-8. The output was accepted with this text in it,
        // so a refusal here is an error.
        FUZZ_CHECK(encoder->Encode(record.m_strName, name) && encoder->Encode(record.m_strCode, code),
                   "written text that the encoder refuses");
        names.push_back(name);
        codes.push_back(code);
        withCoordinates += record.HasCoordinates() ? 1 : 0;
    }
    FUZZ_CHECK(output.summary.nWritten == static_cast<int>(written.size()), "a count other than the records'");
    // The DXF check gets the records' own bytes and the code page; the other two get the converted
    // names and codes.
    if (format.type == OutputFileType::kDxf)
        CheckDxf(output.text, written, codePage);
    else if (format.type == OutputFileType::kGeoJson)
        CheckGeoJson(output.text, written, names, codes);
    else
        CheckKml(output.text, names, codes, withCoordinates);
    return 0;
}
