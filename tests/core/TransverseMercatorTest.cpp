/*
 * Checks the way from a coordinate system's text or number to projected coordinates and back.
 * ParseCrs and FindCrs yield a CrsDefinition, whose ellipsoid, central meridian, scale and false
 * origin then build a CTransverseMercator. The first two tests hold the definitions and the table
 * of code families to fixed values; the last two run Forward and Inverse, once against reference
 * points and once against each other over a grid. The family table also drives that grid, so a
 * family added there is covered by it without a new row.
 */
#include "geo/Crs.h"
#include "geo/TransverseMercator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {
TEST(CrsTable, GivesEachSupportedCodeItsZoneAndRefusesTheRest)
{
    // A refused text has 0 in each numeric column, and nEpsg == 0 alone decides that no definition
    // is expected.
    const struct
    {
        const char* text;
        int nEpsg;  // 0: refused
        // Central meridian in degrees, east positive. A 6° Gauss-Kruger zone n has 6n - 3, so zone
        // 13 gives 75; a 3° zone has 3n, so zone 39 gives 117; UTM zone n has 6n - 183, so zone 50
        // gives 117.
        double lon0;
        double k0;
        // In metres. Where the zone number is part of the easting it counts millions: zone 13
        // gives 13 * 1000000 + 500000 = 13500000.
        double falseEasting;
        // The southern UTM zones add 10000000 m, which keeps northings positive below the equator.
        double falseNorthing;
        double inverseFlattening;  // 0: refused
    } cases[] = {
        // 6° zones 13 to 23 with the zone number in the easting, then without it.
        {"EPSG:4491", 4491, 75, 1, 13500000, 0, 298.257222101},
        {"EPSG:4501", 4501, 135, 1, 23500000, 0, 298.257222101},
        {"EPSG:4502", 4502, 75, 1, 500000, 0, 298.257222101},
        {"EPSG:4507", 4507, 105, 1, 500000, 0, 298.257222101},
        {"EPSG:4512", 4512, 135, 1, 500000, 0, 298.257222101},
        // 3° zones 25 to 45, with and without the zone number.
        {"EPSG:4513", 4513, 75, 1, 25500000, 0, 298.257222101},
        {"EPSG:4527", 4527, 117, 1, 39500000, 0, 298.257222101},
        {"EPSG:4533", 4533, 135, 1, 45500000, 0, 298.257222101},
        {"EPSG:4534", 4534, 75, 1, 500000, 0, 298.257222101},
        {"epsg:4548", 4548, 117, 1, 500000, 0, 298.257222101},
        {"4554", 4554, 135, 1, 500000, 0, 298.257222101},
        // The prefix in any letter case, the number with leading zeros or without.
        {"Epsg:4548", 4548, 117, 1, 500000, 0, 298.257222101},
        {"ePsG:04548", 4548, 117, 1, 500000, 0, 298.257222101},
        {"EPSG:004548", 4548, 117, 1, 500000, 0, 298.257222101},
        {"EPSG:0000000000000004548", 4548, 117, 1, 500000, 0, 298.257222101},
        {"032650", 32650, 117, 0.9996, 500000, 0, 298.257223563},
        // WGS 84 UTM, north and south.
        {"EPSG:32601", 32601, -177, 0.9996, 500000, 0, 298.257223563},
        {"EPSG:32650", 32650, 117, 0.9996, 500000, 0, 298.257223563},
        {"EPSG:32660", 32660, 177, 0.9996, 500000, 0, 298.257223563},
        {"EPSG:32701", 32701, -177, 0.9996, 500000, 10000000, 298.257223563},
        {"EPSG:32760", 32760, 177, 0.9996, 500000, 10000000, 298.257223563},
        // Neighbours of the ranges and texts that name no code.
        {"EPSG:4490", 0, 0, 0, 0, 0, 0},
        {"EPSG:4555", 0, 0, 0, 0, 0, 0},
        {"EPSG:32600", 0, 0, 0, 0, 0, 0},
        {"EPSG:32661", 0, 0, 0, 0, 0, 0},
        {"EPSG:32700", 0, 0, 0, 0, 0, 0},
        {"EPSG:32761", 0, 0, 0, 0, 0, 0},
        {"EPSG:4326", 0, 0, 0, 0, 0, 0},
        {"EPSG:", 0, 0, 0, 0, 0, 0},
        {"EPSG:4491x", 0, 0, 0, 0, 0, 0},
        {"EPSG: 4491", 0, 0, 0, 0, 0, 0},
        {"EPSG:-4491", 0, 0, 0, 0, 0, 0},
        {"EPSG:4548 ", 0, 0, 0, 0, 0, 0},
        {" EPSG:4548", 0, 0, 0, 0, 0, 0},
        {"EPSG:4548\n", 0, 0, 0, 0, 0, 0},
        {"EPSG:44548", 0, 0, 0, 0, 0, 0},
        {"EPSG:4294971844", 0, 0, 0, 0, 0, 0},  // 4548 + 2^32
        {"EPSG::4548", 0, 0, 0, 0, 0, 0},
        {"EPSGX4548", 0, 0, 0, 0, 0, 0},
        {"ESRI:4491", 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::optional<CrsDefinition> crs = ParseCrs(c.text);
        // ASSERT rather than EXPECT: the checks below dereference the optional, so a supported
        // code that fails to parse must end the test here.
        ASSERT_EQ(crs.has_value(), c.nEpsg != 0) << c.text;
        if (!crs)
            continue;
        EXPECT_EQ(crs->nEpsg, c.nEpsg) << c.text;
        EXPECT_EQ(crs->lon0, c.lon0) << c.text;
        EXPECT_EQ(crs->k0, c.k0) << c.text;
        EXPECT_EQ(crs->falseEasting, c.falseEasting) << c.text;
        EXPECT_EQ(crs->falseNorthing, c.falseNorthing) << c.text;
        // Compared exactly, so the definition must hold the same double as this division. The two
        // ellipsoids' flattenings differ by only about 1.6e-11, which a loose tolerance would let
        // pass as equal.
        EXPECT_EQ(crs->ellipsoid.f, 1 / c.inverseFlattening) << c.text;
    }
}

// The codes beside each family's run are another family's or refused, and the supported
// codes' text names each family's first and last code and its system.
TEST(CrsTable, EachFamilyEndsWhereItsRunOfCodesEnds)
{
    // Bound by reference because the checks compare addresses; a copy of the family would never
    // equal the pointer FindCrsFamily returns.
    for (const CrsFamily& family : kCrsFamilies) {
        EXPECT_EQ(FindCrsFamily(family.firstCode), &family);
        EXPECT_EQ(FindCrsFamily(family.lastCode), &family);
        // A neighbour may belong to a different family or to none, and either passes: 4555 is
        // refused, while 4502 beside 4501 is a supported code.
        for (const int beside : {family.firstCode - 1, family.lastCode + 1})
            EXPECT_NE(FindCrsFamily(beside), &family) << beside;
        EXPECT_NE(SupportedCrsText().find(family.system), std::string::npos) << family.system;
    }
    // The full text is pinned, so a changed range or system name in the table must be changed here
    // too.
    EXPECT_EQ(SupportedCrsText(), "EPSG:4491 to 4554 (CGCS2000 Gauss-Kruger zones), EPSG:32601 to 32660 and 32701 "
                                  "to 32760 (WGS 84 UTM north and south)");
}

// Points projected by PROJ 9 (cs2cs from EPSG:4326), to the micrometre.
TEST(TransverseMercator, AgreesWithKnownPointsBothWays)
{
    const struct
    {
        int nEpsg;
        double lat;
        double lon;
        // Includes the zone number where the code has one: 39448688.86 lies 51311.14 m west of the
        // false easting 39500000, as 116.4° lies west of the meridian at 117°.
        double easting;
        double northing;
    } cases[] = {
        {4527, 39.9, 116.4, 39448688.855734, 4418598.001259},
        {4527, 0, 117, 39500000.000000, 0.0},
        {4527, 60, 118.5, 39583695.224973, 6655021.690481},  // the zone's edge
        {4527, 30.5, 115.5, 39355993.573587, 3376498.600053},
        {32601, 45, -177, 500000.000000, 4982950.400227},
        {32601, 0, -180, 166021.443081, 0.0},
        {32601, 60, -174, 667294.821124, 6655205.483635},
        {32756, -33.9, 151.2, 333568.941012, 6247473.336844},
    };
    for (const auto& c : cases) {
        // Dereferenced unchecked, so each row must name a supported code.
        const CrsDefinition crs = *FindCrs(c.nEpsg);
        const CTransverseMercator projection(crs.ellipsoid, crs.lon0, crs.k0, crs.falseEasting, crs.falseNorthing);
        double easting = 0;
        double northing = 0;
        projection.Forward({c.lat, c.lon}, easting, northing);
        // The reference values are rounded to a micrometre, which alone can account for half of
        // one; the limit is two.
        EXPECT_NEAR(easting, c.easting, 2e-6) << c.nEpsg << " " << c.lat << " " << c.lon;
        EXPECT_NEAR(northing, c.northing, 2e-6) << c.nEpsg << " " << c.lat << " " << c.lon;
        // Starts from the reference coordinates, not from Forward's result, so matching errors in
        // the two directions cannot cancel out.
        const GeoPoint back = projection.Inverse(c.easting, c.northing);
        EXPECT_NEAR(back.lat, c.lat, 1e-10) << c.nEpsg;
        // Longitudes are compared modulo a full turn: for the point at -180 an answer of 180 is
        // the same meridian, and remainder(360, 360) is 0.
        EXPECT_NEAR(std::remainder(back.lon - c.lon, 360.0), 0.0, 1e-10) << c.nEpsg;
        EXPECT_GE(back.lon, -180.0);
        EXPECT_LE(back.lon, 180.0);
    }
}

// The inverse undoes the forward series over every supported zone, its edges and latitudes
// from the equator to 60°: the two series are each other's inverse to far below 1e-9 degrees.
TEST(TransverseMercator, InverseUndoesForwardOverEveryZone)
{
    // Largest error in degrees, of latitude or longitude, over all zones and grid points; it is
    // checked once at the end.
    double worst = 0;
    // Each family's first, middle and last zone.
    for (const CrsFamily& family : kCrsFamilies)
    for (const int nEpsg : {family.firstCode, (family.firstCode + family.lastCode) / 2, family.lastCode}) {
        // The middle code comes from integer division: 4502 and 4512 give 4507, while 32601 and
        // 32660 give 32630.
        const CrsDefinition crs = *FindCrs(nEpsg);
        const CTransverseMercator projection(crs.ellipsoid, crs.lon0, crs.k0, crs.falseEasting, crs.falseNorthing);
        const double halfWidth = family.zoneWidth / 2;
        // A false northing above zero marks a southern zone, whose latitudes are then taken from 0
        // down to -60.
        const double sign = crs.falseNorthing > 0 ? -1.0 : 1.0;
        for (double lat = 0; lat <= 60; lat += 2.5) {
            // Nine meridians from edge to edge. For a 6° zone they run from -3 to 3 in steps of
            // 0.75, which binary floating point holds exactly, so the last edge is not lost to
            // rounding.
            for (double offset = -halfWidth; offset <= halfWidth; offset += halfWidth / 4) {
                const GeoPoint point{sign * lat, crs.lon0 + offset};
                double easting = 0;
                double northing = 0;
                projection.Forward(point, easting, northing);
                const GeoPoint back = projection.Inverse(easting, northing);
                worst = std::fmax(worst, std::fabs(back.lat - point.lat));
                // In UTM zones 1 and 60 an outer edge is the 180° meridian, where the result may
                // carry the other sign; the remainder removes that full turn.
                worst = std::fmax(worst, std::fabs(std::remainder(back.lon - point.lon, 360.0)));
            }
        }
    }
    // 1e-11 degrees is about a micrometre on the ground. The limit is tighter than for the
    // reference points because Inverse gets Forward's unrounded output here.
    EXPECT_LT(worst, 1e-11);
}
}  // namespace
