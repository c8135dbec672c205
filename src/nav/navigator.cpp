#include "nav/navigator.h"

#include "base/log.h"
#include "config/config.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "nav/route.h"
#include "platform/platform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pugixml.hpp>
#include <string>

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

void closeRouteLog()
{
    if (Navigator.routeLog != nullptr) {
        std::fclose(Navigator.routeLog);
        Navigator.routeLog = nullptr;
    }
}

// Children of "rte" are walked as siblings, so each point costs the same at
// any route length.
void addRoutePoints(const pugi::xml_node& rte)
{
    int ordinal = 0;
    for (pugi::xml_node child = rte.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || std::strcmp(child.name(), "rtept") != 0) {
            continue;
        }
        ordinal++;
        pugi::xml_attribute lat = child.attribute("lat");
        if (!lat) {
            break;
        }
        pugi::xml_attribute lon = child.attribute("lon");
        if (!lon) {
            break;
        }
        double latitude = std::strtod(lat.value(), nullptr);
        double longitude = std::strtod(lon.value(), nullptr);
        // A place that cannot be ("nan", "400", "1e999") is no place: the
        // route ends there as at a point without coordinates.
        if (!(std::fabs(latitude) <= 90.0) || !(std::fabs(longitude) <= 180.0)) {
            break;
        }
        const char* ele = child.child("ele").child_value();
        double altitude = *ele != '\0' ? std::strtod(ele, nullptr) : 0.0;
        const char* name = child.child("name").child_value();
        char unnamed[32];
        if (*name == '\0') {
            std::snprintf(unnamed, sizeof unnamed, "Unamed WP %d", ordinal);
            name = unnamed;
        }
        addWayPointLocked(deg2rad(latitude), deg2rad(-longitude), altitude, name);
    }
}

bool hasElementChild(const pugi::xml_node& node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) {
            return true;
        }
    }
    return false;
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
        return -1;
    }
    if (Navigator.status == NAV_NOT_SET) {
        NavInit();
        if (Navigator.status == NAV_NOT_SET) {
            return -2;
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
        return -3;
    }

    pugi::xml_document doc;
    if (!platformIsRegularFile(path) || !doc.load_file(path)) {
        logWrite("ERROR no such file '%s'\n", path);
        closeRouteLog();
        return -4;
    }
    pugi::xml_node rte = doc.document_element().child("rte");
    if (!rte) {
        logWrite("ERROR no route found in GPX file: '%s'\n", path);
        closeRouteLog();
        return -5;
    }
    if (!hasElementChild(rte)) {
        logWrite("ERROR no waypoints found in route in GPX file: '%s'\n", path);
        closeRouteLog();
        return 0;
    }
    {
        std::lock_guard lock(gps.mutex);
        addRoutePoints(rte);
    }
    doc.reset();

    if (NavCalculateRoute() < 0) {
        logWrite("ERROR: NavCalculateRoute FAILED.\n");
        closeRouteLog();
        NavFreeRoute();
        return -3;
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
