// The projected coordinate systems of a job that the GeoJSON and KML outputs accept, by EPSG
// code, as families of zones (kCrsFamilies).
#pragma once

#include <cmath>
#include <optional>
#include <string>

#include "TransverseMercator.h"

// A shift from a family's datum into WGS 84 (metres, of the geocentric axes). No family needs
// one yet: CGCS2000 agrees with WGS 84 to a few centimetres.
struct DatumShift
{
    double dx = 0, dy = 0, dz = 0;
};

// A run of EPSG codes that differ only in their zone: code firstCode is zone firstZone, each
// next code the next zone.
struct CrsFamily
{
    int firstCode;
    int lastCode;
    const char* system;  // as the supported codes' text names it; neighbours of one system share it
    Ellipsoid ellipsoid;
    double zoneWidth;         // degrees
    int firstZone;
    double meridianOffset;    // zone n's central meridian is zoneWidth * n + this, in degrees east
    bool bZoneInEasting;      // the easting starts with the zone number (times 1,000,000)
    double k0;                // scale on the central meridian
    double falseEasting;      // metres, the zone number left out
    double falseNorthing;     // metres
    bool bNorthingFirst;      // the code's axes as EPSG orders them (PROJ reads them so)
    std::optional<DatumShift> datumShift;
};

// The supported coordinate systems, one family a row, in the order of their codes. FindCrs,
// the supported codes' text, the help and the projection tests read it; a new family is a row.
inline constexpr CrsFamily kCrsFamilies[] = {
    // CGCS2000 6° zones 13 to 23 (75°E to 135°E), with the zone number in the easting, then without.
    {4491, 4501, "CGCS2000 Gauss-Kruger zones", kCgcs2000Ellipsoid, 6, 13, -3, true, 1, 500000, 0, true, {}},
    {4502, 4512, "CGCS2000 Gauss-Kruger zones", kCgcs2000Ellipsoid, 6, 13, -3, false, 1, 500000, 0, true, {}},
    // CGCS2000 3° zones 25 to 45, the same two ways.
    {4513, 4533, "CGCS2000 Gauss-Kruger zones", kCgcs2000Ellipsoid, 3, 25, 0, true, 1, 500000, 0, true, {}},
    {4534, 4554, "CGCS2000 Gauss-Kruger zones", kCgcs2000Ellipsoid, 3, 25, 0, false, 1, 500000, 0, true, {}},
    // WGS 84 UTM zones 1 to 60, north and south.
    {32601, 32660, "WGS 84 UTM north and south", kWgs84Ellipsoid, 6, 1, -183, false, 0.9996, 500000, 0, false, {}},
    {32701, 32760, "WGS 84 UTM north and south", kWgs84Ellipsoid, 6, 1, -183, false, 0.9996, 500000, 10000000, false,
     {}},
};

constexpr bool CrsFamiliesAreInOrderWithoutShifts()
{
    for (size_t i = 0; i < sizeof kCrsFamilies / sizeof kCrsFamilies[0]; ++i) {
        const CrsFamily& family = kCrsFamilies[i];
        if (family.lastCode < family.firstCode || (i > 0 && family.firstCode <= kCrsFamilies[i - 1].lastCode) ||
            family.datumShift)
            return false;
    }
    return true;
}
// A datum shift needs CGeographicConverter to apply it before a family may give one.
static_assert(CrsFamiliesAreInOrderWithoutShifts(), "the families in the order of their codes, none with a shift");

struct CrsDefinition
{
    int nEpsg = 0;
    Ellipsoid ellipsoid{};
    double lon0 = 0;           // central meridian, degrees
    double k0 = 1;             // scale on it
    double falseEasting = 0;   // metres; the zone number times 1,000,000 plus 500,000 where it is written
    double falseNorthing = 0;  // metres; 10,000,000 for the southern UTM zones
};

// The family of a supported code; nullptr for any other.
const CrsFamily* FindCrsFamily(int nEpsg);

// The definition of a supported code; nullopt for any other.
std::optional<CrsDefinition> FindCrs(int nEpsg);

// "EPSG:4491" to its definition, the prefix in any letter case or left out, the number with
// leading zeros or without ("epsg:04491", "4491"); nullopt when the text names no supported
// code. Nothing else may stand around it, not even a space.
std::optional<CrsDefinition> ParseCrs(const std::string& text);

// The supported codes as the user reads them in a message or the help: each system's runs
// of codes, "EPSG:4491 to 4554 (CGCS2000 Gauss-Kruger zones), EPSG:32601 to 32660 and ...".
const std::string& SupportedCrsText();

// Longitude and latitude in WGS 84 of a point given in a job's coordinates. CGCS2000's
// coordinates are taken as WGS 84's without a shift (they agree to a few centimetres).
class CGeographicConverter
{
public:
    explicit CGeographicConverter(const CrsDefinition& crs)
        : m_crs(crs), m_projection(crs.ellipsoid, crs.lon0, crs.k0, crs.falseEasting, crs.falseNorthing)
    {
    }

    // Nullopt for a point farther from the zone than any job of it lies: more than 500 km
    // east or west of the central meridian (a zone is at most 334 km wide on each side; an
    // easting with the wrong zone number or none is at least 666 km off), or beyond 84.5° of
    // latitude. Such a point means the job is in another coordinate system.
    std::optional<GeoPoint> ToLonLat(double easting, double northing) const
    {
        if (!(std::fabs(easting - m_crs.falseEasting) <= 500000.0) ||
            !(std::fabs(northing - m_crs.falseNorthing) <= 9400000.0))
            return std::nullopt;
        return m_projection.Inverse(easting, northing);
    }

private:
    CrsDefinition m_crs;
    CTransverseMercator m_projection;
};
