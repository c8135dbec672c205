#include "nav/navigator.h"

#include "base/log.h"
#include "config/config.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "nav/gpx_route.h"
#include "nav/route.h"
#include "platform/platform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

NavigatorRecord Navigator;

namespace {

// Appends one waypoint. The caller holds the gps lock, so that the GPS
// thread never sees a list that is half built.
void addWayPointLocked(double latitude, double longitude, double altitude, const char* name)
{
    if (Navigator.status != NAV_NO_ROUTE) {
        return;
    }
    auto* wp = new WayPoint{};
    wp->name = strdup(name != nullptr ? name : "");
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
}

// Empties the list; the caller holds the gps lock. A per-fix update that had
// already passed its status test has finished by the time the lock is ours.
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

int NavLoadFlightPlan(const char* path)
{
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

    std::string logPath(path);
    logPath.replace(logPath.size() - 3, 3, "txt");
    Navigator.routeLogPath = strdup(logPath.c_str());
    closeRouteLog();
    Navigator.routeLog = std::fopen(Navigator.routeLogPath, "w");
    if (Navigator.routeLog == nullptr) {
        logWrite("ERROR not possible to write the route log file.\n");
        Navigator.status = NAV_NO_ROUTE;
        return NAV_LOAD_NO_ROUTE_LOG;
    }

    // The reader logs why it found nothing to plan.
    std::vector<PlanPoint> points;
    if (int read = readGpxRoute(path, points); read != NAV_LOAD_READ) {
        closeRouteLog();
        return read;
    }
    {
        std::lock_guard lock(gps.mutex);
        for (const PlanPoint& point : points) {
            addWayPointLocked(point.latitude, point.longitude, point.altitude, point.name.c_str());
        }
    }

    if (NavCalculateRoute() < 0) {
        logWrite("ERROR: NavCalculateRoute FAILED.\n");
        closeRouteLog();
        NavFreeRoute();
        return NAV_LOAD_NOT_PLANNED;
    }
    return Navigator.numWayPoints;
}

void NavAddWayPoint(double latitude, double longitude, double altitude, const char* name)
{
    std::lock_guard lock(gps.mutex);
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
