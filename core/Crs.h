// The projected coordinate systems of a job that the GeoJSON and KML outputs accept, by EPSG
// code: the CGCS2000 Gauss–Krüger zones (3° and 6°, with and without the zone number in the
// easting) and the WGS 84 UTM zones.
#pragma once

#include <cmath>
#include <optional>
#include <string>

#include "TransverseMercator.h"

struct CrsDefinition
{
    int nEpsg = 0;
    Ellipsoid ellipsoid{};
    double lon0 = 0;           // central meridian, degrees
    double k0 = 1;             // scale on it
    double falseEasting = 0;   // metres; the zone number times 1,000,000 plus 500,000 where it is written
    double falseNorthing = 0;  // metres; 10,000,000 for the southern UTM zones
};

// The definition of a supported code; nullopt for any other.
std::optional<CrsDefinition> FindCrs(int nEpsg);

// "EPSG:4491" to its definition, the prefix in any letter case or left out, the number with
// leading zeros or without ("epsg:04491", "4491"); nullopt when the text names no supported
// code. Nothing else may stand around it, not even a space.
std::optional<CrsDefinition> ParseCrs(const std::string& text);

// The supported codes as the user reads them in a message or the help.
constexpr const char* kSupportedCrsText =
    "EPSG:4491 to 4554 (CGCS2000 Gauss-Kruger zones), EPSG:32601 to 32660 and 32701 to 32760 "
    "(WGS 84 UTM north and south)";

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
