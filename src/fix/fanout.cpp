// SPDX-License-Identifier: GPL-2.0-or-later
#include "fix/fanout.h"

#include "base/drawing_lock.h"
#include "base/screen.h"
#include "display/fb.h"
#include "display/fields.h"
#include "display/hsi.h"
#include "geo/units.h"
#include "nav/airspace_warn.h"
#include "nav/navscreen.h"
#include "nav/navupdate.h"
#include "nav/variation.h"
#include "touch/tsreader.h"
#include "track/blackbox.h"

namespace {

bool onNavigationScreen() { return getCurrentScreen() == SCREEN_HSI; }

StatusLineDrawer statusLineDrawer = nullptr;
NearestListDrawer nearestListDrawer = nullptr;

// The Nearest list follows the aircraft, and says so when the fix is gone.
void showNearestList()
{
    if (getCurrentScreen() == SCREEN_NEAREST && nearestListDrawer != nullptr) {
        nearestListDrawer();
        FbFlush();
    }
}

// The receiver lost or back, on the menu: its status line says it.
void showReceiverOnMenu()
{
    if (getCurrentScreen() == SCREEN_MENU && statusLineDrawer != nullptr) {
        statusLineDrawer();
        FbFlush();
    }
}

// The track takes a batch's point when it moved, and its elevation, speed
// and course each time the batch has them, changed or not.
void feedRecorder(const GpsChanges& c)
{
    const GpsFix& g = gps;
    if ((c.what & GPS_POSITION_CHANGED) != 0) {
        BlackBoxAddPoint(g.latitude, g.longitude, g.time, g.hour, g.minute, g.second, g.day, g.month, g.year,
                         (c.what & GPS_DATE_CHANGED) != 0);
    }
    if ((c.what & GPS_ALTITUDE_READ) != 0) {
        BlackBoxAddElevation(g.mslAltitudeMeters);
    }
    if ((c.what & GPS_SPEED_READ) != 0) {
        BlackBoxAddSpeed(kmh2ms(g.speedKmh));
    }
    if ((c.what & GPS_COURSE_TRACKED) != 0) {
        BlackBoxAddCourse(c.course);
    }
    // The fix's quality as it stands after the batch, for the flight log.
    BlackBoxAddFixQuality(g.fix, g.satsUsed);
}

// A flush in the middle of a fix: the course part that waits for the
// navigator's values is drawn first, and the rest of the fix holds it again.
void flushHeldCourse()
{
    HsiReleaseCourse();
    FbFlush();
    HsiHoldCourse();
}

// The fields that changed. The navigator draws over the rose and the tape
// after this, so these come first.
void showChanges(const GpsChanges& c)
{
    const GpsFix& g = gps;
    if ((c.what & GPS_FIX_RESTORED) != 0) {
        NavShowFixQuality();
        NavShowCourse();
    }
    if ((c.what & GPS_TIME_CHANGED) != 0) {
        bool noFix = (c.what & GPS_CLOCK_WITHOUT_FIX) != 0;
        ShowUtc(g.hour, g.minute, g.second, noFix ? 1 : 0);
        if (noFix) {
            flushHeldCourse();
        }
    }
    if ((c.what & GPS_POSITION_CHANGED) != 0) {
        ShowLatLonMinutes(g.latDegrees, g.latMinutes, g.north, g.lonDegrees, g.lonMinutes, g.east);
    }
    if ((c.what & GPS_ALTITUDE_CHANGED) != 0) {
        HsiDrawAltitude(g.mslAltitudeFeet);
        ShowAltitude(g.mslAltitudeMeters, g.mslAltitudeFeet);
    }
    // A lost receiver's rows stand until it gives a fix again.
    if ((c.what & GPS_SATELLITES_CHANGED) != 0 && !g.fixLost) {
        ShowSatellites(g.satsUsed, g.satsInView);
    }
    if ((c.what & GPS_SPEED_CHANGED) != 0) {
        ShowGroundSpeed(g.speedKmh, g.speedKnots);
    }
    if ((c.what & GPS_COURSE_CHANGED) != 0) {
        HsiUpdateTrack(NavShownCourse(c.course));
    }
    if ((c.what & GPS_FIX_CHANGED) != 0) {
        if (!g.fixLost) {
            ShowFix(g.fix);
        }
        if (g.fix == 1) {
            flushHeldCourse();
        }
    }
}

} // namespace

void installFixFanOut()
{
    setGpsChangesHandler(handOnGpsChanges);
    setDrawingLock(&gps.mutex);
}

void setStatusLineDrawer(StatusLineDrawer drawer) { statusLineDrawer = drawer; }

void setNearestListDrawer(NearestListDrawer drawer) { nearestListDrawer = drawer; }

void handOnGpsChanges(const GpsChanges& c)
{
    if ((c.what & GPS_RECEIVER_STARTED) != 0) {
        FbFlush();
        return;
    }
    if ((c.what & GPS_FIX_LOST) != 0) {
        if (onNavigationScreen()) {
            NavShowFixQuality();
            NavShowCourse();
            FbFlush();
        }
        showReceiverOnMenu();
        showNearestList();
        return;
    }
    if ((c.what & GPS_BATCH_DONE) != 0) {
        if (onNavigationScreen()) {
            FbFlush();
        }
        BlackBoxClosePoint();
        return;
    }
    bool batch = (c.what & GPS_BATCH) != 0;
    if (batch) {
        feedRecorder(c);
        // The recorder stopped on its own (a full card): the main loop wakes
        // to say so on the menu and to show the recorder stopped there.
        if (BlackBoxHasAlert()) {
            TSreaderCancelWait();
        }
    }
    if ((c.what & GPS_FIX_RESTORED) != 0) {
        showReceiverOnMenu();
    }
    // A new place may bring a new magnetic variation, which turns the rose
    // as a new course does.
    const bool turned = batch && (c.what & GPS_POSITION_CHANGED) != 0 && NavUpdateVariation();
    // A new rose waits for the navigator's course, which follows it.
    HsiHoldCourse();
    if (onNavigationScreen()) {
        showChanges(c);
        if (turned && (c.what & GPS_COURSE_CHANGED) == 0) {
            HsiUpdateTrack(NavShownCourse(gps.trueCourse));
        }
    }
    if (batch && (c.what & (GPS_POSITION_CHANGED | GPS_ALTITUDE_CHANGED)) != 0) {
        const GpsFix& g = gps;
        NavUpdatePosition(g.latitude, g.longitude, g.mslAltitudeMeters, g.speedKmh, g.time);
        NavCheckAirspace();
    }
    HsiReleaseCourse();
    if (batch && (c.what & (GPS_POSITION_CHANGED | GPS_SPEED_CHANGED | GPS_FIX_CHANGED)) != 0) {
        showNearestList();
    }
    // A sentence that changes the record by itself (a GSV's count in view,
    // a GSA's fix mode) may come in a read after its batch was applied, and
    // no batch flush follows it then: what it drew is shown now.
    if (!batch && onNavigationScreen() && (c.what & (GPS_SATELLITES_CHANGED | GPS_FIX_CHANGED)) != 0) {
        FbFlush();
    }
}
