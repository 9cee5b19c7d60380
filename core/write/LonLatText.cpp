/*
 * Decodes UTF-8 with each sequence checked in full, and writes a position as comma-separated
 * decimals.
 */
#include "write/LonLatText.h"

#include "read/NumberText.h"

namespace lonlat_text {
namespace {
// Longitude and latitude to a billionth of a degree (about 0.1 mm), the height as the
// combined file writes it.
constexpr int kDegreeDecimals = 9;
}  // namespace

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
        // Each trail byte adds six bits: C3 A9 gives 3 << 6 | 0x29, which is 0xE9.
        cp = (cp << 6) | (trail & 0x3Fu);
    }
    // The lead byte alone does not rule out overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    // Set only now, so every refusal above leaves 1; callers thereby tell a bad byte from a real
    // U+FFFD, which is three bytes long.
    length = n;
    return cp;
}

void AppendLonLatHeight(std::string& out, const GeoPoint& point, double height)
{
    AppendFixed(out, point.lon, kDegreeDecimals);
    out += ',';
    AppendFixed(out, point.lat, kDegreeDecimals);
    out += ',';
    AppendFixed3(out, height);
}
}  // namespace lonlat_text
