// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/navupdate.h"

#include "base/screen.h"
#include "config/config.h"
#include "display/fields.h"
#include "display/hsi.h"
#include "geo/geodesy.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "nav/navigator.h"
#include "nav/variation.h"
#include "nav/navscreen.h"
#include "nav/navstart.h"
#include "track/blackbox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr char NOWHERE[] = "Nowhere";

bool onScreen() { return getCurrentScreen() == SCREEN_HSI; }

struct Fix {
    double latitude;    // radians
    double longitude;   // radians, west positive
    double altitude;    // metres
    double groundSpeed; // km/h
    float time;         // UTC seconds of the day
    bool takeOff = false; // the take-off was seen at this fix
};

// Where the aircraft was at the update before this one, to tell which way it
// is going; unknown when navigation has just begun.
struct LastFix {
    bool known = false;
    double latitude = 0;
    double longitude = 0;
};

LastFix lastFix;

// The leg being flown with the sines and cosines of its ends and length,
// worked out when the leg or its waypoints change rather than on every fix.
struct LegKept {
    const WayPoint* from = nullptr;
    const WayPoint* to = nullptr;
    std::array<double, 5> values {}; // the ends' coordinates and the length they were taken from
    GcLeg leg;
};

LegKept legKept;

const GcLeg& legOf(const WayPoint* p, const WayPoint* w)
{
    const std::array<double, 5> values {p->latitude, p->longitude, w->latitude, w->longitude, w->legDistance};
    // Compared bit for bit: a new plan may reuse the old waypoints' memory.
    if (legKept.from != p || legKept.to != w || std::memcmp(values.data(), legKept.values.data(), sizeof values) != 0) {
        legKept = {p, w, values, gcLeg(gcPoint(p->latitude, p->longitude), gcPoint(w->latitude, w->longitude), w->legDistance)};
    }
    return legKept.leg;
}

// How near w the aircraft must be for the tests of its leg to pass it: on
// legs of some kilometres as far as the longer leg at w, so that a corner
// cut wide still passes; on short legs NAV_PASS_NEAR_M, so that far from a
// plan of short legs (a loop round the field) the aircraft is not beyond the
// bisectors of several waypoints at once.
double nearDistance(const WayPoint* w)
{
    double legs = w->legDistance;
    if (w->next != nullptr) {
        legs = std::max(legs, w->next->legDistance);
    }
    return std::max(m2rad(NAV_PASS_NEAR_M), legs);
}

bool within(const GcPoint& here, const GcLeg& leg, double distance) { return gcDistance(here, leg.to) <= distance; }

// Over the end of a leg too short to have a direction: at it is past it.
bool overhead(const GcPoint& here, const GcLeg& leg, const WayPoint* w)
{
    const double radius = m2rad(NAV_OVERHEAD_M);
    return w->legDistance < radius && within(here, leg, radius);
}

// The take-off is seen only some way into the climb-out, which may already
// have led over a first waypoint close to the field: on that fix such a
// waypoint is passed by the tests of its leg wherever the aircraft is.
bool passedInClimbOut(const Fix& fix, const WayPoint* w)
{
    return fix.takeOff && w->prev == Navigator.departure && w->legDistance < NavTakeOffReach();
}

// Whether the aircraft has come back along the leg since the fix before.
bool flyingBack(const GcLeg& leg, const WayPoint* w, double alongTrack)
{
    if (!lastFix.known) {
        return false;
    }
    double before = 0;
    crossTrack(leg.from, w->longitude, gcPoint(lastFix.latitude, lastFix.longitude), w->initialCourse, before);
    return alongTrack < before;
}

// What one pass over a fix asks of the next.
enum class Next {
    Done,
    RunAgain,            // the status moved on: the new status handles the same fix
    RunAgainThenStatus,  // as RunAgain, and show the status it ends in afterwards
};

void showStatus(NavStatus status, const WayPoint* w)
{
    if (onScreen()) {
        ShowNavStatus(status, status == NAV_ENDED || w == nullptr ? NOWHERE : w->name);
    }
}

// The planned altitude abeam the aircraft on a straight climb or descent from p to w.
void drawTargetAltitude(const WayPoint* p, const WayPoint* w, double alongTrack)
{
    HsiDrawTargetAlt(m2ft(p->altitude + (w->altitude - p->altitude) / w->legDistance * alongTrack));
}

// The course to follow: straight at the waypoint while close to the leg,
// otherwise along the leg from the point abeam the aircraft.
double desiredTrack(const GcLeg& leg, double alongTrack, bool direct, double bearing)
{
    if (direct) {
        return bearing;
    }
    double lat = leg.from.lat;
    double lon = leg.from.lon;
    gcIntermediatePoint(leg, alongTrack, lat, lon);
    return gcInitialCourse(gcPoint(lat, lon), leg.to);
}

// Cross-track and along-track position of the aircraft here on the leg into w.
void legPosition(const GcPoint& here, const GcLeg& leg, const WayPoint* w)
{
    NavigatorRecord& nav = Navigator;
    double xtd = crossTrack(leg.from, w->longitude, here, w->initialCourse, nav.alongTrack);
    nav.crossTrackError = rad2m(xtd);
    nav.distToTarget = w->legDistance - nav.alongTrack;
}

// Bearing and distance to a target that is not flown along a leg, shown as
// the course to it with no deviation.
void pointAt(const Fix& fix, const WayPoint& target)
{
    NavigatorRecord& nav = Navigator;
    nav.bearing = gcDistanceCourse(fix.latitude, fix.longitude, target.latitude, target.longitude, nav.distToTarget);
    if (onScreen()) {
        ShowDtg(nav.distToTarget);
        HsiUpdateNav(NavShownCourse(rad2deg(nav.bearing)), 0.0, false, 0.0);
    }
}

// A selection starts navigation at this fix: at a take-off, or at the first
// usable fix after a start asked for without one.
Next select(const Fix& fix, bool takeOff)
{
    if (takeOff) {
        NavSelectWayPointAtTakeOff(fix.latitude, fix.longitude, fix.time);
    } else {
        NavSelectWayPointFrom(fix.latitude, fix.longitude, fix.time);
    }
    NavStatus status = Navigator.status;
    // A selection that could not choose leaves nothing new to run.
    if (status == NAV_READY || status == NAV_WAIT_FIX) {
        return Next::Done;
    }
    return Next::RunAgainThenStatus;
}

// Take-off is seen only well above the ground, by then some way along the
// first leg: the departure gets the time it would have been passed at the
// present ground speed, so the first average speeds are the speed flown.
void dateDepartureBack(const Fix& fix)
{
    NavigatorRecord& nav = Navigator;
    WayPoint* departure = nav.departure;
    const WayPoint* first = departure->next;
    bool onFirstLeg = (nav.status == NAV_TO_WAYPOINT || nav.status == NAV_TO_DESTINATION) && first != nullptr
                      && nav.currentWayPoint == first;
    if (!onFirstLeg || !(fix.groundSpeed > 0)) {
        return;
    }
    double along = 0;
    crossTrack(departure->latitude, departure->longitude, first->longitude, fix.latitude, fix.longitude,
               first->initialCourse, along);
    if (along > 0) {
        departure->passTime = fix.time - rad2km(along) / fix.groundSpeed * 3600;
    }
}

// A plan made before the receiver sent a time counted its arrival from the
// unit's clock; the first fix with a time counts it from that time, as if
// the plan had been made then.
void arrivalFromGpsTime(const Fix& fix)
{
    NavigatorRecord& nav = Navigator;
    if (!nav.etaFromClock || !(fix.time >= 0)) {
        return;
    }
    nav.etaFromClock = false;
    nav.eta = static_cast<double>(fix.time) / 3600 + nav.totalDistance / config.cruiseSpeed;
    if (onScreen()) {
        ShowRouteInfo(nav.totDistToGo, nav.totSpeed, nav.eta);
    }
}

Next watchForTakeOff(const Fix& fix)
{
    NavigatorRecord& nav = Navigator;
    arrivalFromGpsTime(fix);
    // A position read before the receiver's first altitude (its RMC in a
    // read of its own, ahead of the GGA) has no altitude: the field's is the
    // first one that comes, and nothing takes off without one.
    const bool altitudeKnown = fix.altitude != GPS_NO_VALUE;
    if (altitudeKnown && nav.groundAltitude == NAV_GROUND_ALT_UNKNOWN) {
        nav.groundAltitude = fix.altitude;
    } else if (altitudeKnown && fix.altitude - nav.groundAltitude > config.takeOffDiffAlt &&
               fix.groundSpeed > config.stallSpeed) {
        // A pilot who forgot the recorder still gets the flight, if config.xml says so.
        BlackBoxTakeOff();
        Next next = select(fix, true);
        dateDepartureBack(fix);
        return next;
    }
    const WayPoint* target = nav.numWayPoints > 1 ? nav.departure->next : nav.destination;
    if (target != nullptr) {
        pointAt(fix, *target);
    }
    return Next::Done;
}

Next leadToDeparture(const Fix& fix)
{
    NavigatorRecord& nav = Navigator;
    WayPoint* departure = nav.departure;
    pointAt(fix, *departure);
    if (!(nav.distToTarget < m2rad(config.deptDistTolerance)) || departure->next == nullptr) {
        return Next::Done;
    }
    nav.currentWayPoint = departure->next;
    departure->passTime = fix.time;
    nav.status = nav.currentWayPoint == nav.destination ? NAV_TO_DESTINATION : NAV_TO_WAYPOINT;
    showStatus(nav.status, nav.currentWayPoint);
    return Next::RunAgain;
}

// Whether the aircraft is close enough to the leg to fly straight at its
// end. On a leg to a waypoint the tolerance itself still counts as close
// (<=); on the last leg, into the destination, only what is strictly inside
// it (<), so that exactly at the tolerance it keeps following the leg.
bool flyStraightAt(double crossTrackError, bool lastLeg)
{
    const double off = std::fabs(crossTrackError);
    return lastLeg ? off < config.trackErrorTolerance : off <= config.trackErrorTolerance;
}

// The leg into the current waypoint; lastLeg when that is the destination.
Next followLeg(const Fix& fix, bool lastLeg)
{
    NavigatorRecord& nav = Navigator;
    WayPoint* w = nav.currentWayPoint;
    const WayPoint* p = w->prev;
    const GcPoint here = gcPoint(fix.latitude, fix.longitude);
    const GcLeg& leg = legOf(p, w);
    legPosition(here, leg, w);
    const double along = nav.alongTrack;

    if (lastLeg) {
        // The destination has no bisector: the along-track distance ends the
        // flight, near the destination, and not while the aircraft flies back
        // to it (it came onto the last leg beyond it, from the far side).
        bool arrived = (along >= w->legDistance && within(here, leg, nearDistance(w)) && !flyingBack(leg, w, along))
                       || overhead(here, leg, w);
        if (arrived) {
            w->passTime = fix.time;
            nav.status = NAV_ENDED;
            showStatus(NAV_ENDED, nullptr);
            return Next::RunAgain;
        }
        nav.bearing = gcInitialCourse(here, leg.to);
    } else {
        // The bisector test needs the bearing of this fix.
        nav.bearing = gcInitialCourse(here, leg.to);
        bool beyond = along >= 0
                      && (along >= w->legDistance
                          || bisectorPassed(w->finalCourse, nav.bearing, w->bisector1, w->bisector2));
        bool passed = (beyond && (passedInClimbOut(fix, w) || within(here, leg, nearDistance(w))))
                      || overhead(here, leg, w);
        if (passed) {
            w->passTime = fix.time;
            nav.doneDistance += rad2km(w->legDistance);
            if (w->next == nav.destination) {
                nav.status = NAV_TO_DESTINATION;
            }
            nav.currentWayPoint = w->next;
            showStatus(nav.status, nav.currentWayPoint);
            return Next::RunAgain;
        }
    }

    nav.desiredTrack = desiredTrack(leg, along, flyStraightAt(nav.crossTrackError, lastLeg), nav.bearing);
    if (onScreen()) {
        // The instrument and the along-track field do not overlap.
        HsiUpdateNav(NavShownCourse(rad2deg(nav.desiredTrack)), nav.crossTrackError, true,
                     NavShownCourse(rad2deg(nav.bearing)));
        ShowAtd(along);
        if (along >= 0) {
            drawTargetAltitude(p, w, along);
        }
    }
    NavUpdateEstimates(along, fix.time, nav.distToTarget);
    return Next::Done;
}

Next flyDirect(const Fix& fix)
{
    NavigatorRecord& nav = Navigator;
    const WayPoint* d = nav.destination;
    nav.bearing = gcDistanceCourse(fix.latitude, fix.longitude, d->latitude, d->longitude, nav.distToTarget);
    if (onScreen()) {
        HsiUpdateNav(NavShownCourse(rad2deg(nav.bearing)), 0.0, false, 0.0);
    }
    nav.legDistToGo = rad2km(nav.distToTarget);
    nav.legTimeToGo = nav.legDistToGo / fix.groundSpeed;
    // No speed is measured flying direct: the speed rows show dashes.
    constexpr double NO_SPEED = std::numeric_limits<double>::quiet_NaN();
    if (onScreen()) {
        ShowLegInfo(nav.legDistToGo, NO_SPEED, nav.legTimeToGo);
    } else {
        nav.legSpeed = -1.0;
    }
    nav.eta = nav.legTimeToGo + static_cast<double>(fix.time / 3600.0f);
    // The way to the one point is all the route there is to go.
    nav.totDistToGo = nav.legDistToGo;
    if (onScreen()) {
        ShowRouteInfo(nav.totDistToGo, NO_SPEED, nav.eta);
    } else {
        nav.totSpeed = -1.0;
    }
    return Next::Done;
}

Next pointAtDestination(const Fix& fix)
{
    pointAt(fix, *Navigator.destination);
    return Next::Done;
}

// One pass of the state machine over a fix.
Next updateOnce(const Fix& fix)
{
    NavigatorRecord& nav = Navigator;
    const NavStatus status = nav.status;
    if (status < NAV_READY || status > NAV_ENDED || nav.departure == nullptr || nav.destination == nullptr) {
        return Next::Done;
    }
    // A leg needs both of its ends.
    bool legStatus = status == NAV_TO_WAYPOINT || status == NAV_TO_DESTINATION;
    if (legStatus && (nav.currentWayPoint == nullptr || nav.currentWayPoint->prev == nullptr)) {
        return Next::Done;
    }
    switch (status) {
    case NAV_READY: return watchForTakeOff(fix);
    case NAV_WAIT_FIX: return select(fix, false);
    case NAV_TO_DEPARTURE: return leadToDeparture(fix);
    case NAV_TO_WAYPOINT: return followLeg(fix, false);
    case NAV_TO_DESTINATION: return followLeg(fix, true);
    case NAV_DIRECT_DESTINATION: return flyDirect(fix);
    case NAV_ENDED: return pointAtDestination(fix);
    default: return Next::Done;
    }
}

} // namespace

void NavUpdatePosition(double latitude, double longitude, double altitude, double groundSpeed, float time)
{
    Fix fix {latitude, longitude, altitude, groundSpeed, time};
    const NavStatus statusBefore = Navigator.status;
    const WayPoint* targetBefore = Navigator.currentWayPoint;
    // Every transition moves the status forward, or the current waypoint to
    // its successor, and nothing leads back to a selection, so this ends
    // after at most one pass per waypoint plus a few. Only the first pass can
    // be a selection, whose status is shown once the rest has run.
    bool showFinalStatus = false;
    for (;;) {
        const bool watching = Navigator.status == NAV_READY;
        Next next = updateOnce(fix);
        if (next == Next::RunAgainThenStatus) {
            showFinalStatus = true;
            fix.takeOff = watching;
        } else if (next == Next::Done) {
            break;
        }
    }
    lastFix = {true, latitude, longitude};
    if (showFinalStatus) {
        showStatus(Navigator.status, Navigator.currentWayPoint);
    }
    // A new status or waypoint shows its own leg and route fields, as the
    // full redraw of the screen would: none of the old ones are left standing.
    if ((Navigator.status != statusBefore || Navigator.currentWayPoint != targetBefore) && onScreen()) {
        NavShowLegAndRoute();
    }
}

void NavForgetLastFix() { lastFix = {}; }

void NavUpdateEstimates(double alongTrack, float time, double distToGo)
{
    NavigatorRecord& nav = Navigator;
    const WayPoint* w = nav.currentWayPoint;
    if (w == nullptr || w->prev == nullptr || nav.departure == nullptr) {
        return;
    }
    const WayPoint* p = w->prev;
    const double t = time;
    if (t > p->passTime) {
        nav.legDistToGo = rad2km(distToGo);
        if (alongTrack < 0) {
            nav.legSpeed = nav.legAvgSpeed;
        } else {
            nav.legAvgSpeed = nav.legSpeed = ms2kmh(rad2m(alongTrack) / (t - p->passTime));
        }
        nav.legTimeToGo = nav.legDistToGo / nav.legSpeed;
        if (onScreen()) {
            ShowLegInfo(nav.legDistToGo, nav.legSpeed, nav.legTimeToGo);
        }
    }
    if (t > nav.departure->passTime) {
        const double flownKm = nav.doneDistance + rad2km(alongTrack);
        if (alongTrack < 0) {
            nav.totSpeed = nav.totalAvgSpeed;
        } else {
            nav.totalAvgSpeed = nav.totSpeed = ms2kmh(flownKm * 1000 / (t - nav.departure->passTime));
        }
        nav.totDistToGo = nav.totalDistance - flownKm;
        nav.eta = nav.totDistToGo / nav.totSpeed + static_cast<double>(time / 3600.0f);
        if (onScreen()) {
            ShowRouteInfo(nav.totDistToGo, nav.totSpeed, nav.eta);
        }
    }
}
