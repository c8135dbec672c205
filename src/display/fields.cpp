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
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int SHORT_SCREEN_HEIGHT = 240;
constexpr int CLASSIC_SCREEN_HEIGHT = 272;

// The fields, each with a place of its own on the screen.
enum Field : std::size_t {
    LATITUDE,
    LONGITUDE,
    GROUND_SPEED,
    NAV_STATUS,
    WAYPOINT,
    LEG_DTG,
    ATD,
    LEG_SPEED,
    ETE,
    ALTITUDE,
    ROUTE_DTG,
    ROUTE_SPEED,
    ETA,
    UTC,
    SATELLITES,
    FIX,
    // The narrow column's second lines and labels.
    NAV_STATUS_2,
    ALTITUDE_2,
    ETA_LABEL,
    UTC_LABEL,
    FIELD_COUNT,
};

using Rows = std::array<int, FIELD_COUNT>;

// The rows of a 272-high screen; other heights scale them, except 240.
constexpr Rows CLASSIC_ROWS {2, 12, 32, 52, 62, 72, 82, 92, 102, 133, 172, 182, 192, 240, 250, 260, -1, -1, -1, -1};
// 240 rows high, the shortened layout: the clock, satellite and fix rows
// below the route's, where the screen still has rows for them.
constexpr Rows SHORT_ROWS {2, 12, 32, 52, 62, 72, 82, 92, 102, 133, 172, 182, 192, 212, 222, 232, -1, -1, -1, -1};
// The same in the narrow column of a 320-wide screen: the status and the
// altitude on two lines each, the ETA and the clock under their labels.
constexpr Rows NARROW_ROWS {2, 12, 32, 52, 72, 82, 82, 92, 102, 133, 172, 182, 192, 212, 222, 232, 62, 143, 182, 202};

// The narrow face is used when the column has room for fewer cells of the
// 8-pixel font than the shortened layout's longest text ("DTG:  10.000 NM").
constexpr int SHORT_TEXT_CELLS = 15;

// What each field shows, so that a field whose text and colours are
// unchanged is not drawn again.
std::array<TextSlot, FIELD_COUNT> shown;

TextSlot& slot(Field f) { return shown[f]; }

int fieldX() { return screen.height + 28; }
bool shortScreen() { return screen.height == SHORT_SCREEN_HEIGHT; }
bool narrowColumn() { return shortScreen() && (screen.width - fieldX()) / 8 < SHORT_TEXT_CELLS; }
int pitch() { return narrowColumn() ? NARROW_CHAR_PITCH : 8; }
// Whole cells of the narrow face in the column.
int narrowCells() { return std::max(0, (screen.width - fieldX() - 5) / NARROW_CHAR_PITCH + 1); }

// The field's row and the column's pitch on this screen.
struct Place {
    int y;
    int pitch;
};

Place placeOf(Field f)
{
    const int h = screen.height;
    if (h == CLASSIC_SCREEN_HEIGHT) {
        return {CLASSIC_ROWS[f], 8};
    }
    if (h == SHORT_SCREEN_HEIGHT) {
        return narrowColumn() ? Place {NARROW_ROWS[f], NARROW_CHAR_PITCH} : Place {SHORT_ROWS[f], 8};
    }
    return {(CLASSIC_ROWS[f] * h + CLASSIC_SCREEN_HEIGHT / 2) / CLASSIC_SCREEN_HEIGHT, 8};
}

Color fg() { return config.colors.text; }
Color bg() { return config.colors.background; }

// The field's text at its place, in the column's face.
__attribute__((format(printf, 3, 4))) void show(Field f, Color color, const char* format, ...)
{
    const Place place = placeOf(f);
    va_list args;
    va_start(args, format);
    FbVPrintfOnce(slot(f), place.pitch, fieldX(), place.y, color, bg(), format, args);
    va_end(args);
}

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
using Distance = DistanceInUnit;

Distance distanceFromKm(double km) { return distanceInUnit(km, config.distUnit); }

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

// The narrow column's number of a distance: as many of the decimals as
// leave room for the unit's name, so that no digit is cut off.
Number fittedNumber(double v, int decimals, int cells)
{
    Number n = number(v, 0, decimals);
    for (int d = decimals - 1; d >= 0 && static_cast<int>(std::strlen(n.c_str())) > cells; --d) {
        n = number(v, 0, d);
    }
    return n;
}

// A distance of the shortened layout, "%.2f NM" and the blanks after it.
void drawShortDistance(Field f, Distance d, int blanks)
{
    if (narrowColumn()) {
        // The unit's name and the blank before it take three cells.
        show(f, fg(), "%s %s%*s", fittedNumber(d.value, 2, narrowCells() - 3).c_str(), d.name, blanks, "");
    } else {
        show(f, fg(), "%s %s%*s", number(d.value, 0, 2).c_str(), d.name, blanks, "");
    }
}

void drawDtg(Distance d)
{
    if (narrowColumn()) {
        drawShortDistance(LEG_DTG, d, 4);
    } else {
        show(LEG_DTG, fg(), "DTG: %s %s    ", number(d.value, 7, 3).c_str(), d.name);
    }
}

void drawAirSpeed(Field f, double speedKmh)
{
    Speed s = speedFromKmh(speedKmh);
    show(f, fg(), "AS: %s %s   ", number(s.value, 5, 1).c_str(), s.name);
}

// A row of the column painted over with blanks to the right edge: as a
// cleared screen shows it, whatever it showed before.
void blankRow(Field f)
{
    const int cells = std::max(0, screen.width - fieldX()) / pitch() + 1;
    show(f, fg(), "%*s", cells, "");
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

// The status texts broken at a blank into two lines of the narrow column.
struct StatusLines {
    const char* first;
    const char* second;
};

StatusLines narrowStatus(unsigned int state)
{
    static constexpr std::array<StatusLines, 10> LINES {{
        {"Nav not", "set"}, {"No route", "set"}, {"Busy,", "planning"}, {"Ready to", "start"},
        {"Waiting", "FIX"}, {"Nav to", "Depart."}, {"Nav to", "WPT"}, {"Nav to", "Dest."},
        {"Nav to", "Dest."}, {"Nav", "ended"},
    }};
    return state < LINES.size() ? LINES[state] : StatusLines {"Unknown", ""};
}

// The blanks after a narrow text: enough to paint over any text of the column.
constexpr int NARROW_BLANKS = 8;

// A time of day, or of arrival, as the clock prints it: "%2d:%02d:%02.0f".
void drawClock(Field f, Color color, double hours)
{
    if (hours > 0 && hours < 48) {
        double t = hours > 24 ? hours - 24 : hours;
        Clock c = clockOf(t);
        if (narrowColumn()) {
            show(f, color, "%2d:%02d:%02.0f%*s", c.h, c.m, static_cast<double>(c.s), NARROW_BLANKS, "");
        } else {
            show(f, color, "ETA: %2d:%02d:%02.0f    ", c.h, c.m, static_cast<double>(c.s));
        }
    } else if (narrowColumn()) {
        show(f, color, "--:--:--%*s", NARROW_BLANKS, "");
    } else {
        show(f, color, "ETA: --:--:--    ");
    }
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
    show(LATITUDE, fg(), "%3d %2d' %s\" %c ", latDeg, latMin, number(latSec, 6, 3).c_str(), north != 0 ? 'N' : 'S');
    show(LONGITUDE, fg(), "%3d %2d' %s\" %c ", lonDeg, lonMin, number(lonSec, 6, 3).c_str(), east != 0 ? 'E' : 'W');
}

void ShowGroundSpeed(double speedKmh, double speedKnots)
{
    // The receiver's own knots rather than a conversion of its km/h.
    const Speed s = config.speedUnit == KNOTS ? Speed {speedKnots, "Knots"} : speedFromKmh(speedKmh);
    if (narrowColumn()) {
        // Three digits and "Knots" are one cell too many for the column.
        const char* name = config.speedUnit == KNOTS ? "Kt" : s.name;
        show(GROUND_SPEED, fg(), "%s %s%*s", number(s.value, 0, 0).c_str(), name, NARROW_BLANKS, "");
    } else if (shortScreen()) {
        show(GROUND_SPEED, fg(), "%s %s", number(s.value, 0, 0).c_str(), s.name);
    } else {
        show(GROUND_SPEED, fg(), "GS: %s %s", number(s.value, 7, 2).c_str(), s.name);
    }
}

void ShowNavStatus(unsigned int state, const char* waypointName)
{
    const char* name = waypointName != nullptr ? waypointName : "";
    if (narrowColumn()) {
        const StatusLines lines = narrowStatus(state);
        show(NAV_STATUS, fg(), "%s%*s", lines.first, NARROW_BLANKS, "");
        show(NAV_STATUS_2, fg(), "%s%*s", lines.second, NARROW_BLANKS, "");
        show(WAYPOINT, fg(), "%s%*s", name, NARROW_BLANKS, "");
    } else if (shortScreen()) {
        show(NAV_STATUS, fg(), "%s       ", statusText(state));
        show(WAYPOINT, fg(), "%s               ", name);
    } else {
        show(NAV_STATUS, fg(), "NAV: %s       ", statusText(state));
        show(WAYPOINT, fg(), "WPT: %s                 ", name);
    }
}

void ShowLegInfo(double distKm, double speedKmh, double timeHours)
{
    Distance d = distanceFromKm(distKm);
    if (shortScreen()) {
        drawShortDistance(LEG_DTG, d, 4);
        const int blanks = narrowColumn() ? NARROW_BLANKS : 4;
        if (timeHours > 0 && timeHours < 100) {
            Clock c = hoursMinutesOf(timeHours);
            show(ETE, fg(), "%2d:%02d%*s", c.h, c.m, blanks, "");
        } else {
            show(ETE, fg(), "--:--%*s", blanks, "");
        }
        return;
    }
    drawDtg(d);
    if (speedShown(speedKmh)) {
        drawAirSpeed(LEG_SPEED, speedKmh);
    }
    if (timeHours > 0 && timeHours < 100) {
        Clock c = clockOf(timeHours);
        show(ETE, fg(), "ETE: %2d:%02d:%02.0f    ", c.h, c.m, static_cast<double>(c.s));
    } else {
        show(ETE, fg(), "ETE: --:--:--    ");
    }
}

void ShowDtg(double distRad) { drawDtg(distanceFromRad(distRad)); }

void ShowAtd(double distRad)
{
    if (shortScreen()) {
        return;
    }
    Distance d = distanceFromRad(distRad);
    show(ATD, fg(), "ATD: %s %s  ", number(d.value, 7, 3).c_str(), d.name);
}

void ShowAltitude(double altitudeMeters, double altitudeFeet)
{
    if (narrowColumn()) {
        show(ALTITUDE, fg(), "%s Ft%*s", number(altitudeFeet, 0, 0).c_str(), NARROW_BLANKS, "");
        show(ALTITUDE_2, fg(), "%s m%*s", number(altitudeMeters, 0, 0).c_str(), NARROW_BLANKS, "");
        return;
    }
    show(ALTITUDE, fg(), "%s Ft   %s m    ", number(altitudeFeet, 0, 0).c_str(), number(altitudeMeters, 0, 0).c_str());
}

void ShowRouteInfo(double distKm, double speedKmh, double arrivalHours)
{
    Distance d = distanceFromKm(distKm);
    if (shortScreen()) {
        drawShortDistance(ROUTE_DTG, d, 5);
    } else {
        show(ROUTE_DTG, fg(), "Tot DTG: %s %s     ", number(d.value, 7, 3).c_str(), d.name);
        if (speedShown(speedKmh)) {
            drawAirSpeed(ROUTE_SPEED, speedKmh);
        }
    }
    if (narrowColumn()) {
        show(ETA_LABEL, fg(), "ETA:%*s", NARROW_BLANKS, "");
    }
    drawClock(ETA, fg(), arrivalHours);
}

void ShowNoLegInfo()
{
    blankRow(LEG_DTG);
    if (!shortScreen()) {
        blankRow(LEG_SPEED);
    }
    blankRow(ETE);
}

void ShowNoAtd()
{
    if (!shortScreen()) {
        blankRow(ATD);
    }
}

void ShowNoRouteInfo()
{
    blankRow(ROUTE_DTG);
    if (!shortScreen()) {
        blankRow(ROUTE_SPEED);
    }
    if (narrowColumn()) {
        blankRow(ETA_LABEL);
    }
    blankRow(ETA);
}

namespace {

// The narrow column's clock stands under its label, in the clock's colour.
void drawUtcLabel(Color color)
{
    if (narrowColumn()) {
        show(UTC_LABEL, color, "UTC:%*s", NARROW_BLANKS, "");
    }
}

} // namespace

// The trailing blank paints over the last cell of three-digit seconds.
void ShowUtc(int hour, int minute, float seconds, int noFix)
{
    Color color = noFix != 0 ? config.colors.warning : config.colors.ok;
    drawUtcLabel(color);
    const bool narrow = narrowColumn();
    if (std::isfinite(seconds)) {
        show(UTC, color, narrow ? "%02d:%02d:%02.0f  " : "UTC: %02d:%02d:%02.0f ", hour, minute,
             static_cast<double>(seconds));
    } else {
        show(UTC, color, narrow ? "%02d:%02d:--   " : "UTC: %02d:%02d:--  ", hour, minute);
    }
}

// As long as ShowUtc's text, so the first time paints over all of it.
void ShowNoUtc()
{
    drawUtcLabel(config.colors.warning);
    show(UTC, config.colors.warning, narrowColumn() ? "--:--:--  " : "UTC: --:--:-- ");
}

void ShowSatellites(int used, int inView)
{
    Color color = used > 3 ? config.colors.ok : used == 3 ? config.colors.warning : config.colors.caution;
    show(SATELLITES, color, narrowColumn() ? "SAT%2d/%2d" : "SAT: %2d/%2d", used, inView);
}

// As wide as the texts they replace, which they paint over.
void ShowNoSatellites()
{
    show(SATELLITES, config.colors.caution, narrowColumn() ? "SAT--/--" : "SAT: --/--");
}

void ShowFixLost() { show(FIX, config.colors.caution, narrowColumn() ? "no data " : "FIX: no data"); }

void ShowFix(int mode)
{
    const Color ok = config.colors.ok;
    const Color warning = config.colors.warning;
    const Color caution = config.colors.caution;
    // The narrow column has room for the fix's words alone; the rows above
    // it are the receiver's.
    const bool narrow = narrowColumn();
    switch (mode) {
    case 1:
        show(FIX, caution, narrow ? "No Fix  " : "FIX: No Fix ");
        break;
    case 2:
        show(FIX, warning, narrow ? "2D mode " : "FIX: 2D mode");
        break;
    case 3:
        show(FIX, ok, narrow ? "3D mode " : "FIX: 3D mode");
        break;
    case 4:
        show(FIX, warning, narrow ? "GPS Fix " : "FIX: GPS Fix");
        break;
    default:
        show(FIX, caution, narrow ? "Unknown " : "FIX: Unknown");
        break;
    }
}
