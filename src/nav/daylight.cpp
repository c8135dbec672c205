#include "nav/daylight.h"

#include "config/config.h"
#include "geo/units.h"
#include "nav/navigator.h"
#include "nav/route.h"
#include "platform/platform.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

// Offset of the printed sunrise and sunset times from UTC, in hours.
constexpr int SUN_TIME_OFFSET = 1;
// Beyond this the arrival instant is no calendar date worth computing.
constexpr double MAX_ARRIVAL_SECONDS = 1e12;

double sinDeg(double x) { return std::sin(deg2rad(x)); }

// One pass of the almanac formula; hour is 6 for rising, 18 for setting.
double sunEvent(bool rising, double latitude, double dayOfYear, double lngHour, double zenith, int offset)
{
    double t = dayOfYear + ((rising ? 6.0 : 18.0) - lngHour) / 24;
    double meanAnomaly = 0.9856 * t - 3.289;
    double l = meanAnomaly + 1.916 * sinDeg(meanAnomaly) + 0.020 * sinDeg(2 * meanAnomaly) + 282.634;
    if (l < 0) {
        l += 360;
    } else if (l > 360) {
        l -= 360;
    }
    double ra = rad2deg(mod2pi(std::atan(0.91764 * std::tan(deg2rad(l)))));
    ra = ra + std::floor(l / 90) * 90 - std::floor(ra / 90) * 90;
    ra = ra / 15;

    double sinDec = 0.39782 * sinDeg(l);
    double cosDec = std::cos(std::asin(sinDec));
    double cosH = (std::cos(zenith) - sinDec * std::sin(latitude)) / (cosDec * std::cos(latitude));
    if (cosH > 1 || cosH < -1) {
        return -1.0;
    }
    double h = rising ? 360 - rad2deg(std::acos(cosH)) : rad2deg(std::acos(cosH));
    h = h / 15;
    double localMean = h + ra - 0.06571 * t - 6.622;
    double result = localMean - lngHour + offset;
    if (result < 0) {
        result += 24;
    } else if (result > 24) {
        result -= 24;
    }
    return result;
}

struct HourMinute {
    int hour;
    int minute;
};

HourMinute wholeHourMinute(double hours)
{
    int h = 0;
    int m = 0;
    float s = 0;
    splitHours(hours, h, m, s);
    return {h, m};
}

} // namespace

void sunriseSunset(double latitude, double longitude, int day, int month, int year, double zenith, int offset,
                   double& sunrise, double& sunset)
{
    double n1 = std::floor(275.0 * month / 9);
    double n2 = std::floor((month + 9) / 12.0);
    double n3 = 1 + std::floor((year - 4 * std::floor(year / 4.0) + 2) / 3);
    double dayOfYear = n1 - n2 * n3 + day - 30;
    double lngHour = rad2deg(-longitude) / 15;
    sunrise = sunEvent(true, latitude, dayOfYear, lngHour, zenith, offset);
    sunset = sunEvent(false, latitude, dayOfYear, lngHour, zenith, offset);
}

void checkDaylight(int arrivalOnly)
{
    const WayPoint* departure = Navigator.departure;
    const WayPoint* destination = Navigator.destination;
    if (departure == nullptr || destination == nullptr) {
        return;
    }
    std::tm now = platformLocalNow();
    std::tm arrivalDate = now;
    double arrival = 0;
    double sunrise = 0;
    double sunset = 0;

    if (arrivalOnly == 0) {
        routeLogPrintf("Check daytime on: %d/%02d/%d %2d:%02d\n", now.tm_mday, now.tm_mon + 1, now.tm_year + 1900,
                       now.tm_hour, now.tm_min);
        sunriseSunset(departure->latitude, departure->longitude, now.tm_mday, now.tm_mon + 1, now.tm_year + 1900,
                      Navigator.sunZenithRad, SUN_TIME_OFFSET, sunrise, sunset);
        if (sunrise == -1.0) {
            routeLogPrintf("WARNING: The sun never rises on the departure location (on the specified date).\n");
        }
        double departureTime = now.tm_hour + now.tm_min / 60.0;
        if (departureTime < sunrise || departureTime > sunset) {
            routeLogPrintf("WARNING: Departure at this time will be in the night.\n");
        }
        HourMinute rise = wholeHourMinute(sunrise);
        HourMinute set = wholeHourMinute(sunset);
        routeLogPrintf("Departure location Sunrise: %2d:%02d, Sunset: %2d:%02d \n", rise.hour, rise.minute, set.hour,
                       set.minute);

        arrival = departureTime + Navigator.totalDistance / config.cruiseSpeed;
        // An endless flight (no cruise speed) has no arrival date to move to.
        double flightSeconds = (arrival - departureTime) * 3600;
        if (arrival > 24.0 && std::isfinite(arrival) && flightSeconds < MAX_ARRIVAL_SECONDS) {
            std::time_t instant = platformNow() + static_cast<std::time_t>(flightSeconds);
            std::tm moved {};
            if (localtime_r(&instant, &moved) != nullptr) {
                arrivalDate = moved;
            }
            arrival = std::fmod(arrival, 24.0);
        }
    }

    sunriseSunset(destination->latitude, destination->longitude, arrivalDate.tm_mday, arrivalDate.tm_mon + 1,
                  arrivalDate.tm_year + 1900, Navigator.sunZenithRad, SUN_TIME_OFFSET, sunrise, sunset);
    if (sunrise == -1.0) {
        routeLogPrintf("WARNING: The sun never rises on the arrival location (on the specified date).\n");
    }
    if (arrivalOnly == 0 && (arrival < sunrise || arrival > sunset)) {
        routeLogPrintf("WARNING: Arrival at this time will be in the night.\n");
    }
    HourMinute rise = wholeHourMinute(sunrise);
    HourMinute set = wholeHourMinute(sunset);
    routeLogPrintf("Arrival location Sunrise: %2d:%02d, Sunset: %2d:%02d \n\n\n", rise.hour, rise.minute, set.hour,
                   set.minute);
}
