// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/daylight.h"

#include "config/config.h"
#include "geo/units.h"
#include "nav/navigator.h"
#include "nav/route.h"
#include "platform/platform.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

// The route log gives the sun's times in UTC, the time the aircraft's own
// clocks and the receiver keep, whatever zone the unit is set to.
constexpr int SUN_TIME_OFFSET = 0;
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

// The UTC calendar day of an instant, and the instant its midnight was.
struct UtcDay {
    std::tm date {};
    std::time_t start = 0;
};

UtcDay utcDayOf(std::time_t instant)
{
    UtcDay day;
    if (gmtime_r(&instant, &day.date) != nullptr) {
        day.start = instant - (day.date.tm_hour * 3600 + day.date.tm_min * 60 + day.date.tm_sec);
    }
    return day;
}

// A time of the route log's daylight lines, formatted.
struct TimeText {
    std::array<char, 48> text {};
    const char* c_str() const { return text.data(); }
};

// A sun time, hours of the UTC day that began at dayStart: "hh:mm UTC", and
// " (hh:mm local)" after it when local times are shown. A time the formula
// has no solution for stays "-1:00", which is no time of any zone.
TimeText sunTimeText(double hours, std::time_t dayStart, bool showLocal)
{
    TimeText out;
    const HourMinute utc = wholeHourMinute(hours);
    if (hours == -1.0 || !(hours >= 0.0 && hours <= 24.0)) {
        std::snprintf(out.text.data(), out.text.size(), "%2d:%02d", utc.hour, utc.minute);
        return out;
    }
    const std::time_t instant = dayStart + utc.hour * 3600 + utc.minute * 60;
    std::tm local {};
    if (showLocal && localtime_r(&instant, &local) != nullptr) {
        std::snprintf(out.text.data(), out.text.size(), "%2d:%02d UTC (%2d:%02d local)", utc.hour, utc.minute,
                      local.tm_hour, local.tm_min);
    } else {
        std::snprintf(out.text.data(), out.text.size(), "%2d:%02d UTC", utc.hour, utc.minute);
    }
    return out;
}

// Whether t, hours of the UTC day, lies outside the daylight from rise to set.
// East of about 90 degrees east and west of about 90 degrees west the UTC day
// turns inside the daylight: the sun rises late in one UTC day and sets early
// in the next (19:23 and 10:27), and daylight is after the rise or before the
// set. Without a solution (-1) and for a time beyond the day the plain
// comparison stands, which counts as night.
bool outsideDaylight(double t, double rise, double set)
{
    const bool wraps = rise != -1.0 && set != -1.0 && rise > set && t >= 0.0 && t <= 24.0;
    if (wraps) {
        return t < rise && t > set;
    }
    return t < rise || t > set;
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
    const std::time_t nowInstant = platformNow();
    const UtcDay today = utcDayOf(nowInstant);
    const std::tm& now = today.date;
    // Local times follow in brackets where the zone is known and differs from UTC.
    std::tm localNow {};
    const bool showLocal =
        platformLocalZoneKnown() && localtime_r(&nowInstant, &localNow) != nullptr && localNow.tm_gmtoff != 0;
    UtcDay arrivalDay = today;
    double arrival = 0;
    double sunrise = 0;
    double sunset = 0;

    if (arrivalOnly == 0) {
        TimeText local;
        if (showLocal) {
            std::snprintf(local.text.data(), local.text.size(), " (%d/%02d/%d %2d:%02d local)", localNow.tm_mday,
                          localNow.tm_mon + 1, localNow.tm_year + 1900, localNow.tm_hour, localNow.tm_min);
        }
        routeLogPrintf("Check daytime on: %d/%02d/%d %2d:%02d UTC%s\n", now.tm_mday, now.tm_mon + 1,
                       now.tm_year + 1900, now.tm_hour, now.tm_min, local.c_str());
        sunriseSunset(departure->latitude, departure->longitude, now.tm_mday, now.tm_mon + 1, now.tm_year + 1900,
                      Navigator.sunZenithRad, SUN_TIME_OFFSET, sunrise, sunset);
        if (sunrise == -1.0) {
            routeLogPrintf("WARNING: The sun never rises on the departure location (on the specified date).\n");
        }
        double departureTime = now.tm_hour + now.tm_min / 60.0;
        if (outsideDaylight(departureTime, sunrise, sunset)) {
            routeLogPrintf("WARNING: Departure at this time will be in the night.\n");
        }
        routeLogPrintf("Departure location Sunrise: %s, Sunset: %s \n",
                       sunTimeText(sunrise, today.start, showLocal).c_str(),
                       sunTimeText(sunset, today.start, showLocal).c_str());

        arrival = departureTime + Navigator.totalDistance / config.cruiseSpeed;
        // An endless flight (no cruise speed) has no arrival date to move to.
        double flightSeconds = (arrival - departureTime) * 3600;
        if (arrival > 24.0 && std::isfinite(arrival) && flightSeconds < MAX_ARRIVAL_SECONDS) {
            arrivalDay = utcDayOf(nowInstant + static_cast<std::time_t>(flightSeconds));
            arrival = std::fmod(arrival, 24.0);
        }
    }

    const std::tm& arrivalDate = arrivalDay.date;
    sunriseSunset(destination->latitude, destination->longitude, arrivalDate.tm_mday, arrivalDate.tm_mon + 1,
                  arrivalDate.tm_year + 1900, Navigator.sunZenithRad, SUN_TIME_OFFSET, sunrise, sunset);
    if (sunrise == -1.0) {
        routeLogPrintf("WARNING: The sun never rises on the arrival location (on the specified date).\n");
    }
    if (arrivalOnly == 0 && outsideDaylight(arrival, sunrise, sunset)) {
        routeLogPrintf("WARNING: Arrival at this time will be in the night.\n");
    }
    routeLogPrintf("Arrival location Sunrise: %s, Sunset: %s \n\n\n",
                   sunTimeText(sunrise, arrivalDay.start, showLocal).c_str(),
                   sunTimeText(sunset, arrivalDay.start, showLocal).c_str());
}
