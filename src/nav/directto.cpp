// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/directto.h"

#include "base/log.h"
#include "config/config.h"
#include "geo/geodesy.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "nav/navigator.h"
#include "nav/navstart.h"
#include "nav/navupdate.h"
#include "nav/route.h"

#include <cmath>
#include <mutex>

namespace {

// Where the leg of a direct-to begins.
constexpr const char* DIRECT_START_NAME = "Present position";

bool validFix() { return gps.fix > 1 && !gps.fixLost && gps.latitude != GPS_NO_LATITUDE; }

// The time the navigation starts at: the receiver's, else the unit's clock.
double startTime()
{
    double t = gps.time;
    return t == GPS_NO_TIME ? static_cast<double>(localTimeOfDay()) : t;
}

bool navigating(NavStatus status)
{
    return status == NAV_TO_DEPARTURE || status == NAV_TO_WAYPOINT || status == NAV_TO_DESTINATION
           || status == NAV_DIRECT_DESTINATION;
}

} // namespace

int NavDirectTo(const char* name, double latitude, double longitude, double elevationM)
{
    double fromLat = 0;
    double fromLon = 0;
    double fromAlt = 0;
    {
        std::lock_guard lock(gps.mutex);
        if (!validFix()) {
            return NAV_DIRECT_NO_FIX;
        }
        fromLat = gps.latitude;
        fromLon = gps.longitude;
        // A 2D fix has no altitude: the leg is then flown at the place's.
        fromAlt = gps.mslAltitudeMeters != GPS_NO_VALUE ? gps.mslAltitudeMeters
                                                        : (std::isnan(elevationM) ? 0.0 : elevationM);
    }
    const double toAlt = std::isnan(elevationM) ? fromAlt : elevationM;
    if (Navigator.status == NAV_NOT_SET) {
        NavInit();
    }
    // The loaded plan's route log stays as it was written; the direct-to has none.
    closeRouteLog();
    NavFreeRoute();
    NavAddWayPoint(fromLat, fromLon, fromAlt, DIRECT_START_NAME);
    NavAddWayPoint(latitude, longitude, toAlt, name);
    if (Navigator.numWayPoints != 2 || NavCalculateRoute() < 0) {
        NavFreeRoute();
        return NAV_DIRECT_NOT_PLANNED;
    }
    NavStartNavigation();
    return NAV_DIRECT_OK;
}

int NavContinueFrom(int seq)
{
    NavigatorRecord& nav = Navigator;
    std::lock_guard lock(gps.mutex);
    const NavStatus status = nav.status;
    if (status < NAV_READY || status > NAV_ENDED || nav.departure == nullptr || nav.destination == nullptr) {
        return NAV_DIRECT_NO_POINT;
    }
    WayPoint* target = nav.departure;
    while (target != nullptr && target->seq != seq) {
        target = target->next;
    }
    if (target == nullptr) {
        return NAV_DIRECT_NO_POINT;
    }
    if (!validFix()) {
        return NAV_DIRECT_NO_FIX;
    }
    const double t = startTime();
    const bool flying = navigating(status);
    // Which way the aircraft went before says nothing of the new leg.
    NavForgetLastFix();
    if (nav.numWayPoints == 1) {
        nav.currentWayPoint = nav.destination;
        nav.status = NAV_DIRECT_DESTINATION;
    } else if (target == nav.departure) {
        nav.doneDistance = 0.0;
        nav.currentWayPoint = target;
        nav.status = NAV_TO_DEPARTURE;
    } else {
        double skipped = 0.0;
        for (WayPoint* w = nav.departure->next; w != target; w = w->next) {
            skipped += w->legDistance;
        }
        nav.doneDistance = rad2km(skipped);
        // The point left behind is dated as if passed at cruise speed on the
        // way here, and a flight that begins now begins with it.
        WayPoint* left = target->prev;
        const double sinceKm = rad2km(gcDistance(gps.latitude, gps.longitude, left->latitude, left->longitude));
        left->passTime = t - sinceKm / config.cruiseSpeed * 3600;
        if (!flying) {
            nav.departure->passTime = left->passTime - nav.doneDistance / config.cruiseSpeed * 3600;
        }
        nav.currentWayPoint = target;
        nav.status = target == nav.destination ? NAV_TO_DESTINATION : NAV_TO_WAYPOINT;
    }
    logWrite("Next waypoint is: %s\n\n\n", target->name);
    NavUpdatePosition(gps.latitude, gps.longitude, gps.mslAltitudeMeters, gps.speedKmh, static_cast<float>(t));
    return NAV_DIRECT_OK;
}
