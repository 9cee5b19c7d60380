/*
 * Converts points between latitude and longitude in degrees and projected metres, both ways
 * through an intermediate conformal sphere. The constructor reduces ellipsoid, scale and false
 * origin to a radius and two coefficient tables, which both conversions then only read. Inverse
 * strips the false origin, applies the m_beta series to reach the sphere, then solves for the
 * geodetic latitude by iteration; Forward gets there in closed form and applies m_alpha.
 */
#include "TransverseMercator.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// tan of the conformal latitude from tan of the geodetic latitude (Karney's eq. 7 and 9).
double ConformalTan(double tau, double e)
{
    // The atanh argument is e times the sine of the latitude, so it stays below 1 in size for an
    // eccentricity below 1.
    const double sigma = std::sinh(e * std::atanh(e * tau / std::hypot(1.0, tau)));
    return tau * std::hypot(1.0, sigma) - sigma * std::hypot(1.0, tau);
}

// Longitude brought into [-180, 180].
double NormalLongitude(double lon)
{
    // The remainder can be either end of the range: 540 gives -180, which becomes 180, so the
    // antimeridian has one form.
    lon = std::remainder(lon, 360.0);
    return lon == -180.0 ? 180.0 : lon;
}
}  // namespace

CTransverseMercator::CTransverseMercator(const Ellipsoid& ellipsoid, double lon0, double k0, double falseEasting,
                                         double falseNorthing)
    : m_lon0(lon0), m_falseEasting(falseEasting), m_falseNorthing(falseNorthing)
{
    const double f = ellipsoid.f;
    const double e2 = f * (2.0 - f);
    // Needs a flattening of zero or more: a negative one makes the root NaN.
    m_e = std::sqrt(e2);
    m_e2m = 1.0 - e2;
    const double n = f / (2.0 - f);
    const double n2 = n * n;
    const double n3 = n2 * n;
    const double n4 = n3 * n;
    const double n5 = n4 * n;
    const double n6 = n5 * n;
    // k0 is folded in here, so neither conversion applies the scale again.
    m_scaledA = k0 * ellipsoid.a / (1.0 + n) * (1.0 + n2 / 4.0 + n4 / 64.0 + n6 / 256.0);

    // Karney (2011), eq. 35 and 36.
    m_alpha[0] = m_beta[0] = 0.0;
    m_alpha[1] = n / 2 - 2 * n2 / 3 + 5 * n3 / 16 + 41 * n4 / 180 - 127 * n5 / 288 + 7891 * n6 / 37800;
    m_alpha[2] = 13 * n2 / 48 - 3 * n3 / 5 + 557 * n4 / 1440 + 281 * n5 / 630 - 1983433 * n6 / 1935360;
    m_alpha[3] = 61 * n3 / 240 - 103 * n4 / 140 + 15061 * n5 / 26880 + 167603 * n6 / 181440;
    m_alpha[4] = 49561 * n4 / 161280 - 179 * n5 / 168 + 6601661 * n6 / 7257600;
    m_alpha[5] = 34729 * n5 / 80640 - 3418889 * n6 / 1995840;
    m_alpha[6] = 212378941 * n6 / 319334400;

    m_beta[1] = n / 2 - 2 * n2 / 3 + 37 * n3 / 96 - n4 / 360 - 81 * n5 / 512 + 96199 * n6 / 604800;
    m_beta[2] = n2 / 48 + n3 / 15 - 437 * n4 / 1440 + 46 * n5 / 105 - 1118711 * n6 / 3870720;
    m_beta[3] = 17 * n3 / 480 - 37 * n4 / 840 - 209 * n5 / 4480 + 5569 * n6 / 90720;
    m_beta[4] = 4397 * n4 / 161280 - 11 * n5 / 504 - 830251 * n6 / 7257600;
    m_beta[5] = 4583 * n5 / 161280 - 108847 * n6 / 3991680;
    m_beta[6] = 20648693 * n6 / 638668800;
}

GeoPoint CTransverseMercator::Inverse(double easting, double northing) const
{
    const double xi = (northing - m_falseNorthing) / m_scaledA;
    const double eta = (easting - m_falseEasting) / m_scaledA;
    double xiPrime = xi;
    double etaPrime = eta;
    for (int j = 1; j <= kOrder; ++j) {
        // Each term is taken at the uncorrected xi and eta; feeding xiPrime back in would give a
        // different series.
        xiPrime -= m_beta[j] * std::sin(2 * j * xi) * std::cosh(2 * j * eta);
        etaPrime -= m_beta[j] * std::cos(2 * j * xi) * std::sinh(2 * j * eta);
    }
    // The conformal sphere: longitude and tan of the conformal latitude.
    const double lambda = std::atan2(std::sinh(etaPrime), std::cos(xiPrime));
    const double tauPrime = std::sin(xiPrime) / std::hypot(std::sinh(etaPrime), std::cos(xiPrime));

    // tan of the geodetic latitude by Newton's method (Karney's eq. 19 to 21); it converges
    // to the last bit in two or three steps.
    double tau = tauPrime / m_e2m;
    for (int i = 0; i < 8; ++i) {
        const double tauI = ConformalTan(tau, m_e);
        // The derivative of ConformalTan at tau.
        const double slope = m_e2m * std::hypot(1.0, tauI) * std::hypot(1.0, tau) / (1.0 + m_e2m * tau * tau);
        const double step = (tauPrime - tauI) / slope;
        tau += step;
        // Relative for large tau, absolute near the equator; the negated test also stops on NaN.
        if (!(std::fabs(step) > 1e-15 * std::fmax(1.0, std::fabs(tau))))
            break;
    }
    // With central meridian 177, a point 4 degrees east comes to 181 and is returned as -179.
    return {std::atan(tau) / kDegree, NormalLongitude(m_lon0 + lambda / kDegree)};
}

void CTransverseMercator::Forward(const GeoPoint& point, double& easting, double& northing) const
{
    // Wrapped before use: longitude -179 against meridian 177 differs by -356, which becomes 4.
    const double lambda = std::remainder(point.lon - m_lon0, 360.0) * kDegree;
    const double tauPrime = ConformalTan(std::tan(point.lat * kDegree), m_e);
    const double xiPrime = std::atan2(tauPrime, std::cos(lambda));
    const double etaPrime = std::asinh(std::sin(lambda) / std::hypot(tauPrime, std::cos(lambda)));
    double xi = xiPrime;
    double eta = etaPrime;
    for (int j = 1; j <= kOrder; ++j) {
        xi += m_alpha[j] * std::sin(2 * j * xiPrime) * std::cosh(2 * j * etaPrime);
        eta += m_alpha[j] * std::cos(2 * j * xiPrime) * std::sinh(2 * j * etaPrime);
    }
    // On the central meridian eta is 0, leaving exactly the false easting.
    easting = m_falseEasting + m_scaledA * eta;
    northing = m_falseNorthing + m_scaledA * xi;
}
