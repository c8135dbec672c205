// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/navigator.h"

#include "base/fixed_format.h"
#include "base/log.h"
#include "base/text_file.h"
#include "config/config.h"
#include "geo/geodesy.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "nav/gpx_route.h"
#include "nav/route.h"
#include "platform/platform.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

NavigatorRecord Navigator;

namespace {

// Why the last load refused its plan, as the pilot reads it.
std::string loadProblem;
// The last load ran out of memory (its text needs none).
bool loadOutOfMemory = false;

// Appends one waypoint; false when there is no memory for it. The caller holds
// the fix-and-drawing lock, so that the GPS thread never sees a list that is
// half built.
bool addWayPointLocked(double latitude, double longitude, double altitude, const char* name)
{
    if (Navigator.status != NAV_NO_ROUTE) {
        return true;
    }
    auto* wp = new (std::nothrow) WayPoint {};
    if (wp == nullptr) {
        return false;
    }
    wp->name = strdup(name != nullptr ? name : "");
    if (wp->name == nullptr) {
        delete wp;
        return false;
    }
    wp->latitude = latitude;
    wp->longitude = longitude;
    wp->altitude = altitude;
    wp->seq = Navigator.numWayPoints;
    Navigator.numWayPoints++;
    if (Navigator.departure == nullptr) {
        Navigator.departure = wp;
    } else if (Navigator.currentWayPoint != nullptr) {
        Navigator.currentWayPoint->next = wp;
        wp->prev = Navigator.currentWayPoint;
    }
    Navigator.currentWayPoint = wp;
    return true;
}

// Empties the list; the caller holds the fix-and-drawing lock. A per-fix update
// that had already passed its status test has finished by the time the lock is
// ours.
void freeRouteLocked()
{
    Navigator.status = NAV_BUSY;
    WayPoint* wp = Navigator.departure;
    while (wp != nullptr) {
        WayPoint* next = wp->next;
        std::free(wp->name);
        delete wp;
        wp = next;
    }
    Navigator.departure = nullptr;
    Navigator.currentWayPoint = nullptr;
    Navigator.destination = nullptr;
    Navigator.numWayPoints = 0;
    Navigator.desiredTrack = 0.0;
    Navigator.crossTrackError = 0.0;
    Navigator.legDistToGo = -1.0;
    Navigator.distToTarget = -1.0;
    Navigator.alongTrack = -1.0;
    Navigator.totDistToGo = -1.0;
    std::free(Navigator.routeLogPath);
    Navigator.routeLogPath = nullptr;
    Navigator.status = NAV_NO_ROUTE;
}

} // namespace

void NavInit()
{
    NavStatus previous = Navigator.status;
    Navigator.status = NAV_BUSY;
    Navigator.sunZenithRad = deg2rad(config.sunZenith);
    Navigator.legAvgSpeed = config.cruiseSpeed;
    Navigator.totalAvgSpeed = config.cruiseSpeed;
    Navigator.status = previous == NAV_NOT_SET ? NAV_NO_ROUTE : previous;
}

namespace {

// A route log begun for a plan that is not kept goes with it.
void dropRouteLog()
{
    if (Navigator.routeLog != nullptr) {
        closeRouteLog();
        std::remove(Navigator.routeLogPath);
    }
}

// The load after the navigator is ready and the old route freed. Memory
// that runs out shows as std::bad_alloc, from the reader or from here.
int loadFlightPlan(const char* path)
{
    // The plan is read before its route log is touched: a plan that is
    // refused leaves no empty route log behind, and the log of an earlier
    // load of the same file stays as it was. The reader logs why it found
    // nothing to plan.
    std::vector<PlanPoint> points;
    if (int read = readGpxRoute(path, points, loadProblem); read != NAV_LOAD_READ) {
        return read;
    }

    std::string logPath(path);
    logPath.replace(logPath.size() - 3, 3, "txt");
    Navigator.routeLogPath = strdup(logPath.c_str());
    if (Navigator.routeLogPath == nullptr) {
        throw std::bad_alloc();
    }
    closeRouteLog();
    // Without a point the planning below fails before it writes anything.
    if (!points.empty() && !openRouteLog("w")) {
        int error = errno;
        logWrite("ERROR not possible to write the route log file.\n");
        loadProblem = formatString("ERROR: cannot write the route log %s: %s", fileNameOf(Navigator.routeLogPath),
                                   std::strerror(error));
        Navigator.status = NAV_NO_ROUTE;
        return NAV_LOAD_NO_ROUTE_LOG;
    }
    {
        std::lock_guard lock(gps.mutex);
        for (const PlanPoint& point : points) {
            if (!addWayPointLocked(point.latitude, point.longitude, point.altitude, point.name.c_str())) {
                throw std::bad_alloc();
            }
        }
    }
    // The list holds its own copies now.
    std::vector<PlanPoint>().swap(points);

    if (NavCalculateRoute() < 0) {
        logWrite("ERROR: NavCalculateRoute FAILED.\n");
        dropRouteLog();
        NavFreeRoute();
        if (loadProblem.empty()) {
            loadProblem = formatString("ERROR: the route in %s could not be planned", fileNameOf(path));
        }
        return NAV_LOAD_NOT_PLANNED;
    }
    // The plan is flown whether or not its log reached the card.
    reportRouteLogWrites();
    return Navigator.numWayPoints;
}

// Undoes what a load that ran out of memory had done: no route, no route
// log begun for it.
int outOfMemory(const char* path)
{
    dropRouteLog();
    NavFreeRoute();
    loadProblem.clear();
    loadOutOfMemory = true;
    logWrite("ERROR not enough memory for the GPX file: '%s'\n", path);
    return NAV_LOAD_NO_MEMORY;
}

} // namespace

int NavLoadFlightPlan(const char* path)
{
    loadProblem.clear();
    loadOutOfMemory = false;
    // The log sits beside the plan, named by its last three characters.
    if (path == nullptr || std::strlen(path) < 3) {
        return NAV_LOAD_BAD_PATH;
    }
    if (Navigator.status == NAV_NOT_SET) {
        NavInit();
        if (Navigator.status == NAV_NOT_SET) {
            return NAV_LOAD_NOT_INITIALISED;
        }
    }
    NavFreeRoute();
    int result = NAV_LOAD_NO_MEMORY;
    try {
        result = loadFlightPlan(path);
    } catch (const std::bad_alloc&) {
        return outOfMemory(path);
    }
    if (result == NAV_LOAD_NO_MEMORY) {
        // The reader has logged it.
        loadProblem.clear();
        loadOutOfMemory = true;
    }
    return result;
}

const char* NavLoadProblem() { return loadOutOfMemory ? NAV_NO_MEMORY_PROBLEM : loadProblem.c_str(); }

double NavDepartureDistanceKm()
{
    std::lock_guard lock(gps.mutex);
    NavStatus status = Navigator.status;
    const WayPoint* departure = Navigator.departure;
    if (status < NAV_READY || status > NAV_ENDED || departure == nullptr || gps.fix <= 1
        || gps.latitude == GPS_NO_LATITUDE) {
        return -1.0;
    }
    return rad2km(gcDistance(gps.latitude, gps.longitude, departure->latitude, departure->longitude));
}

void NavAddWayPoint(double latitude, double longitude, double altitude, const char* name)
{
    std::lock_guard lock(gps.mutex);
    // Without memory for it the point is not added.
    addWayPointLocked(latitude, longitude, altitude, name);
}

void NavFreeRoute()
{
    std::lock_guard lock(gps.mutex);
    freeRouteLocked();
}

void NavRelease()
{
    closeRouteLog();
    NavFreeRoute();
    Navigator.status = NAV_NOT_SET;
}

NavStatus NavGetStatus() { return Navigator.status.load(); }
