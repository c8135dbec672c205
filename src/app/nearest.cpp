// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/nearest.h"

#include "app/app.h"
#include "base/fixed_format.h"
#include "base/log.h"
#include "base/translit.h"
#include "config/config.h"
#include "display/fb.h"
#include "display/text.h"
#include "geo/geodesy.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "nav/directto.h"
#include "nav/navigator.h"
#include "nav/variation.h"
#include "nav/waypoints.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int CLASSIC_WIDTH = 480;
constexpr int CLASSIC_HEIGHT = 272;
constexpr int CHAR_PITCH = 8;
constexpr int TEXT_X = 8;
constexpr int HEADING_Y = 2;
constexpr int LIST_TOP = 14;
// Bearing, distance and time take this much of a row's first line.
constexpr int ROUTE_CHARS = 18;
constexpr std::size_t NAME_BYTES = WPT_MAX_NAME_BYTES + 1;

// One row as it was drawn: enough to fly to it after the touch.
struct Row {
    char name[NAME_BYTES] = {};
    double latitude = 0;       // radians
    double longitude = 0;      // radians, west positive
    double elevationM = NAN;   // NaN: not known
    double distanceKm = 0;
    double bearingDeg = 0;     // true
    int planSeq = -1;          // the loaded plan's point, 0 = departure; -1: a waypoint of the card
    const CardWaypoint* waypoint = nullptr;
};

// What the screen shows. Changed and read under the fix-and-drawing lock:
// the GPS thread fills the rows with each fix, the main thread turns the
// pages and reads the row touched.
struct NearestState {
    bool airfieldsOnly = true;
    int first = 0;        // the place at the top of the page, 0 = the nearest
    bool position = false; // the rows come from a valid fix
    int rows = 0;
    int total = 0;        // places the filter lets through, plan points included
    std::array<Row, NEAREST_ROWS> row {};
    // Kept from fix to fix so that a page costs no allocation after its first.
    std::vector<NearestWaypoint> found;
    std::vector<Row> planPoints;
};

NearestState nearest;

// The place the question asks about.
Row chosen;

NearestLayout shownLayout() { return nearestLayout(screen.width, screen.height); }

bool validFix() { return gps.fix > 1 && !gps.fixLost && gps.latitude != GPS_NO_LATITUDE; }

// The loaded plan's points are places to fly to, unless the plan is itself a direct-to.
bool planPointsListed() { return !nearest.airfieldsOnly && appState.directTo.empty() && appState.loadedWaypoints > 0; }

void copyName(char (&out)[NAME_BYTES], const char* name)
{
    std::snprintf(out, sizeof out, "%s", name != nullptr ? name : "");
}

// The loaded plan's points by their distance from here, the nearest
// first + NEAREST_ROWS of them sorted.
void findPlanPoints(double lat, double lon, std::size_t wanted)
{
    std::vector<Row>& points = nearest.planPoints;
    points.clear();
    for (const WayPoint* w = Navigator.departure; w != nullptr; w = w->next) {
        Row r;
        copyName(r.name, w->name);
        r.latitude = w->latitude;
        r.longitude = w->longitude;
        r.elevationM = w->altitude;
        double distance = 0;
        r.bearingDeg = rad2deg(gcDistanceCourse(lat, lon, w->latitude, w->longitude, distance));
        r.distanceKm = rad2km(distance);
        r.planSeq = w->seq;
        points.push_back(r);
    }
    const std::size_t sorted = std::min(wanted, points.size());
    std::partial_sort(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(sorted), points.end(),
                      [](const Row& a, const Row& b) { return a.distanceKm < b.distanceKm; });
    points.resize(sorted);
}

Row rowOf(const NearestWaypoint& n)
{
    Row r;
    copyName(r.name, n.waypoint->name);
    r.latitude = n.waypoint->latitude;
    r.longitude = n.waypoint->longitude;
    r.elevationM = n.waypoint->elevationM ? static_cast<double>(*n.waypoint->elevationM) : NAN;
    r.distanceKm = n.distanceKm;
    r.bearingDeg = n.bearingDeg;
    r.waypoint = n.waypoint;
    return r;
}

// The page from the last fix: the card's places and the plan's merged by distance.
void fillRows()
{
    NearestState& s = nearest;
    s.rows = 0;
    s.position = validFix();
    const WaypointFilter filter = s.airfieldsOnly ? WPT_LANDABLE : WPT_ALL;
    const bool plan = planPointsListed();
    s.total = WaypointsCount(filter) + (plan ? Navigator.numWayPoints : 0);
    if (!s.position) {
        return;
    }
    const std::size_t wanted = static_cast<std::size_t>(s.first + NEAREST_ROWS);
    if (s.found.size() < wanted) {
        s.found.resize(wanted);
    }
    const int cardFound = WaypointsNearest(gps.latitude, gps.longitude, filter, 0, static_cast<int>(wanted), s.found.data());
    if (plan) {
        findPlanPoints(gps.latitude, gps.longitude, wanted);
    } else {
        s.planPoints.clear();
    }
    std::size_t card = 0;
    std::size_t planned = 0;
    const std::size_t cardCount = static_cast<std::size_t>(std::max(cardFound, 0));
    for (int place = 0; place < s.first + NEAREST_ROWS; ++place) {
        const bool fromCard = card < cardCount
                              && (planned >= s.planPoints.size()
                                  || s.found[card].distanceKm <= s.planPoints[planned].distanceKm);
        if (!fromCard && planned >= s.planPoints.size()) {
            break;
        }
        const Row r = fromCard ? rowOf(s.found[card++]) : s.planPoints[planned++];
        if (place >= s.first) {
            s.row[static_cast<std::size_t>(s.rows++)] = r;
        }
    }
}

// "h:mm" at the ground speed; "--:--" below the stall speed (on the ground,
// or no speed yet) and for a time too long to read.
void formatTimeTo(double km, char (&text)[24])
{
    const double speed = gps.speedKmh;
    const double hours = km / speed;
    if (!(speed >= config.stallSpeed) || !(speed > 0) || !std::isfinite(hours) || hours >= 100) {
        std::snprintf(text, sizeof text, "--:--");
        return;
    }
    const long minutes = std::lround(hours * 60);
    std::snprintf(text, sizeof text, "%ld:%02ld", minutes / 60, minutes % 60);
}

void formatDistance(double km, char (&text)[16])
{
    const DistanceInUnit d = distanceInUnit(km, config.distUnit);
    if (!std::isfinite(d.value) || d.value >= 99999.5) {
        std::snprintf(text, sizeof text, "  ---%s", d.name);
    } else if (d.value < 99.95) {
        std::snprintf(text, sizeof text, "%5.1f%s", d.value, d.name);
    } else {
        std::snprintf(text, sizeof text, "%5.0f%s", d.value, d.name);
    }
}

int shownBearing(double trueDeg)
{
    if (!std::isfinite(trueDeg)) {
        return 0; // the place is where the aircraft is
    }
    const long deg = std::lround(NavShownCourse(trueDeg));
    return static_cast<int>(((deg % 360) + 360) % 360);
}

// The two lines of a row, each as wide as the row so that it covers what the
// row showed before.
void paintRow(const NearestLayout& l, int index, const Row* r)
{
    const ColorSchema& c = config.colors;
    const int y = l.listTop + index * l.rowPitch + (l.rowPitch - TEXT_LINE_PITCH - 8) / 2;
    if (r == nullptr) {
        FbPrintf(l.textX, y, c.text, c.background, false, "%*s", l.lineChars, "");
        FbPrintf(l.textX, y + TEXT_LINE_PITCH, c.text, c.background, false, "%*s", l.lineChars, "");
        return;
    }
    char mark[16] = "";
    if (r->planSeq >= 0) {
        std::snprintf(mark, sizeof mark, "#%d ", r->planSeq + 1);
    }
    char ascii[NAME_BYTES];
    transliterateInto(r->name, ascii, sizeof ascii);
    const int nameChars = std::max(l.lineChars - ROUTE_CHARS - static_cast<int>(std::strlen(mark)), 1);
    char distance[16];
    char time[24];
    formatDistance(r->distanceKm, distance);
    formatTimeTo(r->distanceKm, time);
    FbPrintf(l.textX, y, r->planSeq >= 0 ? c.warning : c.text, c.background, false, "%s%-*.*s %03d %7s %5s", mark,
             nameChars, nameChars, ascii, shownBearing(r->bearingDeg), distance, time);

    char second[96] = "";
    int used = 0;
    if (std::isfinite(r->elevationM) && std::fabs(r->elevationM) < 1e6) {
        used = std::snprintf(second, sizeof second, "  %.0f ft  %.0f m", m2ft(r->elevationM), r->elevationM);
    }
    const CardWaypoint* w = r->waypoint;
    if (w != nullptr && w->landable && (w->runwayDirectionDeg || w->runwayLengthM) && used >= 0
        && static_cast<std::size_t>(used) < sizeof second) {
        std::size_t at = static_cast<std::size_t>(used);
        int more = std::snprintf(second + at, sizeof second - at, "  RWY");
        at += more > 0 ? static_cast<std::size_t>(more) : 0;
        if (w->runwayDirectionDeg && at < sizeof second) {
            more = std::snprintf(second + at, sizeof second - at, " %03d", static_cast<int>(*w->runwayDirectionDeg));
            at += more > 0 ? static_cast<std::size_t>(more) : 0;
        }
        if (w->runwayLengthM && at < sizeof second) {
            std::snprintf(second + at, sizeof second - at, " %.0f m", static_cast<double>(*w->runwayLengthM));
        }
    }
    FbPrintf(l.textX, y + TEXT_LINE_PITCH, c.text, c.background, false, "%-*.*s", l.lineChars, l.lineChars, second);
}

void paintList()
{
    const ColorSchema& c = config.colors;
    const NearestLayout l = shownLayout();
    const NearestState& s = nearest;
    const char* what = s.airfieldsOnly ? "Nearest airfields" : "Nearest waypoints";
    if (s.rows > 0) {
        FbPrintf(l.heading.x, l.heading.y, c.dirMarker, c.background, false, "%-*s", l.lineChars, what);
        char page[32];
        const int shown = std::snprintf(page, sizeof page, "%d-%d of %d", s.first + 1, s.first + s.rows, s.total);
        FbPrintf(l.textX + (l.lineChars - shown) * CHAR_PITCH, l.heading.y, c.text, c.background, false, "%s", page);
    } else {
        FbPrintf(l.heading.x, l.heading.y, c.dirMarker, c.background, false, "%-*s", l.lineChars, what);
    }
    for (int i = 0; i < NEAREST_ROWS; ++i) {
        paintRow(l, i, i < s.rows ? &s.row[static_cast<std::size_t>(i)] : nullptr);
    }
    if (!s.position) {
        FbPrintf(l.textX, l.listTop + (l.rowPitch - TEXT_LINE_PITCH - 8) / 2, c.warning, c.background, false,
                 "No position yet");
    } else if (s.rows == 0) {
        FbPrintf(l.textX, l.listTop + (l.rowPitch - TEXT_LINE_PITCH - 8) / 2, c.warning, c.background, false,
                 "%s", s.airfieldsOnly ? "No airfields on the card" : "No waypoints on the card");
    }
}

bool nextEnabled() { return nearest.total > NEAREST_ROWS; }

void drawButtonsRow(const NearestLayout& l)
{
    FbButtonBox(l.buttonX[0], l.buttonY, l.buttonWidth, l.buttonHeight, l.labelInset, true,
                nearest.airfieldsOnly ? "All" : "Airfields");
    FbButtonBox(l.buttonX[1], l.buttonY, l.buttonWidth, l.buttonHeight, l.labelInset, nextEnabled(), "Next");
    FbButtonBox(l.buttonX[2], l.buttonY, l.buttonWidth, l.buttonHeight, l.labelInset, true, "Back to menu");
}

// Which button of the bottom row (x, y) touches: its box and the column
// right of it, as on the menus; -1 for none.
int buttonAt(const NearestLayout& l, int x, int y)
{
    if (y < l.buttonY || y > l.buttonY + l.buttonHeight - 1) {
        return -1;
    }
    for (std::size_t i = 0; i < l.buttonX.size(); ++i) {
        if (x >= l.buttonX[i] && x <= l.buttonX[i] + l.buttonWidth) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The page changes under the lock the GPS thread fills it under.
template <class Change> void changePage(Change change)
{
    std::lock_guard lock(gps.mutex);
    change(nearest);
}

void clearScreen() { FbFillRows(0, screen.height, config.colors.background); }

void goDirect()
{
    const ColorSchema& c = config.colors;
    Row target = chosen;
    char distance[16];
    char time[24];
    {
        std::lock_guard lock(gps.mutex);
        if (validFix()) {
            double d = 0;
            target.bearingDeg = rad2deg(gcDistanceCourse(gps.latitude, gps.longitude, target.latitude, target.longitude, d));
            target.distanceKm = rad2km(d);
        }
        formatDistance(target.distanceKm, distance);
        formatTimeTo(target.distanceKm, time);
    }
    // "12.3 Km" rather than the list's column of "12.3Km".
    const DistanceInUnit unit = distanceInUnit(target.distanceKm, config.distUnit);
    const std::string shown = std::string(distance, std::strlen(distance) - std::strlen(unit.name)) + " " + unit.name;
    const std::string away = shown.substr(shown.find_first_not_of(' '));
    const char* timeText = time;

    if (target.planSeq >= 0) {
        const int result = NavContinueFrom(target.planSeq);
        if (result != NAV_DIRECT_OK) {
            showStatusAlert(STATUS_ERROR, c.caution, true, "%s",
                            result == NAV_DIRECT_NO_FIX ? "ERROR: no position to fly direct from."
                                                        : "ERROR: the plan has no such point any more.");
            setCurrentScreen(SCREEN_MENU);
            return;
        }
        appState.directTo.clear();
        showStatusMessage(c.ok, true, "Direct to %s: %s, %s", target.name, away.c_str(), timeText);
        setCurrentScreen(SCREEN_HSI);
        return;
    }

    const std::string unloaded = appState.loadedWaypoints > 0 && appState.directTo.empty() ? appState.loadedPlan : "";
    const int result = NavDirectTo(target.name, target.latitude, target.longitude, target.elevationM);
    if (result == NAV_DIRECT_NO_FIX) {
        // Nothing was changed: the loaded plan stays.
        showStatusAlert(STATUS_ERROR, c.caution, true, "ERROR: no position to fly direct from.");
        setCurrentScreen(SCREEN_MENU);
        return;
    }
    if (result != NAV_DIRECT_OK) {
        appState.loadedWaypoints = 0;
        appState.loadedPlan.clear();
        appState.directTo.clear();
        showStatusAlert(STATUS_ERROR, c.caution, true, "ERROR: the direct-to %s could not be planned.", target.name);
        setCurrentScreen(SCREEN_MENU);
        return;
    }
    appState.loadedWaypoints = Navigator.numWayPoints;
    appState.loadedPlan.clear();
    // The status line keeps it for the return from the navigation screen.
    if (unloaded.empty()) {
        appState.directTo = formatString("Direct to %s: %s, %s", target.name, away.c_str(), timeText);
    } else {
        appState.directTo =
            formatString("Direct to %s: %s, %s (%s unloaded)", target.name, away.c_str(), timeText, unloaded.c_str());
    }
    showStatusMessage(c.ok, true, "%s", appState.directTo.c_str());
    setCurrentScreen(SCREEN_HSI);
}

} // namespace

NearestLayout nearestLayout(int width, int height)
{
    NearestLayout l;
    const bool compact = width < CLASSIC_WIDTH || height < CLASSIC_HEIGHT;
    const double scale = compact ? 1.0
                                 : std::min(static_cast<double>(height) / CLASSIC_HEIGHT,
                                            static_cast<double>(width) / CLASSIC_WIDTH);
    auto at = [scale](int classic) { return static_cast<int>(std::lround(classic * scale)); };
    const int margin = at(4);
    l.buttonHeight = compact ? 36 : at(BUTTON_BOTTOM + 1);
    l.buttonY = height - margin - l.buttonHeight;
    l.buttonWidth = (width - 4 * margin) / 3;
    for (std::size_t i = 0; i < l.buttonX.size(); ++i) {
        l.buttonX[i] = margin + static_cast<int>(i) * (l.buttonWidth + margin);
    }
    // Slanted labels of disabled buttons lean left: the inset keeps them in the box.
    l.labelInset = compact ? 8 : at(10);
    l.textX = TEXT_X;
    l.heading = {TEXT_X, HEADING_Y};
    // Whole cells only, the last one clear of the right edge.
    l.lineChars = (width - 2 * TEXT_X) / CHAR_PITCH;
    l.listTop = LIST_TOP;
    l.rowPitch = (l.buttonY - 2 - LIST_TOP) / NEAREST_ROWS;
    return l;
}

void nearestOpen()
{
    changePage([](NearestState& s) {
        s.airfieldsOnly = true;
        s.first = 0;
    });
}

void drawNearestList()
{
    fillRows();
    paintList();
}

void drawNearestScreen()
{
    clearScreen();
    drawNearestList();
    drawButtonsRow(shownLayout());
    FbFlush();
}

void touchNearestScreen(int x, int y)
{
    const NearestLayout l = shownLayout();
    switch (buttonAt(l, x, y)) {
    case 0:
        changePage([](NearestState& s) {
            s.airfieldsOnly = !s.airfieldsOnly;
            s.first = 0;
        });
        return;
    case 1:
        if (nextEnabled()) {
            // After the last page the first comes again.
            changePage([](NearestState& s) { s.first = s.first + NEAREST_ROWS < s.total ? s.first + NEAREST_ROWS : 0; });
        }
        return;
    case 2:
        setCurrentScreen(SCREEN_MENU);
        return;
    default:
        break;
    }
    if (y < l.listTop || x < 0 || x >= screen.width) {
        return;
    }
    const int index = (y - l.listTop) / l.rowPitch;
    if (index >= NEAREST_ROWS) {
        return;
    }
    bool listed = false;
    {
        std::lock_guard lock(gps.mutex);
        listed = index < nearest.rows;
        if (listed) {
            chosen = nearest.row[static_cast<std::size_t>(index)];
        }
    }
    if (listed) {
        setCurrentScreen(SCREEN_DIRECT_QUESTION);
    }
}

void drawDirectQuestion()
{
    const ColorSchema& c = config.colors;
    const MenuLayout l = menuLayout(screen.width, screen.height);
    clearScreen();
    const std::string question = std::string("Go direct to ") + chosen.name + "?";
    const int chars = l.headingChars > 0 ? l.headingChars : (screen.width - 2 * l.heading.x) / CHAR_PITCH;
    const std::vector<std::string> lines = FbWrapText(question, chars, 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FbPrintf(l.heading.x, l.heading.y + static_cast<int>(i) * TEXT_LINE_PITCH, c.dirMarker, c.background, false,
                 "%s", lines[i].c_str());
    }
    // "GO" where EXIT stands on the menu, "Cancel" beside it.
    const TouchArea cancel = menuTouchArea(l, 0, 4);
    const TouchArea go = menuTouchArea(l, 1, 4);
    FbButtonBox(cancel.left, cancel.top, l.columnWidth, l.rowHeight, l.labelInset, true, "Cancel");
    FbButtonBox(go.left, go.top, l.columnWidth, l.rowHeight, l.labelInset, true, "GO");
    FbFlush();
}

void touchDirectQuestion(int x, int y)
{
    const MenuLayout l = menuLayout(screen.width, screen.height);
    auto inside = [x, y](const TouchArea& a) { return x >= a.left && x <= a.right && y >= a.top && y <= a.bottom; };
    if (inside(menuTouchArea(l, 1, 4))) {
        goDirect();
    } else if (inside(menuTouchArea(l, 0, 4))) {
        setCurrentScreen(SCREEN_NEAREST);
    }
}
