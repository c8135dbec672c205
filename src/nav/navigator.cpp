#include "nav/navigator.h"

#include "base/fixed_format.h"
#include "base/log.h"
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
#include <string>
#include <vector>

NavigatorRecord Navigator;

namespace {

// Why the last load refused its plan, as the pilot reads it.
std::string loadProblem;

// A file's name without its folder.
const char* fileName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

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
    loadProblem.clear();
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
    closeRouteLog();
    // Without a point the planning below fails before it writes anything.
    if (!points.empty()) {
        Navigator.routeLog = std::fopen(Navigator.routeLogPath, "w");
        if (Navigator.routeLog == nullptr) {
            int error = errno;
            logWrite("ERROR not possible to write the route log file.\n");
            loadProblem = formatString("ERROR: cannot write the route log %s: %s", fileName(Navigator.routeLogPath),
                                       std::strerror(error));
            Navigator.status = NAV_NO_ROUTE;
            return NAV_LOAD_NO_ROUTE_LOG;
        }
    }
    {
        std::lock_guard lock(gps.mutex);
        for (const PlanPoint& point : points) {
            addWayPointLocked(point.latitude, point.longitude, point.altitude, point.name.c_str());
        }
    }

    if (NavCalculateRoute() < 0) {
        logWrite("ERROR: NavCalculateRoute FAILED.\n");
        // A route log begun for this plan goes with it.
        if (Navigator.routeLog != nullptr) {
            closeRouteLog();
            std::remove(Navigator.routeLogPath);
        }
        NavFreeRoute();
        if (loadProblem.empty()) {
            loadProblem = formatString("ERROR: the route in %s could not be planned", fileName(path));
        }
        return NAV_LOAD_NOT_PLANNED;
    }
    return Navigator.numWayPoints;
}

const char* NavLoadProblem() { return loadProblem.c_str(); }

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
