/*
 * Works out a coordinate system's projection parameters from its EPSG code. ParseCrs() turns text
 * into a code, and FindCrs() finds the family whose range holds it and computes the values from
 * the zone. SupportedCrsText() describes the same table, so the text follows the table.
 */
#include "Crs.h"

#include "format/AsciiText.h"

#include <cstdlib>
#include <cstring>

const CrsFamily* FindCrsFamily(int nEpsg)
{
    for (const CrsFamily& family : kCrsFamilies)
        if (nEpsg >= family.firstCode && nEpsg <= family.lastCode)
            return &family;
    return nullptr;
}

std::optional<CrsDefinition> FindCrs(int nEpsg)
{
    const CrsFamily* const family = FindCrsFamily(nEpsg);
    if (!family)
        return std::nullopt;
    // Codes and zones rise together: in a family starting at code 100 with zone 25, code 103 is
    // zone 28.
    const int zone = family->firstZone + (nEpsg - family->firstCode);
    CrsDefinition crs;
    crs.nEpsg = nEpsg;
    crs.ellipsoid = family->ellipsoid;
    crs.lon0 = family->zoneWidth * zone + family->meridianOffset;
    crs.k0 = family->k0;
    // Some families put the zone number before the easting in millions: zone 39 adds 39,000,000.
    crs.falseEasting = (family->bZoneInEasting ? zone * 1e6 : 0.0) + family->falseEasting;
    crs.falseNorthing = family->falseNorthing;
    return crs;
}

const std::string& SupportedCrsText()
{
    static const std::string text = [] {
        // Each system once, its runs of codes joined where one family follows on the last.
        std::string all;
        const size_t count = sizeof kCrsFamilies / sizeof kCrsFamilies[0];
        for (size_t i = 0; i < count;) {
            const char* const system = kCrsFamilies[i].system;
            std::string runs;
            while (i < count && std::strcmp(kCrsFamilies[i].system, system) == 0) {
                const int first = kCrsFamilies[i].firstCode;
                int last = kCrsFamilies[i].lastCode;
                // Codes 100 to 109 followed by 110 to 119 of the same system become "100 to 119";
                // a gap starts a new run. Both inner loops advance i, so the outer one has no step
                // of its own.
                for (++i; i < count && std::strcmp(kCrsFamilies[i].system, system) == 0 &&
                          kCrsFamilies[i].firstCode == last + 1;
                     ++i)
                    last = kCrsFamilies[i].lastCode;
                runs.append(runs.empty() ? "" : " and ")
                    .append(std::to_string(first))
                    .append(last == first ? "" : " to " + std::to_string(last));
            }
            all.append(all.empty() ? "" : ", ").append("EPSG:").append(runs).append(" (").append(system).append(")");
        }
        return all;
    }();
    return text;
}

std::optional<CrsDefinition> ParseCrs(const std::string& text)
{
    size_t i = 0;
    static constexpr char kPrefix[] = "epsg:";
    // A bare "EPSG:" keeps its prefix and is refused below at its first letter.
    if (text.size() > 5) {
        bool bPrefix = true;
        for (size_t k = 0; k < 5; ++k)
            bPrefix = bPrefix && AsciiLower(text[k]) == kPrefix[k];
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
        // Checked after each digit, so that code never exceeds 999999 and a long text cannot
        // overflow it.
        if (code > 99999)
            return std::nullopt;
    }
    return FindCrs(code);
}
