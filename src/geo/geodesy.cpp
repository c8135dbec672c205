// SPDX-License-Identifier: GPL-2.0-or-later
#include "geo/geodesy.h"

#include "geo/units.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double HALF_PI = PI / 2;

// Rounding can push the arguments of acos and asin a hair past +-1 for nearly
// meridional or nearly coincident geometry; the true value is then the limit.
double clampUnit(double x) { return std::clamp(x, -1.0, 1.0); }

} // namespace

GcPoint gcPoint(double lat, double lon) { return {lat, lon, std::sin(lat), std::cos(lat)}; }

GcLeg gcLeg(const GcPoint& from, const GcPoint& to, double total)
{
    return {from, to, std::sin(from.lon), std::cos(from.lon), std::sin(to.lon), std::cos(to.lon), total, std::sin(total)};
}

double gcDistance(const GcPoint& p1, const GcPoint& p2)
{
    return std::acos(clampUnit(p1.sinLat * p2.sinLat + (p1.cosLat * p2.cosLat) * std::cos(p1.lon - p2.lon)));
}

double gcDistance(double lat1, double lon1, double lat2, double lon2)
{
    return gcDistance(gcPoint(lat1, lon1), gcPoint(lat2, lon2));
}

namespace {

// Whether sin(x) > 0, without working out the sine within a turn either
// way. No double but 0 lies on a multiple of pi, and the nearest ones lie
// farther from it (1e-16 near pi) than the sine's error can reach, so the
// sign is the side of the doubles pi and 2 pi that x lies on: sin(PI) is a
// hair above 0, sin(TWO_PI) a hair below.
bool sineIsPositive(double x)
{
    if (x > 0 && x <= TWO_PI) {
        return x <= PI;
    }
    if (x < 0 && x >= -TWO_PI) {
        return x < -PI;
    }
    return std::sin(x) > 0; // zeros, NaN and more than a turn
}

// The initial course from p1 to p2 from the sine and cosine of their distance.
double courseOver(const GcPoint& p1, const GcPoint& p2, double sinD, double cosD)
{
    const double lat1 = p1.lat;
    const double lon1 = p1.lon;
    const double lat2 = p2.lat;
    const double lon2 = p2.lon;
    if (lat1 + lat2 == 0 && std::fabs(lon1 - lon2) == PI && std::fabs(lat1) != HALF_PI) {
        return 0;
    }
    if (lat1 == -HALF_PI) {
        return TWO_PI;
    }
    if (lat1 == HALF_PI) {
        return PI;
    }
    if (lon1 == lon2) {
        return lat1 > lat2 ? PI : TWO_PI;
    }
    double c = std::acos(clampUnit((p2.sinLat - p1.sinLat * cosD) / (sinD * p1.cosLat)));
    return sineIsPositive(lon2 - lon1) ? TWO_PI - c : c;
}

} // namespace

double gcDistanceCourse(const GcPoint& p1, const GcPoint& p2, double& distance)
{
    const double d = gcDistance(p1, p2);
    distance = d;
    return courseOver(p1, p2, std::sin(d), std::cos(d));
}

double gcDistanceCourse(double lat1, double lon1, double lat2, double lon2, double& distance)
{
    return gcDistanceCourse(gcPoint(lat1, lon1), gcPoint(lat2, lon2), distance);
}

double gcInitialCourse(const GcPoint& p1, const GcPoint& p2)
{
    if (p2.lat == HALF_PI) {
        return TWO_PI;
    }
    if (p2.lat == -HALF_PI) {
        return PI;
    }
    if (p1.lon == p2.lon) {
        return p1.lat > p2.lat ? PI : TWO_PI;
    }
    return mod2pi(std::atan2(std::sin(p1.lon - p2.lon) * p2.cosLat,
                             p1.cosLat * p2.sinLat - p1.sinLat * p2.cosLat * std::cos(p1.lon - p2.lon)));
}

double gcInitialCourse(double lat1, double lon1, double lat2, double lon2)
{
    return gcInitialCourse(gcPoint(lat1, lon1), gcPoint(lat2, lon2));
}

double gcFinalCourse(double lat1, double lon1, double lat2, double lon2)
{
    return mod2pi(gcInitialCourse(lat2, lon2, lat1, lon1) + PI);
}

int gcIntermediatePoint(const GcLeg& leg, double along, double& lat, double& lon)
{
    if (along > leg.total) {
        return 0;
    }
    double a = std::sin(leg.total - along) / leg.sinTotal;
    double b = std::sin(along) / leg.sinTotal;
    double x = a * leg.from.cosLat * leg.cosFromLon + b * leg.to.cosLat * leg.cosToLon;
    double y = a * leg.from.cosLat * leg.sinFromLon + b * leg.to.cosLat * leg.sinToLon;
    double z = a * leg.from.sinLat + b * leg.to.sinLat;
    lat = std::atan2(z, std::sqrt(std::pow(x, 2) + std::pow(y, 2)));
    lon = std::atan2(y, x);
    return 1;
}

int gcIntermediatePoint(double lat1, double lon1, double lat2, double lon2, double along, double total,
                        double& lat, double& lon)
{
    if (along > total) {
        return 0;
    }
    return gcIntermediatePoint(gcLeg(gcPoint(lat1, lon1), gcPoint(lat2, lon2), total), along, lat, lon);
}

double crossTrack(const GcPoint& a, double lonB, const GcPoint& d, double crsAB, double& alongTrack)
{
    const double latA = a.lat;
    const double lonD = d.lon;
    const double dAD = gcDistance(a, d);
    const double sinAD = std::sin(dAD);
    const double cosAD = std::cos(dAD);
    double crsAD = courseOver(a, d, sinAD, cosAD);
    double s = crsAD - crsAB;
    if (latA == HALF_PI) {
        s = lonD - lonB;
    } else if (latA == -HALF_PI) {
        s = lonB - lonD;
    }
    double xtd = std::asin(clampUnit(sinAD * std::sin(s)));
    // Behind the start: D lies more than a quarter turn either side of the
    // leg's course, whatever the courses' turn count (a north leg is 2 pi).
    bool behind = std::fabs(std::remainder(s, TWO_PI)) > HALF_PI;
    double atd = std::acos(clampUnit(cosAD / std::cos(xtd)));
    alongTrack = behind ? -atd : atd;
    return xtd;
}

double crossTrack(double latA, double lonA, double lonB, double latD, double lonD, double crsAB,
                  double& alongTrack)
{
    return crossTrack(gcPoint(latA, lonA), lonB, gcPoint(latD, lonD), crsAB, alongTrack);
}

bool angleInArc(double a, double x, double b)
{
    if (a == TWO_PI) {
        a = 0;
    }
    if (b == 0) {
        b = TWO_PI;
    }
    if (a > b) {
        b += TWO_PI;
        if (x >= 0 && x <= PI) {
            x += TWO_PI;
        }
    }
    return a <= x && x <= b;
}

void turnBisector(double inCourse, double outCourse, double& b1, double& b2)
{
    double back = mod2pi(inCourse + PI);
    double diff = back - outCourse;
    if (diff > 0) {
        b1 = mod2pi(back - 0.5 * mod2pi(diff));
    } else {
        b1 = mod2pi(back + 0.5 * mod2pi(-diff));
    }
    b2 = mod2pi(b1 + PI);
}

bool bisectorPassed(double finalCourse, double bearing, double b1, double b2)
{
    if (mod2pi(finalCourse - b1) < PI) {
        return angleInArc(b2, bearing, b1);
    }
    return angleInArc(b1, bearing, b2);
}
