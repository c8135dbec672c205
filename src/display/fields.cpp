// SPDX-License-Identifier: GPL-2.0-or-later
// The column of navigation text fields right of the instrument. Each field
// prints at its own row in the configured units; every format ends in blanks
// that paint over a longer earlier text. A value that is not a number shows
// as dashes in its own width.
#include "display/fields.h"

#include "base/fixed_format.h"
#include "config/config.h"
#include "display/fb.h"
#include "display/text.h"
#include "geo/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

constexpr int SHORT_SCREEN_HEIGHT = 240;

enum Row : int {
    ROW_LATITUDE = 2,
    ROW_LONGITUDE = 12,
    ROW_GROUND_SPEED = 32,
    ROW_NAV_STATUS = 52,
    ROW_WAYPOINT = 62,
    ROW_LEG_DTG = 72,
    ROW_ATD = 82,
    ROW_LEG_SPEED = 92,
    ROW_ETE = 102,
    ROW_ALTITUDE = 133,
    ROW_ROUTE_DTG = 172,
    ROW_ROUTE_SPEED = 182,
    ROW_ETA = 192,
    ROW_UTC = 240,
    ROW_SATELLITES = 250,
    ROW_FIX = 260,
};

// What each row shows, so that a field whose text and colours are unchanged
// is not drawn again.
constexpr std::array<Row, 16> ROWS {ROW_LATITUDE, ROW_LONGITUDE, ROW_GROUND_SPEED, ROW_NAV_STATUS, ROW_WAYPOINT,
                                    ROW_LEG_DTG,  ROW_ATD,       ROW_LEG_SPEED,    ROW_ETE,        ROW_ALTITUDE,
                                    ROW_ROUTE_DTG, ROW_ROUTE_SPEED, ROW_ETA,       ROW_UTC,        ROW_SATELLITES,
                                    ROW_FIX};
std::array<TextSlot, ROWS.size()> shown;

TextSlot& slot(int row)
{
    std::size_t i = 0;
    while (i + 1 < ROWS.size() && ROWS[i] != row) {
        ++i;
    }
    return shown[i];
}

int fieldX() { return screen.height + 28; }
bool shortScreen() { return screen.height == SHORT_SCREEN_HEIGHT; }
Color fg() { return config.colors.text; }
Color bg() { return config.colors.background; }

// A number printed as "%*.*f", or dashes in the same width when it is not finite.
struct Number {
    std::array<char, 64> text {};
    const char* c_str() const { return text.data(); }
};

Number number(double v, int width, int decimals)
{
    Number n;
    if (std::isfinite(v)) {
        formatFixed(n.text.data(), n.text.size(), v, width, decimals);
    } else {
        std::snprintf(n.text.data(), n.text.size(), "%*s", width, "---");
    }
    return n;
}

// A distance in the configured unit, from kilometres or from radians of the
// earth's great circle, with its two-letter name.
struct Distance {
    double value;
    const char* name;
};

Distance distanceFromKm(double km)
{
    switch (config.distUnit) {
    case NM:
        return {km2nm(km), "NM"};
    case MI:
        return {km2mi(km), "Mi"};
    default:
        return {km, "Km"};
    }
}

Distance distanceFromRad(double rad)
{
    switch (config.distUnit) {
    case NM:
        return {rad2nm(rad), "NM"};
    case MI:
        return {rad2mi(rad), "Mi"};
    default:
        return {rad2km(rad), "Km"};
    }
}

// A speed in the configured unit; the name is padded to the width of "Knots"
// and the wider "AS" padding is the caller's.
struct Speed {
    double value;
    const char* name;
};

Speed speedFromKmh(double kmh)
{
    switch (config.speedUnit) {
    case KNOTS:
        return {kmh / KM_PER_NM, "Knots"};
    case MPH:
        return {kmh / KM_PER_MI, "MPH  "};
    default:
        return {kmh, "Km/h "};
    }
}

// Hours, minutes and seconds of a duration as printed with whole seconds: a
// seconds part that would print as 60 carries into the minutes.
struct Clock {
    int h = 0;
    int m = 0;
    float s = 0;
};

Clock clockOf(double hours)
{
    Clock c;
    splitHours(hours, c.h, c.m, c.s);
    if (std::round(c.s) >= 60) {
        c.s = 0;
        if (++c.m == 60) {
            c.m = 0;
            ++c.h;
        }
    }
    return c;
}

// Hours and minutes alone: the minutes as split, not rounded.
Clock hoursMinutesOf(double hours)
{
    Clock c;
    splitHours(hours, c.h, c.m, c.s);
    return c;
}

void drawDtg(Distance d)
{
    FbPrintfOnce(slot(ROW_LEG_DTG), fieldX(), ROW_LEG_DTG, fg(), bg(), "DTG: %s %s    ", number(d.value, 7, 3).c_str(), d.name);
}

void drawAirSpeed(int row, double speedKmh)
{
    Speed s = speedFromKmh(speedKmh);
    FbPrintfOnce(slot(row), fieldX(), row, fg(), bg(), "AS: %s %s   ", number(s.value, 5, 1).c_str(), s.name);
}

// A row of the column painted over with blanks to the right edge: as a
// cleared screen shows it, whatever it showed before.
void blankRow(int row)
{
    const int cells = std::max(0, screen.width - fieldX()) / 8 + 1;
    FbPrintfOnce(slot(row), fieldX(), row, fg(), bg(), "%*s", cells, "");
}

// The speed rows show a known speed; not a number shows as dashes, and a
// speed of zero or less leaves the row as it is.
bool speedShown(double speedKmh) { return speedKmh > 0 || std::isnan(speedKmh); }

const char* statusText(unsigned int state)
{
    static constexpr std::array<const char*, 10> TEXTS {
        "Nav not set   ", "No route set  ", "Busy, planning", "Ready to start", "Waiting FIX   ",
        "Nav to Depart.", "Nav to WPT    ", "Nav to Dest.  ", "Nav to Dest.  ", "Nav ended     ",
    };
    return state < TEXTS.size() ? TEXTS[state] : "Unknown       ";
}

} // namespace

void ShowLatLonMinutes(int latDeg, double latMinutes, std::uint16_t north, int lonDeg, double lonMinutes,
                       std::uint16_t east)
{
    int latMin = 0;
    int lonMin = 0;
    double latSec = 0;
    double lonSec = 0;
    splitDecimal(latMinutes, latMin, latSec);
    splitDecimal(lonMinutes, lonMin, lonSec);
    ShowLatLon(latDeg, latMin, latSec, north, lonDeg, lonMin, lonSec, east);
}

void ShowLatLon(int latDeg, int latMin, double latSec, std::uint16_t north, int lonDeg, int lonMin, double lonSec,
                std::uint16_t east)
{
    if (shortScreen()) {
        return;
    }
    FbPrintfOnce(slot(ROW_LATITUDE), fieldX(), ROW_LATITUDE, fg(), bg(), "%3d %2d' %s\" %c ", latDeg, latMin,
             number(latSec, 6, 3).c_str(), north != 0 ? 'N' : 'S');
    FbPrintfOnce(slot(ROW_LONGITUDE), fieldX(), ROW_LONGITUDE, fg(), bg(), "%3d %2d' %s\" %c ", lonDeg, lonMin,
             number(lonSec, 6, 3).c_str(), east != 0 ? 'E' : 'W');
}

void ShowGroundSpeed(double speedKmh, double speedKnots)
{
    // The receiver's own knots rather than a conversion of its km/h.
    const Speed s = config.speedUnit == KNOTS ? Speed {speedKnots, "Knots"} : speedFromKmh(speedKmh);
    if (shortScreen()) {
        FbPrintfOnce(slot(ROW_GROUND_SPEED), fieldX(), ROW_GROUND_SPEED, fg(), bg(), "%s %s", number(s.value, 0, 0).c_str(), s.name);
    } else {
        FbPrintfOnce(slot(ROW_GROUND_SPEED), fieldX(), ROW_GROUND_SPEED, fg(), bg(), "GS: %s %s", number(s.value, 7, 2).c_str(), s.name);
    }
}

void ShowNavStatus(unsigned int state, const char* waypointName)
{
    const char* name = waypointName != nullptr ? waypointName : "";
    if (shortScreen()) {
        FbPrintfOnce(slot(ROW_NAV_STATUS), fieldX(), ROW_NAV_STATUS, fg(), bg(), "%s       ", statusText(state));
        FbPrintfOnce(slot(ROW_WAYPOINT), fieldX(), ROW_WAYPOINT, fg(), bg(), "%s               ", name);
    } else {
        FbPrintfOnce(slot(ROW_NAV_STATUS), fieldX(), ROW_NAV_STATUS, fg(), bg(), "NAV: %s       ", statusText(state));
        FbPrintfOnce(slot(ROW_WAYPOINT), fieldX(), ROW_WAYPOINT, fg(), bg(), "WPT: %s                 ", name);
    }
}

void ShowLegInfo(double distKm, double speedKmh, double timeHours)
{
    Distance d = distanceFromKm(distKm);
    if (shortScreen()) {
        FbPrintfOnce(slot(ROW_LEG_DTG), fieldX(), ROW_LEG_DTG, fg(), bg(), "%s %s    ", number(d.value, 0, 2).c_str(), d.name);
        if (timeHours > 0 && timeHours < 100) {
            Clock c = hoursMinutesOf(timeHours);
            FbPrintfOnce(slot(ROW_ETE), fieldX(), ROW_ETE, fg(), bg(), "%2d:%02d    ", c.h, c.m);
        } else {
            FbPrintfOnce(slot(ROW_ETE), fieldX(), ROW_ETE, fg(), bg(), "--:--    ");
        }
        return;
    }
    drawDtg(d);
    if (speedShown(speedKmh)) {
        drawAirSpeed(ROW_LEG_SPEED, speedKmh);
    }
    if (timeHours > 0 && timeHours < 100) {
        Clock c = clockOf(timeHours);
        FbPrintfOnce(slot(ROW_ETE), fieldX(), ROW_ETE, fg(), bg(), "ETE: %2d:%02d:%02.0f    ", c.h, c.m, static_cast<double>(c.s));
    } else {
        FbPrintfOnce(slot(ROW_ETE), fieldX(), ROW_ETE, fg(), bg(), "ETE: --:--:--    ");
    }
}

void ShowDtg(double distRad) { drawDtg(distanceFromRad(distRad)); }

void ShowAtd(double distRad)
{
    if (shortScreen()) {
        return;
    }
    Distance d = distanceFromRad(distRad);
    FbPrintfOnce(slot(ROW_ATD), fieldX(), ROW_ATD, fg(), bg(), "ATD: %s %s  ", number(d.value, 7, 3).c_str(), d.name);
}

void ShowAltitude(double altitudeMeters, double altitudeFeet)
{
    FbPrintfOnce(slot(ROW_ALTITUDE), fieldX(), ROW_ALTITUDE, fg(), bg(), "%s Ft   %s m    ", number(altitudeFeet, 0, 0).c_str(),
             number(altitudeMeters, 0, 0).c_str());
}

void ShowRouteInfo(double distKm, double speedKmh, double arrivalHours)
{
    Distance d = distanceFromKm(distKm);
    if (shortScreen()) {
        FbPrintfOnce(slot(ROW_ROUTE_DTG), fieldX(), ROW_ROUTE_DTG, fg(), bg(), "%s %s     ", number(d.value, 0, 2).c_str(), d.name);
    } else {
        FbPrintfOnce(slot(ROW_ROUTE_DTG), fieldX(), ROW_ROUTE_DTG, fg(), bg(), "Tot DTG: %s %s     ", number(d.value, 7, 3).c_str(),
                 d.name);
        if (speedShown(speedKmh)) {
            drawAirSpeed(ROW_ROUTE_SPEED, speedKmh);
        }
    }
    if (arrivalHours > 0 && arrivalHours < 48) {
        double t = arrivalHours > 24 ? arrivalHours - 24 : arrivalHours;
        Clock c = clockOf(t);
        FbPrintfOnce(slot(ROW_ETA), fieldX(), ROW_ETA, fg(), bg(), "ETA: %2d:%02d:%02.0f    ", c.h, c.m, static_cast<double>(c.s));
    } else {
        FbPrintfOnce(slot(ROW_ETA), fieldX(), ROW_ETA, fg(), bg(), "ETA: --:--:--    ");
    }
}

void ShowNoLegInfo()
{
    blankRow(ROW_LEG_DTG);
    if (!shortScreen()) {
        blankRow(ROW_LEG_SPEED);
    }
    blankRow(ROW_ETE);
}

void ShowNoAtd()
{
    if (!shortScreen()) {
        blankRow(ROW_ATD);
    }
}

void ShowNoRouteInfo()
{
    blankRow(ROW_ROUTE_DTG);
    if (!shortScreen()) {
        blankRow(ROW_ROUTE_SPEED);
    }
    blankRow(ROW_ETA);
}

// The trailing blank paints over the last cell of three-digit seconds.
void ShowUtc(int hour, int minute, float seconds, int noFix)
{
    Color color = noFix != 0 ? config.colors.warning : config.colors.ok;
    if (std::isfinite(seconds)) {
        FbPrintfOnce(slot(ROW_UTC), fieldX(), ROW_UTC, color, bg(), "UTC: %02d:%02d:%02.0f ", hour, minute,
                 static_cast<double>(seconds));
    } else {
        FbPrintfOnce(slot(ROW_UTC), fieldX(), ROW_UTC, color, bg(), "UTC: %02d:%02d:--  ", hour, minute);
    }
}

// As long as ShowUtc's text, so the first time paints over all of it.
void ShowNoUtc() { FbPrintfOnce(slot(ROW_UTC), fieldX(), ROW_UTC, config.colors.warning, bg(), "UTC: --:--:-- "); }

void ShowSatellites(int used, int inView)
{
    Color color = used > 3 ? config.colors.ok : used == 3 ? config.colors.warning : config.colors.caution;
    FbPrintfOnce(slot(ROW_SATELLITES), fieldX(), ROW_SATELLITES, color, bg(), "SAT: %2d/%2d", used, inView);
}

// As wide as the texts they replace, which they paint over.
void ShowNoSatellites()
{
    FbPrintfOnce(slot(ROW_SATELLITES), fieldX(), ROW_SATELLITES, config.colors.caution, bg(), "SAT: --/--");
}

void ShowFixLost() { FbPrintfOnce(slot(ROW_FIX), fieldX(), ROW_FIX, config.colors.caution, bg(), "FIX: no data"); }

void ShowFix(int mode)
{
    const Color ok = config.colors.ok;
    const Color warning = config.colors.warning;
    const Color caution = config.colors.caution;
    switch (mode) {
    case 1:
        FbPrintfOnce(slot(ROW_FIX), fieldX(), ROW_FIX, caution, bg(), "FIX: No Fix ");
        break;
    case 2:
        FbPrintfOnce(slot(ROW_FIX), fieldX(), ROW_FIX, warning, bg(), "FIX: 2D mode");
        break;
    case 3:
        FbPrintfOnce(slot(ROW_FIX), fieldX(), ROW_FIX, ok, bg(), "FIX: 3D mode");
        break;
    case 4:
        FbPrintfOnce(slot(ROW_FIX), fieldX(), ROW_FIX, warning, bg(), "FIX: GPS Fix");
        break;
    default:
        FbPrintfOnce(slot(ROW_FIX), fieldX(), ROW_FIX, caution, bg(), "FIX: Unknown");
        break;
    }
}
