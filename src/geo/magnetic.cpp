// SPDX-License-Identifier: GPL-2.0-or-later
#include "geo/magnetic.h"

#include "geo/units.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

// Finds the angle between true and magnetic north by summing a spherical-harmonic model of the
// earth's field, and turns a calendar date into the fractional year this sum takes.
// magneticDeclination moves the geodetic position into geocentric coordinates, builds Legendre
// values degree by degree with the square roots from roots(), sums the WMM2025 terms into north,
// east and down parts and turns these back before taking the angle. The per-term arrays share the
// triangular layout of index. Only the root table outlives a call, constant once built.
// decimalYear answers a month or day out of range with NaN, which magneticDeclination hands on.
constexpr int DEGREES = 12;

// One Gauss coefficient pair of degree n and order m, in nT, and its yearly
// rates in nT per year.
struct Gauss {
    int n;
    int m;
    // Weighs cos(m * longitude) in the sum, as h weighs sin(m * longitude); h is therefore 0 in
    // the rows of order 0.
    double g;
    double h;
    double gRate;
    double hRate;
};

// The WMM2025 coefficient file (WMM.COF, epoch 2025.0, dated 11/13/2024),
// published by NOAA's National Centers for Environmental Information and the
// British Geological Survey for the US National Geospatial-Intelligence Agency
// and the UK Defence Geographic Centre; public domain. Source:
// https://www.ncei.noaa.gov/products/world-magnetic-model (doi:10.25921/aqfd-sd83).
constexpr std::array<Gauss, 90> WMM2025 = {{
    {1, 0, -29351.8, 0.0, 12.0, 0.0},      {1, 1, -1410.8, 4545.4, 9.7, -21.5},
    {2, 0, -2556.6, 0.0, -11.6, 0.0},      {2, 1, 2951.1, -3133.6, -5.2, -27.7},
    {2, 2, 1649.3, -815.1, -8.0, -12.1},   {3, 0, 1361.0, 0.0, -1.3, 0.0},
    {3, 1, -2404.1, -56.6, -4.2, 4.0},     {3, 2, 1243.8, 237.5, 0.4, -0.3},
    {3, 3, 453.6, -549.5, -15.6, -4.1},    {4, 0, 895.0, 0.0, -1.6, 0.0},
    {4, 1, 799.5, 278.6, -2.4, -1.1},      {4, 2, 55.7, -133.9, -6.0, 4.1},
    {4, 3, -281.1, 212.0, 5.6, 1.6},       {4, 4, 12.1, -375.6, -7.0, -4.4},
    {5, 0, -233.2, 0.0, 0.6, 0.0},         {5, 1, 368.9, 45.4, 1.4, -0.5},
    {5, 2, 187.2, 220.2, 0.0, 2.2},        {5, 3, -138.7, -122.9, 0.6, 0.4},
    {5, 4, -142.0, 43.0, 2.2, 1.7},        {5, 5, 20.9, 106.1, 0.9, 1.9},
    {6, 0, 64.4, 0.0, -0.2, 0.0},          {6, 1, 63.8, -18.4, -0.4, 0.3},
    {6, 2, 76.9, 16.8, 0.9, -1.6},         {6, 3, -115.7, 48.8, 1.2, -0.4},
    {6, 4, -40.9, -59.8, -0.9, 0.9},       {6, 5, 14.9, 10.9, 0.3, 0.7},
    {6, 6, -60.7, 72.7, 0.9, 0.9},         {7, 0, 79.5, 0.0, -0.0, 0.0},
    {7, 1, -77.0, -48.9, -0.1, 0.6},       {7, 2, -8.8, -14.4, -0.1, 0.5},
    {7, 3, 59.3, -1.0, 0.5, -0.8},         {7, 4, 15.8, 23.4, -0.1, 0.0},
    {7, 5, 2.5, -7.4, -0.8, -1.0},         {7, 6, -11.1, -25.1, -0.8, 0.6},
    {7, 7, 14.2, -2.3, 0.8, -0.2},         {8, 0, 23.2, 0.0, -0.1, 0.0},
    {8, 1, 10.8, 7.1, 0.2, -0.2},          {8, 2, -17.5, -12.6, 0.0, 0.5},
    {8, 3, 2.0, 11.4, 0.5, -0.4},          {8, 4, -21.7, -9.7, -0.1, 0.4},
    {8, 5, 16.9, 12.7, 0.3, -0.5},         {8, 6, 15.0, 0.7, 0.2, -0.6},
    {8, 7, -16.8, -5.2, -0.0, 0.3},        {8, 8, 0.9, 3.9, 0.2, 0.2},
    {9, 0, 4.6, 0.0, -0.0, 0.0},           {9, 1, 7.8, -24.8, -0.1, -0.3},
    {9, 2, 3.0, 12.2, 0.1, 0.3},           {9, 3, -0.2, 8.3, 0.3, -0.3},
    {9, 4, -2.5, -3.3, -0.3, 0.3},         {9, 5, -13.1, -5.2, 0.0, 0.2},
    {9, 6, 2.4, 7.2, 0.3, -0.1},           {9, 7, 8.6, -0.6, -0.1, -0.2},
    {9, 8, -8.7, 0.8, 0.1, 0.4},           {9, 9, -12.9, 10.0, -0.1, 0.1},
    {10, 0, -1.3, 0.0, 0.1, 0.0},          {10, 1, -6.4, 3.3, 0.0, 0.0},
    {10, 2, 0.2, 0.0, 0.1, -0.0},          {10, 3, 2.0, 2.4, 0.1, -0.2},
    {10, 4, -1.0, 5.3, -0.0, 0.1},         {10, 5, -0.6, -9.1, -0.3, -0.1},
    {10, 6, -0.9, 0.4, 0.0, 0.1},          {10, 7, 1.5, -4.2, -0.1, 0.0},
    {10, 8, 0.9, -3.8, -0.1, -0.1},        {10, 9, -2.7, 0.9, -0.0, 0.2},
    {10, 10, -3.9, -9.1, -0.0, -0.0},      {11, 0, 2.9, 0.0, 0.0, 0.0},
    {11, 1, -1.5, 0.0, -0.0, -0.0},        {11, 2, -2.5, 2.9, 0.0, 0.1},
    {11, 3, 2.4, -0.6, 0.0, -0.0},         {11, 4, -0.6, 0.2, 0.0, 0.1},
    {11, 5, -0.1, 0.5, -0.1, -0.0},        {11, 6, -0.6, -0.3, 0.0, -0.0},
    {11, 7, -0.1, -1.2, -0.0, 0.1},        {11, 8, 1.1, -1.7, -0.1, -0.0},
    {11, 9, -1.0, -2.9, -0.1, 0.0},        {11, 10, -0.2, -1.8, -0.1, 0.0},
    {11, 11, 2.6, -2.3, -0.1, 0.0},        {12, 0, -2.0, 0.0, 0.0, 0.0},
    {12, 1, -0.2, -1.3, 0.0, -0.0},        {12, 2, 0.3, 0.7, -0.0, 0.0},
    {12, 3, 1.2, 1.0, -0.0, -0.1},         {12, 4, -1.3, -1.4, -0.0, 0.1},
    {12, 5, 0.6, -0.0, -0.0, -0.0},        {12, 6, 0.6, 0.6, 0.1, -0.0},
    {12, 7, 0.5, -0.1, -0.0, -0.0},        {12, 8, -0.1, 0.8, 0.0, 0.0},
    {12, 9, -0.4, 0.1, 0.0, -0.0},         {12, 10, -0.2, -1.0, -0.1, -0.0},
    {12, 11, -1.3, 0.1, -0.0, 0.0},        {12, 12, -0.7, 0.2, -0.1, -0.1},
}};

constexpr double WGS84_A_KM = 6378.137;                  // semi-major axis
constexpr double WGS84_F = 1 / 298.257223563;             // flattening
// About 0.00669; 1 minus this is the squared ratio of the polar to the equatorial axis, which
// shortens z below.
constexpr double WGS84_E2 = WGS84_F * (2 - WGS84_F);      // first eccentricity squared
constexpr double REFERENCE_RADIUS_KM = 6371.2;            // the model's sphere
// Short of the pole, so that the sine of the colatitude, a divisor of the east part, stays above 0
// (about 1.7e-5 here).
constexpr double MAX_LATITUDE_DEG = 89.999;

// Packs the pairs with 0 <= m <= n row by row: (0, 0) is 0, (1, 0) is 1, (1, 1) is 2, (2, 0) is 3.
// The last, (12, 12), is 78 + 12 = 90, so TERMS is 91: the table's 90 rows and the degree 0 term
// it leaves out.
constexpr int index(int n, int m) { return n * (n + 1) / 2 + m; }
constexpr int TERMS = index(DEGREES, DEGREES) + 1;

// The recursion's square roots, which depend on n and m alone: worked out
// once, since the device has no floating-point unit.
struct Roots {
    std::array<double, TERMS> sectoral {};  // sqrt((2n - 1) / 2n) for P(n, n), n >= 2
    // Filled, like scale, for m < n only; the entries for m = n stay 0 and are not read.
    std::array<double, TERMS> previous {};  // sqrt((n - 1)^2 - m^2) / sqrt(n^2 - m^2)
    std::array<double, TERMS> scale {};     // 1 / sqrt(n^2 - m^2)
};

const Roots& roots()
{
    // Built by the first call; the language guarantees a single initialisation even when threads
    // meet here.
    static const Roots table = [] {
        Roots r;
        for (int n = 1; n <= DEGREES; ++n) {
            r.sectoral[index(n, n)] = std::sqrt((2.0 * n - 1) / (2.0 * n));
            for (int m = 0; m < n; ++m) {
                // At least 1, as m stays below n, so neither division by it can fail.
                const double below = std::sqrt(static_cast<double>(n * n - m * m));
                r.scale[index(n, m)] = 1 / below;
                // For m = n - 1 the root is 0, in step with the recursion, which has no term two
                // degrees down there.
                r.previous[index(n, m)] = std::sqrt(static_cast<double>((n - 1) * (n - 1) - m * m)) / below;
            }
        }
        return r;
    }();
    return table;
}

} // namespace

// Degrees in and out, the result positive where magnetic north lies east of true north. Longitude
// counts positive east here, unlike in geo/geodesy.h, where west is positive.
double magneticDeclination(double latDeg, double lonDegEast, double heightM, double year)
{
    // Tested up front because fmin and fmax drop a NaN: a NaN latitude would come out of the clamp
    // below as 89.999 and give a plausible answer.
    if (std::isnan(latDeg) || std::isnan(lonDegEast) || std::isnan(heightM) || std::isnan(year)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double lat = deg2rad(std::fmax(-MAX_LATITUDE_DEG, std::fmin(MAX_LATITUDE_DEG, latDeg)));
    const double lon = deg2rad(lonDegEast);
    const double heightKm = heightM / 1000;
    // Years since the epoch, negative before it. Two years on, the first g is -29351.8 + 2 * 12.0
    // = -29327.8.
    const double t = year - MAGNETIC_MODEL_EPOCH;

    // Geodetic to geocentric spherical coordinates.
    const double sinLat = std::sin(lat);
    const double cosLat = std::cos(lat);
    // The ellipsoid's radius of curvature across the meridian: 6378.137 km at the equator, growing
    // towards the poles.
    const double rc = WGS84_A_KM / std::sqrt(1 - WGS84_E2 * sinLat * sinLat);
    // Distance from the earth's axis; z is the distance from the equator's plane, negative in the
    // south.
    const double p = (rc + heightKm) * cosLat;
    const double z = (rc * (1 - WGS84_E2) + heightKm) * sinLat;
    const double r = std::hypot(p, z);
    const double x = z / r; // sine of the geocentric latitude, the cosine of the colatitude
    const double s = p / r; // its cosine, the sine of the colatitude

    // Schmidt semi-normalised associated Legendre functions of cos(colatitude)
    // and their derivatives by the colatitude.
    const Roots& k = roots();
    std::array<double, TERMS> P {};
    std::array<double, TERMS> dP {};
    P[0] = 1;
    // Degrees must rise, since each row is built from the one or two rows before it. The
    // derivatives follow by the product rule, x having the derivative -s and s the derivative x.
    for (int n = 1; n <= DEGREES; ++n) {
        const int nn = index(n, n);
        const int prev = index(n - 1, n - 1);
        // Degree 1 stands apart because the Schmidt factor of order 0 differs from that of the
        // higher orders: the general step would give sqrt(1/2) * s instead of s. From there P(2,
        // 2) is sqrt(3/4) * s * s.
        if (n == 1) {
            P[nn] = s;
            dP[nn] = x;
        } else {
            P[nn] = k.sectoral[nn] * s * P[prev];
            dP[nn] = k.sectoral[nn] * (s * dP[prev] + x * P[prev]);
        }
        for (int m = 0; m < n; ++m) {
            const int at = index(n, m);
            const int one = index(n - 1, m);
            const double odd = 2.0 * n - 1;
            // With the subtraction below, P(2, 0) becomes (3 * x * x - 1) / 2: odd is 3, scale and
            // previous are both 1/2.
            P[at] = odd * x * P[one] * k.scale[at];
            dP[at] = odd * (x * dP[one] - s * P[one]) * k.scale[at];
            // Degree n - 2 has no order above n - 2; for m = n - 1 the index would land on another
            // pair's entry.
            if (m <= n - 2) {
                const int two = index(n - 2, m);
                P[at] -= k.previous[at] * P[two];
                dP[at] -= k.previous[at] * dP[two];
            }
        }
    }

    std::array<double, DEGREES + 1> cosM {};
    std::array<double, DEGREES + 1> sinM {};
    cosM[0] = 1;
    cosM[1] = std::cos(lon);
    sinM[1] = std::sin(lon);
    // The angle-addition formulas give the sine and cosine of m * lon from those of lon, so the
    // loop needs no further trigonometric calls.
    for (int m = 2; m <= DEGREES; ++m) {
        cosM[m] = cosM[m - 1] * cosM[1] - sinM[m - 1] * sinM[1];
        sinM[m] = sinM[m - 1] * cosM[1] + cosM[m - 1] * sinM[1];
    }

    // The field's north, east and down parts in the geocentric frame.
    const double ratio = REFERENCE_RADIUS_KM / r;
    double power = ratio * ratio; // (a / r)^(n + 2), from n = 0
    int degree = 0;
    double north = 0;
    double east = 0;
    double down = 0;
    for (const Gauss& c : WMM2025) {
        // Brings power up to (a / r)^(n + 2) when a new degree begins: ratio cubed for degree 1.
        // It never steps back, so the table must stay sorted by rising n.
        while (degree < c.n) {
            power *= ratio;
            ++degree;
        }
        const double g = c.g + t * c.gRate;
        const double h = c.h + t * c.hRate;
        const int at = index(c.n, c.m);
        const double along = g * cosM[c.m] + h * sinM[c.m];
        north += power * along * dP[at];
        // Order 0 adds nothing here, as those terms do not change with longitude.
        east += power * c.m * (g * sinM[c.m] - h * cosM[c.m]) * P[at];
        down -= power * (c.n + 1) * along * P[at];
    }
    // The division by the sine of the colatitude common to the east terms, done once after the
    // sum.
    east /= s;

    // Turned into the geodetic frame; the east part stays as it is.
    const double geocentricLat = std::asin(x);
    // Negative in the north and positive in the south, as the geocentric latitude is the one
    // nearer the equator. Both frames share the meridian plane, so only north and down mix.
    const double turn = geocentricLat - lat;
    const double geodeticNorth = north * std::cos(turn) - down * std::sin(turn);
    return rad2deg(std::atan2(east, geodeticNorth));
}

double decimalYear(int year, int month, int day, double hours)
{
    // Days before each month in a common year; the leap day is added separately from March on.
    constexpr std::array<int, 12> BEFORE = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The day counts from 0, so 1 January at 0 hours gives the bare year. 1 March 2024 gives 59 +
    // 1 + 0 = 60 days.
    const int daysBefore = BEFORE[static_cast<std::size_t>(month - 1)] + (leap && month > 2 ? 1 : 0) + day - 1;
    // Dividing by the year's own length keeps the result below the next year on 31 December for
    // hours under 24.
    return year + (daysBefore + hours / 24) / (leap ? 366.0 : 365.0);
}
