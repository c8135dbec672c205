// SPDX-License-Identifier: GPL-2.0-or-later
// The first picture of the navigation screen: the whole instrument and every
// data field from the gps record and the navigator. The GPS thread keeps it
// current afterwards.
#include "nav/navscreen.h"

#include "base/screen.h"
#include "display/fields.h"
#include "display/hsi.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "nav/airspace_warn.h"
#include "nav/navigator.h"
#include "nav/variation.h"

#include <limits>

namespace {

constexpr double UNSET = -1.0;

const char* currentWayPointName(const NavigatorRecord& nav)
{
    if (nav.currentWayPoint == nullptr || nav.currentWayPoint->name == nullptr) {
        return "Unknown";
    }
    return nav.currentWayPoint->name;
}

void drawNavigationStatus(const NavigatorRecord& nav)
{
    const NavStatus status = nav.status;
    switch (status) {
    case NAV_NOT_SET:
    case NAV_NO_ROUTE:
    case NAV_ENDED:
        ShowNavStatus(status, "Nowhere");
        break;
    case NAV_BUSY:
        ShowNavStatus(status, "Unknown");
        break;
    case NAV_READY:
    case NAV_WAIT_FIX:
    case NAV_TO_DEPARTURE:
    case NAV_TO_WAYPOINT:
    case NAV_TO_DESTINATION:
    case NAV_DIRECT_DESTINATION:
        ShowNavStatus(status, currentWayPointName(nav));
        break;
    default:
        break;
    }
}

// What the instrument's course part shows: the leg flag is off without a
// leg to follow, and while the receiver is lost, so that no needle or
// bearing pointer stands for where the aircraft was.
struct CourseShown {
    double dtk;  // degrees
    double xtk;  // metres
    bool noRoute;
    bool leg;
    double brg;  // degrees
};

CourseShown courseShown(const NavigatorRecord& nav)
{
    const NavStatus status = nav.status;
    const bool onLeg = status == NAV_TO_WAYPOINT || status == NAV_TO_DESTINATION;
    const bool leg = onLeg && !gps.fixLost;
    // Off a leg the arrow points at the target, as every fix draws it, once
    // a fix has given the bearing to it.
    const bool atTarget = !onLeg && status > NAV_BUSY && nav.distToTarget != UNSET;
    const double dtk = atTarget ? nav.bearing : nav.desiredTrack;
    return {NavShownCourse(rad2deg(dtk)), nav.crossTrackError, status <= NAV_BUSY, leg,
            NavShownCourse(rad2deg(nav.bearing))};
}

} // namespace

// Only the legs flown show figures measured along them. Ready to start, the
// plan's first leg and totals at cruise speed stand for the flight ahead; on
// the way to the departure and while waiting for a fix nothing is measured
// yet; flying direct, no speed is; after the end nothing but the distance
// back to the destination is left to show.
void NavShowLegAndRoute()
{
    constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
    const NavigatorRecord& nav = Navigator;
    const NavStatus status = nav.status;
    switch (status) {
    case NAV_NOT_SET:
    case NAV_NO_ROUTE:
    case NAV_BUSY:
    case NAV_ENDED:
        ShowNoLegInfo();
        ShowNoAtd();
        ShowNoRouteInfo();
        if (status == NAV_ENDED && nav.distToTarget != UNSET) {
            ShowDtg(nav.distToTarget);
        }
        break;
    case NAV_READY:
        // A plan of one point has no leg and no totals: only the distance to it.
        if (nav.numWayPoints != 1) {
            ShowLegInfo(nav.legDistToGo, nav.legSpeed, nav.legTimeToGo);
            ShowRouteInfo(nav.totDistToGo, nav.totSpeed, nav.eta);
        } else {
            ShowLegInfo(NONE, NONE, NONE);
            ShowRouteInfo(NONE, NONE, NONE);
        }
        ShowNoAtd();
        if (nav.distToTarget != UNSET) {
            ShowDtg(nav.distToTarget);
        }
        break;
    case NAV_WAIT_FIX:
    case NAV_TO_DEPARTURE:
        ShowLegInfo(NONE, NONE, NONE);
        ShowRouteInfo(NONE, NONE, NONE);
        ShowNoAtd();
        if (status == NAV_TO_DEPARTURE && nav.distToTarget != UNSET) {
            ShowDtg(nav.distToTarget);
        }
        break;
    case NAV_TO_WAYPOINT:
    case NAV_TO_DESTINATION:
        ShowLegInfo(nav.legDistToGo, nav.legSpeed, nav.legTimeToGo);
        ShowRouteInfo(nav.totDistToGo, nav.totSpeed, nav.eta);
        if (nav.alongTrack != UNSET) {
            ShowAtd(nav.alongTrack);
        }
        break;
    case NAV_DIRECT_DESTINATION:
        ShowLegInfo(nav.legDistToGo, NONE, nav.legTimeToGo);
        ShowRouteInfo(nav.totDistToGo, NONE, nav.eta);
        ShowNoAtd();
        break;
    default:
        break;
    }
}

void NavShowFixQuality()
{
    if (gps.fixLost) {
        ShowNoSatellites();
        ShowFixLost();
    } else {
        ShowSatellites(gps.satsUsed, gps.satsInView);
        ShowFix(gps.fix);
    }
}

void NavShowCourse()
{
    const CourseShown c = courseShown(Navigator);
    // Without a route the instrument shows the rose alone.
    if (!c.noRoute) {
        HsiShowNav(c.dtk, c.xtk, c.leg, c.brg);
    }
}

void NavRedrawScreen()
{
    if (getCurrentScreen() != SCREEN_HSI) {
        return;
    }
    // The caller holds the fix-and-drawing lock, under which the navigator's
    // per-fix update runs and draws into the same buffer.
    const NavigatorRecord& nav = Navigator;
    const CourseShown c = courseShown(nav);
    HsiDraw(NavShownCourse(gps.trueCourse), c.dtk, c.xtk, c.noRoute, c.leg, c.brg);
    // The receiver's altitude says whether one has arrived; the screen shows
    // it above mean sea level, as the per-fix update does.
    if (gps.altitudeFeet != GPS_NO_VALUE && gps.altitudeMeters != GPS_NO_VALUE) {
        HsiDrawAltitude(gps.mslAltitudeFeet);
        ShowAltitude(gps.mslAltitudeMeters, gps.mslAltitudeFeet);
    }
    if (gps.latMinutes != GPS_NO_MINUTES) {
        ShowLatLonMinutes(gps.latDegrees, gps.latMinutes, gps.north, gps.lonDegrees, gps.lonMinutes, gps.east);
        ShowGroundSpeed(gps.speedKmh, gps.speedKnots);
    }
    // Before the first time the record holds no time of day to show.
    if (gps.time == GPS_NO_TIME) {
        ShowNoUtc();
    } else {
        ShowUtc(gps.hour, gps.minute, gps.second, 1);
    }
    NavShowFixQuality();
    drawNavigationStatus(nav);
    NavShowLegAndRoute();
    NavShowAirspace();
}
