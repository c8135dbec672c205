// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/navstart.h"

#include "base/log.h"
#include "config/config.h"
#include "geo/geodesy.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "nav/navigator.h"
#include "nav/navupdate.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

bool onLeg(NavStatus status)
{
    return status == NAV_TO_WAYPOINT || status == NAV_TO_DESTINATION || status == NAV_DIRECT_DESTINATION;
}

// How the aircraft comes to the route: a start asked for anywhere (on the
// field or in flight), or a take-off, which leaves the departure.
enum class Start { Anywhere, TakeOff };

// The choice of the waypoint to fly to. When the route is joined past its
// first leg, the waypoint just left gets the time it would have been passed
// at cruise speed: counted back from startTime over the distance flown since
// it when a start time is known, else forward from the departure's passTime.
void selectWayPoint(double latitude, double longitude, std::optional<double> startTime, Start start)
{
    NavigatorRecord& nav = Navigator;
    if (nav.status != NAV_READY && nav.status != NAV_WAIT_FIX) {
        return;
    }
    WayPoint* departure = nav.departure;
    if (departure == nullptr || nav.destination == nullptr) {
        return;
    }
    // Navigation begins afresh: which way the aircraft went before says nothing of the route.
    NavForgetLastFix();
    if (nav.numWayPoints == 1) {
        nav.currentWayPoint = nav.destination;
        nav.status = NAV_DIRECT_DESTINATION;
        return;
    }

    // Nearest waypoint; on equal distances the later one wins.
    WayPoint* nearest = departure;
    double best = gcDistance(latitude, longitude, departure->latitude, departure->longitude);
    for (WayPoint* w = departure->next; w != nullptr; w = w->next) {
        double d = gcDistance(latitude, longitude, w->latitude, w->longitude);
        if (d <= best) {
            best = d;
            nearest = w;
        }
    }
    logWrite("\nNearest waypoint is: %s No: %d at %f Km\n", nearest->name, nearest->seq, rad2km(best));

    const double tolerance = m2rad(config.deptDistTolerance);
    const double fromDeparture = gcDistance(latitude, longitude, departure->latitude, departure->longitude);
    const double leavingDeparture = NavTakeOffReach();
    WayPoint* target = nullptr;
    if (start == Start::TakeOff && fromDeparture < leavingDeparture) {
        // Just off the field: whatever else lies as near, the flight begins with the first leg.
        target = departure->next;
    } else if (nearest == nav.destination) {
        bool closedCircuit = departure->latitude == nav.destination->latitude
                             && departure->longitude == nav.destination->longitude;
        // On a closed circuit the field is both ends: near it, the circuit is just beginning.
        target = closedCircuit && fromDeparture < tolerance ? departure->next : nav.destination;
    } else {
        WayPoint* following = nearest->next;
        // Nearer to the following waypoint than the leg is long: already on that leg.
        bool onNextLeg = !(gcDistance(latitude, longitude, following->latitude, following->longitude)
                           > following->legDistance);
        target = onNextLeg ? following : nearest;
    }

    if (target == departure) {
        if (fromDeparture < tolerance) {
            nav.status = NAV_TO_WAYPOINT;
            target = departure->next;
        } else {
            nav.status = NAV_TO_DEPARTURE;
        }
    } else {
        if (target->seq > 1) {
            double skipped = 0.0;
            for (WayPoint* w = departure->next; w != target; w = w->next) {
                skipped += w->legDistance;
            }
            nav.doneDistance = rad2km(skipped);
            // When it would have been passed at cruise speed.
            WayPoint* left = target->prev;
            if (startTime) {
                double sinceKm = rad2km(gcDistance(latitude, longitude, left->latitude, left->longitude));
                left->passTime = *startTime - sinceKm / config.cruiseSpeed * 3600;
            } else {
                left->passTime = departure->passTime + nav.doneDistance / config.cruiseSpeed * 3600;
            }
        }
        nav.status = NAV_TO_WAYPOINT;
    }
    nav.currentWayPoint = target;
    if (target == nav.destination) {
        nav.status = NAV_TO_DESTINATION;
    }
    logWrite("Next waypoint is: %s\n\n\n", target->name);
}

} // namespace

double NavTakeOffReach() { return std::max(km2rad(NAV_TAKE_OFF_DEPARTURE_KM), m2rad(config.deptDistTolerance)); }

void NavSelectWayPoint(double latitude, double longitude)
{
    selectWayPoint(latitude, longitude, std::nullopt, Start::Anywhere);
}

namespace {

void selectFrom(double latitude, double longitude, double startTime, Start start)
{
    NavigatorRecord& nav = Navigator;
    selectWayPoint(latitude, longitude, startTime, start);
    // The start of the flight for the route estimates; a departure still to
    // be reached gets its time on arrival. A route joined past its first leg
    // counts those legs as flown, so the departure, like the waypoint just
    // left, gets the time it would have been passed at cruise speed: the
    // route's average speed then starts from the cruise speed, not from the
    // skipped legs flown in no time at all.
    if (onLeg(nav.status)) {
        const WayPoint* left = nav.currentWayPoint->prev;
        bool joinedLater = nav.currentWayPoint->seq > 1 && left != nullptr && nav.doneDistance > 0;
        nav.departure->passTime =
            joinedLater ? left->passTime - nav.doneDistance / config.cruiseSpeed * 3600 : startTime;
    }
}

} // namespace

void NavSelectWayPointFrom(double latitude, double longitude, double startTime)
{
    selectFrom(latitude, longitude, startTime, Start::Anywhere);
}

void NavSelectWayPointAtTakeOff(double latitude, double longitude, double startTime)
{
    selectFrom(latitude, longitude, startTime, Start::TakeOff);
}

void NavStartNavigation()
{
    NavigatorRecord& nav = Navigator;
    if (nav.status != NAV_READY) {
        return;
    }
    std::lock_guard lock(gps.mutex);
    // A take-off seen by the GPS thread may have started navigation meanwhile.
    if (nav.status != NAV_READY) {
        return;
    }
    float t = gps.time;
    if (t == GPS_NO_TIME) {
        t = localTimeOfDay();
    }
    if (t < 0) {
        return;
    }
    if (gps.fix <= 1 || gps.latitude == GPS_NO_LATITUDE) {
        nav.currentWayPoint = nav.numWayPoints > 1 ? nav.departure->next : nav.destination;
        nav.status = NAV_WAIT_FIX;
        return;
    }
    NavSelectWayPointFrom(gps.latitude, gps.longitude, t);
    NavUpdatePosition(gps.latitude, gps.longitude, gps.mslAltitudeMeters, gps.speedKmh, t);
}
