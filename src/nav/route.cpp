// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/route.h"

#include "base/fixed_format.h"
#include "base/log.h"
#include "base/text_file.h"
#include "config/config.h"
#include "geo/geodesy.h"
#include "geo/magnetic.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "nav/daylight.h"
#include "nav/navigator.h"
#include "nav/route_airspace.h"
#include "nav/variation.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace {

// The errno of the first write into the route log that failed since it was
// opened (its close included); 0 while everything written reached the file.
int routeLogError = 0;

// Keeps only the first failure, so a later one cannot hide its cause. The callers set errno to 0
// before the write, flush or close they test, so an old value is not taken for this one; if errno
// is still 0, EIO stands in, because 0 in routeLogError means no error.
void noteRouteLogError()
{
    if (routeLogError == 0) {
        routeLogError = errno != 0 ? errno : EIO;
    }
}

// "h:mm:ss" with the hours two wide. A time that cannot be split (a cruise
// speed of zero makes it infinite) reads as dashes instead.
void formatDuration(double hours, char (&text)[32])
{
    // Besides infinity this catches NaN, which a leg of no length gives at a cruise speed of zero
    // (0 / 0). The INT_MAX bound is there because the hours come back in an int.
    if (!std::isfinite(hours) || std::fabs(hours) >= static_cast<double>(INT_MAX)) {
        formatText(text, sizeof text, "--:--:--");
        return;
    }
    int h = 0;
    int m = 0;
    float s = 0;
    splitHours(hours, h, m, s);
    // The seconds are cut, not rounded: 59.9 prints as 59 and never as 60.
    formatText(text, sizeof text, "%2d:%02d:%02d", h, m, truncToInt(s));
}

bool magneticCourses() { return config.courseReference == COURSES_MAGNETIC; }

// The model's variation for a leg: at its great-circle midpoint and mean
// planned altitude (at its start when the leg has no length to halve).
double legVariation(const WayPoint& from, const WayPoint& to, double year)
{
    double lat = from.latitude;
    double lon = from.longitude;
    // An angle at the earth's centre, in radians. planLegs must have set it on the leg's end point
    // before it asks for the variation.
    const double total = to.legDistance;
    // The sine is also near 0 at an angle of pi, between opposite points of the earth, where no
    // single great circle joins the two; the start then stands in as well.
    if (total > 1e-9 && std::sin(total) > 1e-9) {
        gcIntermediatePoint(from.latitude, from.longitude, to.latitude, to.longitude, total / 2, total, lat, lon);
    }
    return NavPlanningVariation(lat, lon, (from.altitude + to.altitude) / 2, year);
}

// A true course in radians as the log gives it, in degrees: less the east
// variation and within 0 to 360 for magnetic courses.
double loggedCourse(double trueRad, double variationEast)
{
    if (!magneticCourses()) {
        return rad2deg(trueRad);
    }
    // fmod keeps the sign of its first operand, hence the correction below. True 2 with 5 east
    // gives -3, logged as 357; true 358 with 5 west (-5) gives 363, logged as 3.
    const double course = std::fmod(rad2deg(trueRad) - variationEast, 360.0);
    return course < 0 ? course + 360 : course;
}

// year: the decimal year of planning, for magnetic courses.
void planLegs(double year)
{
    // Each turn of the loop handles the leg that ends at w and starts at w->prev, so both links of
    // the list must be right. The lengths are added to Navigator.totalDistance, which
    // NavCalculateRoute sets to zero beforehand.
    WayPoint* departure = Navigator.departure;
    char duration[32];
    for (WayPoint* w = departure->next; w != nullptr; w = w->next) {
        WayPoint* p = w->prev;
        // The call returns the course and writes the leg's angle into w->legDistance, which the
        // kilometres and legVariation below read.
        w->initialCourse = gcDistanceCourse(p->latitude, p->longitude, w->latitude, w->longitude, w->legDistance);
        w->finalCourse = gcFinalCourse(p->latitude, p->longitude, w->latitude, w->longitude);
        double legKm = rad2km(w->legDistance);
        Navigator.totalDistance += legKm;

        const double variation = magneticCourses() ? legVariation(*p, *w, year) : 0.0;
        routeLogPrintf("* Travel from %s to %s\n", p->name, w->name);
        routeLogPrintf("Initial course to WP: %07.3f\u00b0\n", loggedCourse(w->initialCourse, variation));
        routeLogPrintf("Final   course to WP: %07.3f\u00b0\n", loggedCourse(w->finalCourse, variation));
        if (magneticCourses()) {
            // The threshold matches the one decimal printed: -0.04 shows as 0.0 E, -0.06 as 0.1 W.
            routeLogPrintf("Magnetic variation: %.1f\u00b0 %s\n", std::fabs(variation), variation <= -0.05 ? "W" : "E");
        }
        routeLogPrintf("Horizontal distance to WP is: %.3f Km\n", legKm);

        // The bisector at p needs the course into p, set one turn of the loop earlier, and the
        // course out of it, set just above. The departure has no leg into it, so it gets none.
        if (p != departure) {
            turnBisector(p->finalCourse, w->initialCourse, p->bisector1, p->bisector2);
        }
        double legHours = legKm / config.cruiseSpeed;
        // The first leg's planned figures serve as the navigator's values to go.
        if (w == departure->next) {
            Navigator.legDistToGo = legKm;
            Navigator.legSpeed = config.cruiseSpeed;
            Navigator.legTimeToGo = legHours;
        }
        formatDuration(legHours, duration);
        routeLogPrintf("Flight time to WP: %s\n", duration);
        routeLogPrintf("Initial altitude: %.0f m  %.0f Ft\n", p->altitude, m2ft(p->altitude));
        routeLogPrintf("Final altitude: %.0f m  %.0f Ft\n", w->altitude, m2ft(w->altitude));

        double dAlt = w->altitude - p->altitude;
        // Metres are brought to kilometres first: a climb of 100 m over 5 km is 0.1 / 5 * 100 = 2
        // %.
        double slope = (dAlt / 1000) / legKm * 100;
        routeLogPrintf("Slope: %.2f %%\n", slope);
        // The hours become seconds: 100 m over 5 km at 100 km/h takes 0.05 h, or 180 s, which
        // gives 0.56 m/s.
        double climb = dAlt / (legHours * 3600);
        routeLogPrintf("Estimated climb rate: %.2f m/s  %.0f Ft/min\n\n", climb, ms2ftmin(climb));

        if (w == Navigator.destination) {
            break;
        }
    }
}

void planTotals()
{
    // Runs after planLegs, whose total distance and first initial course it reads. It follows
    // departure->next without a test; NavCalculateRoute has already refused a list of several
    // points without one.
    char duration[32];
    routeLogPrintf("TOTAL distance from departure along all WPs to Navigator.destination is: %.3f Km\n",
                   Navigator.totalDistance);
    Navigator.desiredTrack = Navigator.departure->next->initialCourse;
    double totalHours = Navigator.totalDistance / config.cruiseSpeed;
    formatDuration(totalHours, duration);
    routeLogPrintf("TOTAL flight time: %s\n", duration);

    double departureTime = 0;
    {
        // The lock covers only the copy of the time, not the log writes around it.
        std::lock_guard lock(gps.mutex);
        departureTime = static_cast<double>(gps.time);
    }
    // The clock stands in until the receiver sends a time (the per-fix update then counts from that).
    Navigator.etaFromClock = departureTime < 0;
    if (departureTime < 0) {
        departureTime = static_cast<double>(localTimeOfDay());
    }
    // In hours of the day and not wrapped at midnight: a start at 23:00 (82800 s) with 2 h of
    // flight gives 25.
    Navigator.eta = departureTime / 3600 + totalHours;
    Navigator.totDistToGo = Navigator.totalDistance;
    Navigator.totSpeed = config.cruiseSpeed;

    double fuel = config.fuelConsumption * totalHours;
    routeLogPrintf("TOTAL fuel needed: %.2f liters\n\n", fuel);
    checkDaylight(0);
    Navigator.currentWayPoint = Navigator.departure->next;
}

} // namespace

// Plans the loaded route and writes its log. The status is taken to NAV_BUSY first and to
// NAV_READY only once all the figures are in place; the gps lock is held for those two changes,
// not for the planning between them.
int NavCalculateRoute()
{
    {
        // The GPS thread moves the status among the navigation states.
        std::lock_guard lock(gps.mutex);
        // NAV_BUSY is accepted too, because NavReverseRoute sets it itself before it calls here.
        if (Navigator.status == NAV_NO_ROUTE) {
            Navigator.status = NAV_BUSY;
        } else if (Navigator.status != NAV_BUSY) {
            return NAV_ROUTE_NOT_LOADING;
        }
    }
    if (Navigator.departure == nullptr) {
        return NAV_ROUTE_NO_DEPARTURE;
    }
    if (Navigator.numWayPoints < 1) {
        return NAV_ROUTE_NO_WAYPOINTS;
    }
    // A single waypoint rightly has no next, so the link is tested only from two on.
    if (Navigator.numWayPoints >= 2 && Navigator.departure->next == nullptr) {
        return NAV_ROUTE_BROKEN_LIST;
    }
    Navigator.totalDistance = 0.0;
    Navigator.doneDistance = 0.0;
    Navigator.etaFromClock = false;
    // On entry currentWayPoint must be the last point of the list, as NavReverseRoute leaves it.
    // It has to be read here, before it is moved to the end of the first leg below.
    Navigator.destination = Navigator.currentWayPoint;

    // The date of planning, the same for every leg.
    const double year = magneticCourses() ? NavModelYear() : 0.0;
    if (magneticCourses()) {
        routeLogPrintf("Courses: magnetic (%s)\n", MAGNETIC_MODEL_NAME);
        if (year >= MAGNETIC_MODEL_END) {
            routeLogPrintf("%s\n", MAGNETIC_MODEL_OUT_OF_DATE);
        }
    }
    if (Navigator.numWayPoints == 1) {
        routeLogPrintf("* Route with only one waypoint: %s\n", Navigator.departure->name);
        checkDaylight(1);
    } else {
        Navigator.currentWayPoint = Navigator.departure->next;
        planLegs(year);
        NavLogAirspaceAlongRoute();
        planTotals();
    }

    // Closed before the lock is taken, so the flush to the card does not hold up other users of
    // the gps lock. A failure stays in routeLogError for reportRouteLogWrites.
    closeRouteLog();
    std::lock_guard lock(gps.mutex);
    Navigator.status = NAV_READY;
    return NAV_ROUTE_OK;
}

// Turns the list round in place and plans it again. Once the links are swapped there is no way
// back: if the log cannot be opened or the planning fails, the route is freed.
int NavReverseRoute()
{
    {
        std::lock_guard lock(gps.mutex);
        if (Navigator.status == NAV_NO_ROUTE || Navigator.status == NAV_BUSY || Navigator.numWayPoints <= 1) {
            return 0;
        }
        WayPoint* oldDeparture = Navigator.departure;
        Navigator.destination = oldDeparture;
        // NavCalculateRoute takes its destination from currentWayPoint, so this must be the new
        // last point.
        Navigator.currentWayPoint = oldDeparture;
        Navigator.status = NAV_BUSY;

        WayPoint* oldLast = nullptr;
        int position = 0;
        for (WayPoint* w = oldDeparture; w != nullptr; position++) {
            // Kept before the links are swapped, or the rest of the list would be lost. With
            // points A, B, C the sequence numbers 0, 1, 2 become 2, 1, 0, and C, the last one
            // visited, becomes the departure.
            WayPoint* next = w->next;
            w->next = w->prev;
            w->prev = next;
            w->seq = Navigator.numWayPoints - 1 - position;
            oldLast = w;
            w = next;
        }
        Navigator.departure = oldLast;
        Navigator.currentWayPoint = oldDeparture;
    }

    // Append mode keeps the log already in the file; the reversed plan is written after it.
    if (!openRouteLog("a+")) {
        logWrite("ERROR not possible to write the route log file.\n");
        NavFreeRoute();
        return 0;
    }
    routeLogPrintf("\n\n\nREVERSED ROUTE\n\n");
    if (NavCalculateRoute() < 0) {
        logWrite("ERROR: NavCalculateRoute FAILED!\n");
        // NavCalculateRoute closes the log only when it succeeds; its early returns leave it open.
        closeRouteLog();
        NavFreeRoute();
        return 0;
    }
    reportRouteLogWrites();
    return 1;
}

bool openRouteLog(const char* mode)
{
    // Closing may itself record an error for the old log, so routeLogError is cleared after it,
    // not before. It also leaves routeLog null, which makes the result false when there is no
    // path.
    closeRouteLog();
    routeLogError = 0;
    if (Navigator.routeLogPath != nullptr) {
        Navigator.routeLog = std::fopen(Navigator.routeLogPath, mode);
    }
    return Navigator.routeLog != nullptr;
}

void closeRouteLog()
{
    if (Navigator.routeLog != nullptr) {
        // What is still buffered goes to the card here: a full card shows
        // at the flush or at the close.
        errno = 0;
        // The stream's error flag remembers a write that failed earlier, even if this flush
        // succeeds.
        if (std::fflush(Navigator.routeLog) != 0 || std::ferror(Navigator.routeLog) != 0) {
            noteRouteLogError();
        }
        errno = 0;
        if (std::fclose(Navigator.routeLog) != 0) {
            noteRouteLogError();
        }
        // Cleared even when fclose failed, since the stream may not be used after it either way.
        Navigator.routeLog = nullptr;
    }
}

void reportRouteLogWrites()
{
    const char* path = Navigator.routeLogPath;
    if (routeLogError == 0 || path == nullptr) {
        return;
    }
    const char* name = fileNameOf(path);
    struct stat st {};
    // Only an empty regular file is removed. A log with earlier text in it, such as one opened for
    // appending, has a size and is kept.
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        std::remove(path);
        showStatusAlert(STATUS_ERROR, config.colors.caution, true, "ERROR: the route log %s could not be written: %s",
                        name, std::strerror(routeLogError));
    } else {
        showStatusAlert(STATUS_ERROR, config.colors.caution, true,
                        "ERROR: the route log %s could not be written whole: %s", name, std::strerror(routeLogError));
    }
}

void routeLogPrintf(const char* format, ...)
{
    // Planning goes on without a log, so callers need not test for one.
    if (Navigator.routeLog == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    errno = 0;
    if (fileVprintf(Navigator.routeLog, format, args) < 0) {
        noteRouteLogError();
    }
    va_end(args);
}
