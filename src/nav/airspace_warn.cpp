// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/airspace_warn.h"

#include "base/fixed_format.h"
#include "base/log.h"
#include "base/screen.h"
#include "base/translit.h"
#include "config/config.h"
#include "display/airspace_rows.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "nav/airspace.h"
#include "nav/navigator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// What the last check found; guarded by the fix-and-drawing lock.
AirspaceWarnings current;
bool seaLevelLogged = false;
// A column of fewer characters shows the short form of the warning.
constexpr int WIDE_ROW_CHARS = 20;

bool checking() { return AirspaceCount() > 0 || config.airspace.ceilingFt >= 0; }

// Whole seconds, within what "m:ss" shows; a time that is no number is now.
int wholeSeconds(double s) { return std::isfinite(s) ? static_cast<int>(std::lround(std::clamp(s, 0.0, 5999.0))) : 0; }

// "CTR NAME", or the ceiling setting's "CEILING 3500 ft".
void classAndName(const AirspaceWarning& w, char* out, std::size_t size)
{
    if (w.id == AIRSPACE_CEILING_ID) {
        formatText(out, size, "CEILING %.0f ft", config.airspace.ceilingFt);
        return;
    }
    Airspace a;
    if (!AirspaceGet(w.id, a)) {
        formatText(out, size, "?");
        return;
    }
    char name[64];
    transliterateInto(a.name, name, sizeof name);
    formatText(out, size, "%s %s", airspaceWordText(a.classWord), name);
}

// "INSIDE", or the time until the path enters the airspace (or its margin)
// as "0:45".
void timeText(const AirspaceWarning& w, char* out, std::size_t size)
{
    if (w.proximity == AIRSPACE_INSIDE) {
        formatText(out, size, "INSIDE");
        return;
    }
    const int s = wholeSeconds(w.entryS >= 0 ? w.entryS : w.nearS);
    formatText(out, size, "%d:%02d", s / 60, s % 60);
}

// The horizontal distance in the configured unit, "" when over or under it.
void distanceText(const AirspaceWarning& w, const char* gap, char* out, std::size_t size)
{
    out[0] = '\0';
    if (!(w.distanceM > 0)) {
        return;
    }
    const DistanceInUnit d = distanceInUnit(w.distanceM / 1000, config.distUnit);
    formatText(out, size, "%.1f%s%s", d.value, gap, d.name);
}

// "+120 m" above its ceiling, "-80 m" below its floor, "" between them.
void verticalText(const AirspaceWarning& w, char* out, std::size_t size)
{
    out[0] = '\0';
    const double m = std::clamp(w.verticalM, -99999.0, 99999.0);
    if (std::fabs(m) >= 0.5) {
        formatText(out, size, "%+.0f m", m);
    }
}

void showWarning(const AirspaceWarning& w)
{
    const Color fg = w.proximity == AIRSPACE_INSIDE ? config.colors.caution : config.colors.warning;
    char name[96];
    char when[16];
    char distance[24];
    char vertical[16];
    classAndName(w, name, sizeof name);
    timeText(w, when, sizeof when);
    verticalText(w, vertical, sizeof vertical);
    if (AirspaceRowChars() >= WIDE_ROW_CHARS) {
        distanceText(w, " ", distance, sizeof distance);
        char line[96];
        formatText(line, sizeof line, "%s%s%s%s%s%s", w.proximity == AIRSPACE_INSIDE ? "" : "in ", when,
                   distance[0] != '\0' ? " " : "", distance, vertical[0] != '\0' ? " " : "", vertical);
        ShowAirspaceRow(0, fg, name);
        ShowAirspaceRow(1, fg, line);
        return;
    }
    // The narrow column: the class and the time (IN when INSIDE does not
    // fit beside the class), then the vertical separation or, between floor
    // and ceiling, the distance.
    distanceText(w, "", distance, sizeof distance);
    const char* word = "CEIL";
    Airspace a;
    if (w.id != AIRSPACE_CEILING_ID) {
        word = AirspaceGet(w.id, a) ? airspaceWordText(a.classWord) : "?";
    }
    char first[32];
    formatText(first, sizeof first, "%s %s", word, when);
    if (static_cast<int>(std::strlen(first)) > AirspaceRowChars() && w.proximity == AIRSPACE_INSIDE) {
        formatText(first, sizeof first, "%s IN", word);
    }
    ShowAirspaceRow(0, fg, first);
    ShowAirspaceRow(1, fg, vertical[0] != '\0' ? vertical : distance);
}

} // namespace

void NavCheckAirspace()
{
    if (!checking()) {
        return;
    }
    const GpsFix& g = gps;
    if (g.latitude == GPS_NO_LATITUDE || g.time < 0 || g.mslAltitudeMeters == GPS_NO_VALUE) {
        return;
    }
    AirspaceFix fix;
    fix.lat = g.latitude;
    fix.lon = g.longitude;
    fix.altitudeM = g.mslAltitudeMeters;
    fix.groundM = Navigator.groundAltitude;
    fix.trackRad = deg2rad(g.trueCourse);
    fix.speedMs = g.speedKmh > 0 ? kmh2ms(g.speedKmh) : 0;
    fix.timeS = static_cast<double>(g.time);
    AirspaceCheckFix(fix, config.airspace, current);
    if (current.groundFromSeaLevel && !seaLevelLogged) {
        seaLevelLogged = true;
        logWrite("Airspace: no take-off field elevation; heights above ground are counted from sea level.\n");
    }
    if (getCurrentScreen() == SCREEN_HSI) {
        NavShowAirspace();
    }
}

void NavShowAirspace()
{
    if (!checking()) {
        return;
    }
    if (current.count > 0) {
        showWarning(current.items[0]);
    } else {
        ShowNoAirspaceRows();
    }
}

bool NavAcknowledgeAirspace()
{
    std::lock_guard lock(gps.mutex);
    if (current.count == 0) {
        return false;
    }
    AirspaceAcknowledge(current);
    current.count = 0;
    current.total = 0;
    return true;
}
