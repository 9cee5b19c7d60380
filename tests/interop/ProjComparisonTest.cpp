// The transverse Mercator inverse against PROJ's cs2cs for every code of every family.
#include "geo/Crs.h"
#include "geo/TransverseMercator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#include "InteropSupport.h"
#include "TestSupport.h"

namespace {
using telvar_test::HaveTool;
using telvar_test::RunShell;
using telvar_test::ScratchDir;
using telvar_test::ShellWord;
using telvar_test::WriteBytes;

// Over 10,000 points across every code of every family: latitudes 0° to 60° (south of the
// equator for a family with a false northing), longitudes from edge to edge of the zone and
// a point just inside each edge. Every longitude and latitude of the inverse is within 1e-9
// degrees (about 0.1 mm) of PROJ's.
TEST(ProjComparison, InverseAgreesWithCs2csOverEveryCodeToABillionthOfADegree)
{
    if (!HaveTool(TELVAR_CS2CS, "proj-bin"))
        return;
    ScratchDir dir;
    size_t nPoints = 0;
    double worstLat = 0;
    double worstLon = 0;
    int worstCode = 0;
    int nCodes = 0;
    for (const CrsFamily& family : kCrsFamilies)
    for (int nEpsg = family.firstCode; nEpsg <= family.lastCode; ++nEpsg, ++nCodes) {
        const CrsDefinition crs = *FindCrs(nEpsg);
        const CTransverseMercator projection(crs.ellipsoid, crs.lon0, crs.k0, crs.falseEasting, crs.falseNorthing);
        const double halfWidth = family.zoneWidth / 2;
        const double sign = crs.falseNorthing > 0 ? -1.0 : 1.0;
        std::vector<double> offsets;
        for (int i = -4; i <= 4; ++i)
            offsets.push_back(halfWidth * i / 4);
        offsets.push_back(halfWidth - 1e-6);
        offsets.push_back(-halfWidth + 1e-6);
        offsets.push_back(0.123456789);

        // Eastings and northings with micrometres, in the code's own axis order, as PROJ reads
        // them.
        std::string input;
        std::vector<std::pair<double, double>> points;  // easting, northing as read back
        for (double lat = 0; lat <= 60.0; lat += 5.0) {
            for (const double offset : offsets) {
                double easting = 0;
                double northing = 0;
                projection.Forward({sign * (lat == 0 ? 0.0 : lat - 0.0173), crs.lon0 + offset}, easting, northing);
                char line[96];
                if (family.bNorthingFirst)
                    std::snprintf(line, sizeof line, "%.6f %.6f\n", northing, easting);
                else
                    std::snprintf(line, sizeof line, "%.6f %.6f\n", easting, northing);
                input += line;
                double first = 0;
                double second = 0;
                std::sscanf(line, "%lf %lf", &first, &second);
                points.emplace_back(family.bNorthingFirst ? second : first, family.bNorthingFirst ? first : second);
            }
        }
        const std::string inPath = dir.File("in.txt");
        WriteBytes(inPath, input);
        const auto proj = RunShell(std::string(TELVAR_CS2CS) + " -f %.12f EPSG:" + std::to_string(nEpsg) +
                                   " EPSG:4326 < " + ShellWord(inPath));
        ASSERT_EQ(proj.exitCode, 0) << nEpsg;
        std::istringstream lines(proj.out);
        for (const auto& [easting, northing] : points) {
            double lat = 0;
            double lon = 0;
            double height = 0;
            ASSERT_TRUE(lines >> lat >> lon >> height) << nEpsg << ": " << proj.out;
            const GeoPoint ours = projection.Inverse(easting, northing);
            const double dLat = std::fabs(ours.lat - lat);
            const double dLon = std::fabs(std::remainder(ours.lon - lon, 360.0));
            EXPECT_LE(dLat, 1e-9) << "EPSG:" << nEpsg << " at " << easting << " " << northing;
            EXPECT_LE(dLon, 1e-9) << "EPSG:" << nEpsg << " at " << easting << " " << northing;
            if (std::fmax(dLat, dLon) > std::fmax(worstLat, worstLon))
                worstCode = nEpsg;
            worstLat = std::fmax(worstLat, dLat);
            worstLon = std::fmax(worstLon, dLon);
            ++nPoints;
        }
    }
    EXPECT_GE(nPoints, 10000u);
    std::cout << nPoints << " points over " << nCodes
              << " codes; largest difference from cs2cs: latitude " << worstLat << " degrees, longitude " << worstLon
              << " degrees (EPSG:" << worstCode << ")\n";
    RecordProperty("points", static_cast<int>(nPoints));
}
}  // namespace
