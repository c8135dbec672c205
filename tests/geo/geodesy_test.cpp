// SPDX-License-Identifier: GPL-2.0-or-later
#include "geo/geodesy.h"
#include "geo/units.h"

#include <climits>
#include <cmath>
#include <limits>
#include "support/xorshift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

TEST(Units, ConversionsKeepTheirConstants)
{
    EXPECT_DOUBLE_EQ(rad2nm(PI / 180), 60.00000000000001);
    EXPECT_NEAR(km2nm(rad2km(PI / 180)), 60.0405, 1e-4);
    EXPECT_NEAR(ms2ftmin(1.0), 196.85, 0.01);
    EXPECT_DOUBLE_EQ(kmh2ms(36.0), 10.0);
    EXPECT_DOUBLE_EQ(nmeaLonToRad(12, 30.0f, 1), -(12.5 * PI / 180));
    EXPECT_DOUBLE_EQ(nmeaLonToRad(12, 30.0f, 0), 12.5 * PI / 180);
    EXPECT_DOUBLE_EQ(nmeaLatToRad(12, 30.0f, 0), -(12.5 * PI / 180));
}

TEST(Units, Mod2piWrapsIntoOneTurn)
{
    EXPECT_DOUBLE_EQ(mod2pi(-0.1), TWO_PI - 0.1);
    EXPECT_DOUBLE_EQ(mod2pi(TWO_PI), 0);
    EXPECT_DOUBLE_EQ(mod2pi(INFINITY), TWO_PI);
    EXPECT_DOUBLE_EQ(mod2pi(7.0), 7.0 - TWO_PI);
    EXPECT_TRUE(std::isnan(mod2pi(NAN)));
}

TEST(Units, RoundingIsStdRoundSaturated)
{
    // Halves away from zero, the neighbours of the halves (where an inexact
    // fraction would round the wrong way), and the ends of the int range.
    const double below = std::nextafter(0.5, 0.0);
    for (double v : {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, below, -below, 2.4999999999999996, 1e9 + 0.5,
                     -1e9 - 0.5, 2147483646.5, -2147483647.5, -2147483647.25, -2147483647.75, 2147483646.4999998, 4503599627370495.5}) {
        double expected = std::round(v);
        if (expected >= INT_MAX) {
            expected = INT_MAX;
        } else if (expected <= INT_MIN) {
            expected = INT_MIN;
        }
        EXPECT_EQ(roundToInt(v), static_cast<int>(expected)) << v;
    }
    EXPECT_EQ(roundToInt(1e300), INT_MAX);
    EXPECT_EQ(roundToInt(-double(INFINITY)), INT_MIN);
    EXPECT_EQ(roundToInt(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(roundToInt(-std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(roundToInt(std::numeric_limits<double>::denorm_min()), 0);
    EXPECT_EQ(roundToInt(2147483648.0), INT_MAX);
    EXPECT_EQ(roundToInt(-2147483648.0), INT_MIN);
    EXPECT_EQ(roundToInt(-2147483648.5), INT_MIN);
    // Every binade the int range spans, at random and at each half and its
    // neighbours.
    testutil::XorShift random(88172645463325252u);
    const auto next = [&random] { return random.next(); };
    for (int e = -3; e <= 32; ++e) {
        for (int k = 0; k < 2000; ++k) {
            const double scale = std::ldexp(1.0, e);
            double v = scale * (1.0 + static_cast<double>(next() >> 11) * 0x1p-53);
            if (k % 4 == 1) {
                v = std::floor(v) + 0.5;
            } else if (k % 4 == 2) {
                v = std::nextafter(std::floor(v) + 0.5, 0.0);
            } else if (k % 4 == 3) {
                v = std::nextafter(std::floor(v) + 0.5, 1e300);
            }
            for (double x : {v, -v}) {
                const double expected = std::clamp(std::round(x), double {INT_MIN}, double {INT_MAX});
                ASSERT_EQ(roundToInt(x), static_cast<int>(expected)) << std::hexfloat << x;
            }
        }
    }
}

// The integer turn must round every point exactly as the doubles do: at
// random offsets for every tenth of a degree, over whole grids at the angles
// whose sines and cosines put many points on a half (30, 45, 60 degrees and
// the right angles), at turns that bring a point within a hair of a half,
// and beyond the integer path's range.
TEST(Units, TurnedOffsetsRoundAsTheDoubles)
{
    const auto doubles = [](int dx, int dy, const Turn& t) {
        const double x = dx;
        const double y = dy;
        return TurnedOffset {roundToInt(x * t.cos - y * t.sin), roundToInt(x * t.sin + y * t.cos)};
    };
    // Both forms of a turn: with the library's values, and from integers.
    const auto check = [&doubles](int dx, int dy, const Turn& t) {
        Turn exact = turnOf(t.radians);
        Turn integers = turnInIntegers(t.radians);
        const TurnedOffset want = doubles(dx, dy, exact);
        const TurnedOffset got = turnOffset(dx, dy, exact);
        const TurnedOffset fromIntegers = turnOffset(dx, dy, integers);
        return want.x == got.x && want.y == got.y && want.x == fromIntegers.x && want.y == fromIntegers.y;
    };
    testutil::XorShift random(2463534242u);
    const auto next = [&random] { return random.next(); };
    for (int tenth = -3600; tenth <= 3600; ++tenth) {
        const Turn t = turnOf(tenth * 0.1 * RAD_PER_DEG);
        for (int k = 0; k < 300; ++k) {
            const int dx = static_cast<int>(next() % 1201) - 600;
            const int dy = static_cast<int>(next() % 1201) - 600;
            ASSERT_TRUE(check(dx, dy, t)) << tenth << " " << dx << " " << dy;
        }
    }
    for (double deg : {0.0, 30.0, 45.0, 60.0, 90.0, 120.0, 135.0, 180.0, 270.0, -60.0, 180.0 + 1e-12}) {
        for (const Turn& t : {turnOf(deg * RAD_PER_DEG), turnOf(deg * RAD_PER_DEG + PI)}) {
            for (int dx = -300; dx <= 300; ++dx) {
                for (int dy = -300; dy <= 300; ++dy) {
                    ASSERT_TRUE(check(dx, dy, t)) << deg << " " << dx << " " << dy;
                }
            }
        }
    }
    // Turns that put d cos(a) within a few last places of a half, where the
    // scaled cosine's own rounding may fall on either side.
    for (int d = 1; d <= 300; ++d) {
        for (int k = 0; k < d; ++k) {
            const Turn t = turnOf(std::acos((k + 0.5) / d));
            ASSERT_TRUE(check(d, 0, t) && check(-d, 0, t) && check(0, d, t) && check(0, -d, t)) << d << " " << k;
        }
    }
    const Turn wide = turnOf(0.3);
    for (int d : {(1 << 20) - 1, 1 << 20, 1 << 24, INT_MAX / 4, -(1 << 20), INT_MIN / 4}) {
        EXPECT_TRUE(check(d, 7, wide) && check(-7, d, wide) && check(d, d, wide)) << d;
    }
    Turn none = turnOf(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(check(120, -45, none));
    EXPECT_EQ(turnOffset(120, -45, none).x, 0);
}

// The integer turn's sine and cosine stay within their stated error of the
// library's, over every angle the instrument turns by and well beyond: at
// random, at the table's steps, half-way between them, and either side.
TEST(Units, TurnsInIntegersStayWithinTheirError)
{
    constexpr double ONE = 0x1p30;
    double worst = 0;
    const auto measure = [&worst, ONE](double radians) {
        const Turn t = turnInIntegers(radians);
        const double c = std::cos(radians) * ONE;
        const double s = std::sin(radians) * ONE;
        worst = std::max({worst, std::fabs(t.cosScaled - c), std::fabs(t.sinScaled - s)});
        return t.radians == radians && !t.doublesKnown;
    };
    testutil::XorShift random(0x853C49E6748FEA9Bu);
    for (int k = 0; k < 200000; ++k) {
        ASSERT_TRUE(measure((random.unit() - 0.5) * 8 * TWO_PI));
    }
    for (int k = -1024; k <= 1024; ++k) {
        const double step = k * TWO_PI / 256;
        for (double a : {step, step + TWO_PI / 512, step - TWO_PI / 512, std::nextafter(step + TWO_PI / 512, 0.0)}) {
            ASSERT_TRUE(measure(a));
        }
    }
    for (double a : {4000.0, -4000.0, 1e-300, -0.0}) {
        ASSERT_TRUE(measure(a));
    }
    EXPECT_LE(worst, TURN_IN_INTEGERS_ERROR / 2.0);
    // Angles beyond its range, and NaN, take the library's values at once.
    EXPECT_TRUE(turnInIntegers(5000).doublesKnown);
    EXPECT_TRUE(turnInIntegers(std::numeric_limits<double>::quiet_NaN()).doublesKnown);
}

// The course's side of the meridian is the sign of a sine, which is read
// from the angle's side of pi: checked against the sine itself at random,
// at every multiple of pi and a few places either side, and beyond a turn.
TEST(Geodesy, CoursesTurnAtTheSameMeridianAsTheSine)
{
    // From longitude 0, so that the difference of longitudes is the angle itself.
    const auto expected = [](double lon) {
        const GcPoint p1 = gcPoint(0.2, 0);
        const GcPoint p2 = gcPoint(0.3, lon);
        const double d = gcDistance(p1, p2);
        const double c = std::acos(std::clamp((p2.sinLat - p1.sinLat * std::cos(d)) / (std::sin(d) * p1.cosLat), -1.0, 1.0));
        return std::sin(lon - 0.0) > 0 ? TWO_PI - c : c;
    };
    std::vector<double> angles;
    for (double m : {-2.0 * TWO_PI, -TWO_PI, -PI, PI, TWO_PI, 2.0 * TWO_PI}) {
        double above = m;
        double below = m;
        for (int k = 0; k < 6; ++k) {
            angles.push_back(above);
            angles.push_back(below);
            above = std::nextafter(above, 1e9);
            below = std::nextafter(below, -1e9);
        }
    }
    testutil::XorShift random(0x2545F4914F6CDD1Du);
    for (int k = 0; k < 20000; ++k) {
        angles.push_back((random.unit() - 0.5) * 3 * TWO_PI);
    }
    for (double lon : angles) {
        double d = 0;
        const double got = gcDistanceCourse(0.2, 0, 0.3, lon, d);
        const double want = expected(lon);
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << std::hexfloat << lon;
    }
}

TEST(Units, SplittingHours)
{
    int h = 0, m = 0, whole = 0;
    float s = 0;
    double rest = 0;
    splitHours(1.5, h, m, s);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(m, 30);
    EXPECT_FLOAT_EQ(s, 0.0f);
    splitHours(-0.5, h, m, s);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(m, 30);
    splitDecimal(0.25, whole, rest);
    EXPECT_EQ(whole, 0);
    EXPECT_DOUBLE_EQ(rest, 15.0);
    splitHours(2.9999, h, m, s);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(m, 59);
    EXPECT_FLOAT_EQ(s, static_cast<float>(59.639999999999986));
    // Values that cannot be an int never reach the conversion.
    for (double wild : {double(INFINITY), -double(INFINITY), double(NAN), 1e300}) {
        splitHours(wild, h, m, s);
        EXPECT_EQ(h, 0) << wild;
        EXPECT_TRUE(std::isnan(s)) << wild;
    }
}

TEST(Geodesy, DistanceAndCourseSpecialCases)
{
    double d = 0;
    EXPECT_DOUBLE_EQ(gcDistance(0, 0, 0, PI / 2), PI / 2);
    EXPECT_NEAR(rad2km(PI / 2), 10007.5, 0.1);
    EXPECT_DOUBLE_EQ(gcDistanceCourse(0, 0, 0, -0.1, d), PI / 2);
    EXPECT_DOUBLE_EQ(gcDistanceCourse(0, 0, 0, 0.1, d), 3 * PI / 2);
    EXPECT_DOUBLE_EQ(gcDistanceCourse(0, 0, 0.1, 0, d), TWO_PI);
    EXPECT_DOUBLE_EQ(gcDistanceCourse(0, 0, -0.1, 0, d), PI);
    EXPECT_DOUBLE_EQ(gcDistanceCourse(0.3, 0.2, -0.3, 0.2 - PI, d), 0);
    EXPECT_DOUBLE_EQ(d, PI);
    EXPECT_DOUBLE_EQ(gcInitialCourse(0.4, 1.0, PI / 2, 0.3), TWO_PI);
    EXPECT_DOUBLE_EQ(gcInitialCourse(0.1, 0, 0.1, 0), TWO_PI);
    EXPECT_NEAR(gcFinalCourse(0, 0, 0, -0.1), PI / 2, 1e-12);
}

TEST(Geodesy, CrossAndAlongTrack)
{
    double atd = 0;
    EXPECT_GT(crossTrack(0, 0, 0, 0.05, -0.01, 0, atd), 0);
    EXPECT_GT(atd, 0);
    EXPECT_NEAR(crossTrack(0, 0, 0, -0.05, 0, 0, atd), 0, 1e-12);
    EXPECT_NEAR(atd, -0.05, 1e-12);
    // A westbound leg with D due east of its start: behind it.
    crossTrack(0, 0, 0.1, 0, -0.05, 3 * PI / 2, atd);
    EXPECT_NEAR(atd, -0.05, 1e-12);
}

// Ahead or behind by the angle between the leg and the course to D, for legs
// in every direction (a due-north leg has the course 2 pi) and D all around.
TEST(Geodesy, AlongTrackIsNegativeBehindTheStartOnEveryCourse)
{
    const double latA = deg2rad(45);
    const double lonA = deg2rad(-9);
    for (double legDeg = 0; legDeg <= 360; legDeg += 15) {
        // B 50 km out on the leg's course.
        const double crs = deg2rad(legDeg);
        const double d = m2rad(50000);
        const double latB = std::asin(std::sin(latA) * std::cos(d) + std::cos(latA) * std::sin(d) * std::cos(crs));
        const double lonB = lonA - std::atan2(std::sin(crs) * std::sin(d) * std::cos(latA),
                                              std::cos(d) - std::sin(latA) * std::sin(latB));
        double legDist = 0;
        double crsAB = gcDistanceCourse(latA, lonA, latB, lonB, legDist);
        if (legDeg == 0 || legDeg == 360) {
            ASSERT_DOUBLE_EQ(crsAB, TWO_PI) << "a due-north leg";
        }
        for (double offDeg = -175; offDeg <= 180; offDeg += 5) {
            if (std::fabs(std::fabs(offDeg) - 90) < 1) {
                continue; // abeam the start: zero either way
            }
            // D 5 km from A, offDeg clockwise of the leg's course.
            const double c = crs + deg2rad(offDeg);
            const double e = m2rad(5000);
            const double latD = std::asin(std::sin(latA) * std::cos(e) + std::cos(latA) * std::sin(e) * std::cos(c));
            const double lonD = lonA - std::atan2(std::sin(c) * std::sin(e) * std::cos(latA),
                                                  std::cos(e) - std::sin(latA) * std::sin(latD));
            double atd = 0;
            double xtd = crossTrack(latA, lonA, lonB, latD, lonD, crsAB, atd);
            SCOPED_TRACE(testing::Message() << "leg " << legDeg << " deg, D " << offDeg << " deg off it");
            EXPECT_NEAR(rad2m(atd), 5000 * std::cos(deg2rad(offDeg)), 5);
            EXPECT_NEAR(rad2m(xtd), 5000 * std::sin(deg2rad(offDeg)), 5);
        }
    }
}

TEST(Geodesy, NorthboundLegWithAircraftJustOffTheMeridianStaysFinite)
{
    // A leg due north from 45N 9E, the aircraft a few metres east and west of it.
    double latA = deg2rad(45), lonA = deg2rad(-9);
    double latB = deg2rad(45.5);
    double d = 0;
    double crs = gcDistanceCourse(latA, lonA, latB, lonA, d);
    for (double offsetM : {-5.0, -1.0, 1.0, 5.0}) {
        for (double northKm : {0.001, 0.5, 10.0, 40.0}) {
            double latD = latA + m2rad(northKm * 1000);
            double lonD = lonA - m2rad(offsetM) / std::cos(latD);
            double atd = 0;
            double xtd = crossTrack(latA, lonA, lonA, latD, lonD, crs, atd);
            double course = 0;
            double dist = 0;
            course = gcDistanceCourse(latA, lonA, latD, lonD, dist);
            EXPECT_TRUE(std::isfinite(xtd)) << offsetM << " m, " << northKm << " km";
            EXPECT_TRUE(std::isfinite(atd)) << offsetM << " m, " << northKm << " km";
            EXPECT_TRUE(std::isfinite(course)) << offsetM << " m, " << northKm << " km";
            EXPECT_NEAR(rad2m(xtd), offsetM, 0.05) << northKm;
        }
    }
}

TEST(Geodesy, ArcsAndBisectors)
{
    EXPECT_TRUE(angleInArc(3 * PI / 2, 0.1, PI / 2));
    EXPECT_FALSE(angleInArc(3 * PI / 2, PI, PI / 2));
    EXPECT_TRUE(angleInArc(TWO_PI, 0.0, PI));
    double b1 = 0, b2 = 0;
    turnBisector(0, PI / 2, b1, b2);
    double lo = std::min(b1, b2), hi = std::max(b1, b2);
    EXPECT_NEAR(lo, 3 * PI / 4, 1e-12);
    EXPECT_NEAR(hi, 7 * PI / 4, 1e-12);
    EXPECT_FALSE(bisectorPassed(0, 0, b1, b2));
    EXPECT_TRUE(bisectorPassed(0, PI, b1, b2));
    double lat = 7, lon = 8;
    EXPECT_EQ(gcIntermediatePoint(0, 0, 0.1, 0, 0.2, 0.1, lat, lon), 0);
    EXPECT_EQ(lat, 7);
    EXPECT_EQ(lon, 8);
    EXPECT_EQ(gcIntermediatePoint(0, 0, 0.1, 0, 0.05, 0.1, lat, lon), 1);
    EXPECT_NEAR(lat, 0.05, 1e-12);
}

namespace {

// The forms with the sines and cosines kept give the very doubles of the
// formulas written out in full, so that keeping them changes no figure the
// navigator shows: checked bit for bit over points all round the globe,
// the poles and a shared meridian included.
TEST(Geodesy, KeptSinesGiveTheSameDoublesAsTheFullFormulas)
{
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const auto clampUnit = [](double x) { return std::clamp(x, -1.0, 1.0); };
    const auto distance = [&](double lat1, double lon1, double lat2, double lon2) {
        return std::acos(clampUnit(std::sin(lat1) * std::sin(lat2) + (std::cos(lat1) * std::cos(lat2)) * std::cos(lon1 - lon2)));
    };
    const auto initialCourse = [](double lat1, double lon1, double lat2, double lon2) {
        return mod2pi(std::atan2(std::sin(lon1 - lon2) * std::cos(lat2),
                                 std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(lon1 - lon2)));
    };
    const auto distanceCourse = [&](double lat1, double lon1, double lat2, double lon2, double& d) {
        d = distance(lat1, lon1, lat2, lon2);
        if (lat1 + lat2 == 0 && std::fabs(lon1 - lon2) == PI && std::fabs(lat1) != PI / 2) {
            return 0.0;
        }
        if (lat1 == -PI / 2) {
            return TWO_PI;
        }
        if (lat1 == PI / 2) {
            return PI;
        }
        if (lon1 == lon2) {
            return lat1 > lat2 ? PI : TWO_PI;
        }
        const double c = std::acos(clampUnit((std::sin(lat2) - std::sin(lat1) * std::cos(d)) / (std::sin(d) * std::cos(lat1))));
        return std::sin(lon2 - lon1) > 0 ? TWO_PI - c : c;
    };
    const auto crossAndAlong = [&](double latA, double lonA, double lonB, double latD, double lonD, double crsAB,
                                   double& along) {
        double dAD = 0;
        double s = distanceCourse(latA, lonA, latD, lonD, dAD) - crsAB;
        if (latA == PI / 2) {
            s = lonD - lonB;
        } else if (latA == -PI / 2) {
            s = lonB - lonD;
        }
        const double xtd = std::asin(clampUnit(std::sin(dAD) * std::sin(s)));
        const double atd = std::acos(clampUnit(std::cos(dAD) / std::cos(xtd)));
        along = std::fabs(std::remainder(s, TWO_PI)) > PI / 2 ? -atd : atd;
        return xtd;
    };
    testutil::XorShift random(0x9E3779B97F4A7C15u);
    const auto next = [&random] { return random.unit(); };
    int checked = 0;
    for (int k = 0; k < 20000; ++k) {
        double lat1 = (next() - 0.5) * PI;
        double lon1 = (next() - 0.5) * TWO_PI;
        double lat2 = lat1 + (next() - 0.5) * 0.2;
        double lon2 = lon1 + (next() - 0.5) * 0.2;
        if (k % 50 == 1) {
            lon2 = lon1; // along a meridian
        } else if (k % 50 == 2) {
            lat1 = PI / 2;
        } else if (k % 50 == 3) {
            lat2 = -PI / 2;
        }
        const GcPoint p1 = gcPoint(lat1, lon1);
        const GcPoint p2 = gcPoint(lat2, lon2);
        ASSERT_TRUE(same(gcDistance(p1, p2), distance(lat1, lon1, lat2, lon2))) << k;
        if (lat2 != PI / 2 && lat2 != -PI / 2 && lon1 != lon2) {
            ASSERT_TRUE(same(gcInitialCourse(p1, p2), initialCourse(lat1, lon1, lat2, lon2))) << k;
        }
        double d = 0;
        double kept = 0;
        ASSERT_TRUE(same(gcDistanceCourse(p1, p2, kept), distanceCourse(lat1, lon1, lat2, lon2, d))) << k;
        ASSERT_TRUE(same(kept, d)) << k;
        double atd = 0;
        double atdKept = 0;
        const double crs = next() * TWO_PI;
        ASSERT_TRUE(same(crossTrack(p1, lon2 + 0.1, p2, crs, atdKept), crossAndAlong(lat1, lon1, lon2 + 0.1, lat2, lon2, crs, atd))) << k;
        ASSERT_TRUE(same(atdKept, atd)) << k;

        const double total = distance(lat1, lon1, lat2, lon2);
        const double along = total * next();
        if (total > 0 && std::sin(total) != 0) {
            const double a = std::sin(total - along) / std::sin(total);
            const double b = std::sin(along) / std::sin(total);
            const double x = a * std::cos(lat1) * std::cos(lon1) + b * std::cos(lat2) * std::cos(lon2);
            const double y = a * std::cos(lat1) * std::sin(lon1) + b * std::cos(lat2) * std::sin(lon2);
            const double z = a * std::sin(lat1) + b * std::sin(lat2);
            double lat = 0;
            double lon = 0;
            ASSERT_EQ(gcIntermediatePoint(gcLeg(p1, p2, total), along, lat, lon), 1);
            ASSERT_TRUE(same(lat, std::atan2(z, std::sqrt(std::pow(x, 2) + std::pow(y, 2))))) << k;
            ASSERT_TRUE(same(lon, std::atan2(y, x))) << k;
            ++checked;
        }
    }
    EXPECT_GT(checked, 15000);
}

} // namespace
