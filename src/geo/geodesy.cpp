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

double gcDistance(double lat1, double lon1, double lat2, double lon2)
{
    return std::acos(clampUnit(std::sin(lat1) * std::sin(lat2)
                               + (std::cos(lat1) * std::cos(lat2)) * std::cos(lon1 - lon2)));
}

double gcDistanceCourse(double lat1, double lon1, double lat2, double lon2, double& distance)
{
    double d = gcDistance(lat1, lon1, lat2, lon2);
    distance = d;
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
    double c = std::acos(clampUnit((std::sin(lat2) - std::sin(lat1) * std::cos(d)) / (std::sin(d) * std::cos(lat1))));
    return std::sin(lon2 - lon1) > 0 ? TWO_PI - c : c;
}

double gcInitialCourse(double lat1, double lon1, double lat2, double lon2)
{
    if (lat2 == HALF_PI) {
        return TWO_PI;
    }
    if (lat2 == -HALF_PI) {
        return PI;
    }
    if (lon1 == lon2) {
        return lat1 > lat2 ? PI : TWO_PI;
    }
    return mod2pi(std::atan2(std::sin(lon1 - lon2) * std::cos(lat2),
                             std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(lon1 - lon2)));
}

double gcFinalCourse(double lat1, double lon1, double lat2, double lon2)
{
    return mod2pi(gcInitialCourse(lat2, lon2, lat1, lon1) + PI);
}

int gcIntermediatePoint(double lat1, double lon1, double lat2, double lon2, double along, double total,
                        double& lat, double& lon)
{
    if (along > total) {
        return 0;
    }
    double a = std::sin(total - along) / std::sin(total);
    double b = std::sin(along) / std::sin(total);
    double x = a * std::cos(lat1) * std::cos(lon1) + b * std::cos(lat2) * std::cos(lon2);
    double y = a * std::cos(lat1) * std::sin(lon1) + b * std::cos(lat2) * std::sin(lon2);
    double z = a * std::sin(lat1) + b * std::sin(lat2);
    lat = std::atan2(z, std::sqrt(std::pow(x, 2) + std::pow(y, 2)));
    lon = std::atan2(y, x);
    return 1;
}

double crossTrack(double latA, double lonA, double lonB, double latD, double lonD, double crsAB,
                  double& alongTrack)
{
    double dAD = 0;
    double crsAD = gcDistanceCourse(latA, lonA, latD, lonD, dAD);
    double s = crsAD - crsAB;
    if (latA == HALF_PI) {
        s = lonD - lonB;
    } else if (latA == -HALF_PI) {
        s = lonB - lonD;
    }
    double xtd = std::asin(clampUnit(std::sin(dAD) * std::sin(s)));
    // Behind the start: D lies more than a quarter turn either side of the
    // leg's course, whatever the courses' turn count (a north leg is 2 pi).
    bool behind = std::fabs(std::remainder(s, TWO_PI)) > HALF_PI;
    double atd = std::acos(clampUnit(std::cos(dAD) / std::cos(xtd)));
    alongTrack = behind ? -atd : atd;
    return xtd;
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
