// The transverse Mercator projection on an ellipsoid by Krüger's series to the sixth order
// in the third flattening (Karney 2011, "Transverse Mercator with an accuracy of a few
// nanometers"): well under a millimetre within a few thousand kilometres of the central
// meridian, so every Gauss–Krüger and UTM zone with room to spare.
#pragma once

struct Ellipsoid
{
    double a;  // semi-major axis, metres
    double f;  // flattening
};

// CGCS2000 (the same figure as GRS 80) and WGS 84: their flattenings differ in the ninth
// digit, which moves a latitude by about 1e-9 degrees.
constexpr Ellipsoid kCgcs2000Ellipsoid{6378137.0, 1.0 / 298.257222101};
constexpr Ellipsoid kWgs84Ellipsoid{6378137.0, 1.0 / 298.257223563};

struct GeoPoint
{
    double lat;  // degrees, north positive
    double lon;  // degrees, east positive, from -180 to 180
};

class CTransverseMercator
{
public:
    // Latitude of origin 0; `lon0` the central meridian in degrees, `k0` its scale.
    CTransverseMercator(const Ellipsoid& ellipsoid, double lon0, double k0, double falseEasting, double falseNorthing);

    // Geographic coordinates of a point given by easting and northing in metres.
    GeoPoint Inverse(double easting, double northing) const;
    // Easting and northing of a point; the tests check the inverse against it.
    void Forward(const GeoPoint& point, double& easting, double& northing) const;

private:
    static constexpr int kOrder = 6;

    double m_e;        // eccentricity
    double m_e2m;      // 1 - e^2
    double m_scaledA;  // k0 times the rectifying radius A
    double m_lon0;
    double m_falseEasting;
    double m_falseNorthing;
    double m_alpha[kOrder + 1];  // forward series, [1..6]
    double m_beta[kOrder + 1];   // inverse series, [1..6]
};
