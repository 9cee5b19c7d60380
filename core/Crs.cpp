#include "Crs.h"

#include <cstdlib>
#include <cstring>

std::optional<CrsDefinition> FindCrs(int nEpsg)
{
    CrsDefinition crs;
    crs.nEpsg = nEpsg;
    if (nEpsg >= 4491 && nEpsg <= 4554) {
        crs.ellipsoid = kCgcs2000Ellipsoid;
        // Four runs of codes: 6° zones 13 to 23 with the zone in the easting, then their
        // central meridians 75°E to 135°E without it; the same for 3° zones 25 to 45.
        int zone = 0;
        double width = 6;
        bool bZoneInEasting = true;
        if (nEpsg <= 4501) {
            zone = 13 + (nEpsg - 4491);
        } else if (nEpsg <= 4512) {
            zone = 13 + (nEpsg - 4502);
            bZoneInEasting = false;
        } else if (nEpsg <= 4533) {
            zone = 25 + (nEpsg - 4513);
            width = 3;
        } else {
            zone = 25 + (nEpsg - 4534);
            width = 3;
            bZoneInEasting = false;
        }
        // A 6° zone n is centred on 6n - 3 degrees, a 3° zone n on 3n degrees.
        crs.lon0 = width == 6 ? 6.0 * zone - 3.0 : 3.0 * zone;
        crs.falseEasting = (bZoneInEasting ? zone * 1e6 : 0.0) + 500000.0;
        return crs;
    }
    const bool bNorth = nEpsg >= 32601 && nEpsg <= 32660;
    const bool bSouth = nEpsg >= 32701 && nEpsg <= 32760;
    if (bNorth || bSouth) {
        const int zone = nEpsg % 100;
        crs.ellipsoid = kWgs84Ellipsoid;
        crs.lon0 = 6.0 * zone - 183.0;
        crs.k0 = 0.9996;
        crs.falseEasting = 500000.0;
        crs.falseNorthing = bSouth ? 10000000.0 : 0.0;
        return crs;
    }
    return std::nullopt;
}

std::optional<CrsDefinition> ParseCrs(const std::string& text)
{
    size_t i = 0;
    static constexpr char kPrefix[] = "epsg:";
    if (text.size() > 5) {
        bool bPrefix = true;
        for (size_t k = 0; k < 5; ++k) {
            char c = text[k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            bPrefix = bPrefix && c == kPrefix[k];
        }
        if (bPrefix)
            i = 5;
    }
    if (i == text.size())
        return std::nullopt;
    // The number as written, leading zeros or none: "EPSG:4548" and "EPSG:004548" alike.
    int code = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        code = code * 10 + (text[i] - '0');
        if (code > 99999)
            return std::nullopt;
    }
    return FindCrs(code);
}
