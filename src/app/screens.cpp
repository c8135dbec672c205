// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/screens.h"

#include "app/app.h"
#include "app/nearest.h"
#include "base/log.h"
#include "base/version.h"
#include "config/config.h"
#include "display/fb.h"
#include "display/text.h"
#include "gps/gps.h"
#include "nav/airspace_warn.h"
#include "nav/navigator.h"
#include "nav/navscreen.h"
#include "nav/navstart.h"
#include "nav/route.h"
#include "track/blackbox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

AppState appState;

namespace {

// The classic screen the grid is drawn for; larger ones scale it.
constexpr int CLASSIC_WIDTH = 480;
constexpr int CLASSIC_HEIGHT = 272;
// The compact grid: buttons tall enough for a finger and two label lines.
constexpr int COMPACT_ROW_TOP = 19;
constexpr int COMPACT_ROW_PITCH = 38;
constexpr int COMPACT_ROW_HEIGHT = 36;
constexpr int COMPACT_MARGIN = 4;
constexpr int COMPACT_TEXT_X = 8;
constexpr int CHAR_PITCH = 8;

MenuLayout compactLayout(int width)
{
    MenuLayout l;
    l.columnWidth = (width - 3 * COMPACT_MARGIN) / 2;
    l.columnX = {COMPACT_MARGIN, 2 * COMPACT_MARGIN + l.columnWidth};
    for (std::size_t i = 0; i < l.rowY.size(); ++i) {
        l.rowY[i] = COMPACT_ROW_TOP + static_cast<int>(i) * COMPACT_ROW_PITCH;
    }
    l.rowHeight = COMPACT_ROW_HEIGHT;
    // Slanted labels lean seven columns left: the inset keeps them in the box.
    l.labelInset = 8;
    l.title = {COMPACT_TEXT_X, 1};
    l.web = {COMPACT_TEXT_X, 10};
    l.heading = {COMPACT_TEXT_X, 1};
    l.headingChars = 30;
    l.count = {COMPACT_TEXT_X, 21};
    l.selectedLabel = {COMPACT_TEXT_X, 32};
    l.selectedName = {COMPACT_TEXT_X, 41};
    const int below = l.rowY.back() + l.rowHeight;
    l.status = {COMPACT_MARGIN, below + 4};
    l.statusLines = 3;
    l.statusLinePitch = 10;
    // Whole cells only, the last one clear of the right edge.
    l.statusChars = (width - COMPACT_MARGIN - 1) / CHAR_PITCH;
    return l;
}

MenuLayout scaledLayout(double scale)
{
    auto at = [scale](int classic) { return static_cast<int>(std::lround(classic * scale)); };
    MenuLayout l;
    l.columnX = {at(20), at(220)};
    l.columnWidth = at(BUTTON_WIDTH);
    for (std::size_t i = 0; i < l.rowY.size(); ++i) {
        l.rowY[i] = at(50 + 40 * static_cast<int>(i));
    }
    l.rowHeight = at(BUTTON_BOTTOM + 1);
    l.labelInset = at(10);
    l.title = {at(10), at(10)};
    l.web = {at(200), at(10)};
    l.heading = {at(20), at(20)};
    l.count = {at(20), at(35)};
    l.selectedLabel = {at(20), at(60)};
    l.selectedName = {at(20), at(70)};
    l.status = {at(10), at(260)};
    return l;
}

int routeFileCount() { return static_cast<int>(appState.routeFiles.size()); }

const std::string& selectedName() { return appState.routeFiles.at(appState.selectedRouteFile); }

bool hasPrevious() { return appState.selectedRouteFile > 0; }
bool hasNext() { return appState.selectedRouteFile + 1 < appState.routeFiles.size(); }

void clearScreen() { FbFillRows(0, screen.height, config.colors.background); }

MenuLayout shownLayout() { return menuLayout(screen.width, screen.height); }

// The status line as the menu last drew it, so that the GPS thread can draw
// it again when the receiver is lost or back. Written and read under the
// fix-and-drawing lock only, under which every picture of the menu is
// drawn: the status text itself is the main thread's, changed without that
// lock.
struct StatusShown {
    std::string text;
    Color color = 0;
    bool any = false;      // a text was shown; otherwise the line was left empty
    bool standing = false; // the last message before switching off: it stays
    int cells = 0;         // how far the line's last painting reached, blanks included
};

StatusShown statusShown;

int wholeSecond(float second)
{
    return std::isfinite(second) && second >= 0.0f && second < 100.0f ? static_cast<int>(second) : 0;
}

// The status text wrapped onto the lines of a compact screen, each line
// painted to its full width so that it covers whatever it showed before.
void paintWrappedStatus(const MenuLayout& layout, bool erase)
{
    const Color bg = config.colors.background;
    std::string text;
    Color color = statusShown.color;
    if (gps.fixLost && !statusShown.standing) {
        char lost[64];
        std::snprintf(lost, sizeof lost, "GPS: no data since %02d:%02d:%02d UTC", gps.fixHour, gps.fixMinute,
                      wholeSecond(gps.fixSecond));
        text = lost;
        color = config.colors.caution;
    } else if (statusShown.any) {
        text = statusShown.text;
    } else if (!erase) {
        return; // the screen under the line is cleared already
    }
    const std::vector<std::string> lines = FbWrapText(text, layout.statusChars, layout.statusLines);
    for (int i = 0; i < layout.statusLines; ++i) {
        const std::size_t n = static_cast<std::size_t>(i);
        FbPrintf(layout.status.x, layout.status.y + i * layout.statusLinePitch, color, bg, false, "%-*s",
                 layout.statusChars, n < lines.size() ? lines[n].c_str() : "");
    }
}

// While the receiver is lost the line says since when, over any message but
// the last one. erase: the screen was not cleared under the line, so what it
// showed before is taken off first.
void paintStatusLine(bool erase)
{
    const MenuLayout layout = shownLayout();
    if (layout.statusLines > 1) {
        paintWrappedStatus(layout, erase);
        return;
    }
    const int x = layout.status.x;
    const int y = layout.status.y;
    const Color bg = config.colors.background;
    if (erase && statusShown.cells > 0) {
        FbPrintf(x, y, bg, bg, false, "%*s", statusShown.cells, "");
    }
    int painted = 0;
    if (gps.fixLost && !statusShown.standing) {
        painted = FbPrintf(x, y, config.colors.caution, bg, false,
                           "GPS: no data since %02d:%02d:%02d UTC"
                           "                                                         ",
                           gps.fixHour, gps.fixMinute, wholeSecond(gps.fixSecond));
    } else if (statusShown.any) {
        painted = FbPrintf(x, y, statusShown.color, bg, false,
                           "%s                                                         ", statusShown.text.c_str());
    }
    statusShown.cells = painted > 0 ? painted : 0;
}

// The caller holds the fix-and-drawing lock.
void drawStatusLine(bool standing = false)
{
    statusShown.any = statusLine.text != nullptr;
    statusShown.text = statusShown.any ? statusLine.text : "";
    statusShown.color = statusLine.color;
    statusShown.standing = standing;
    paintStatusLine(false);
}

// A button of a menu screen: its cell of the grid (its box is also its
// touch area), its label, when it can be touched, and what a touch does
// (true when the program is to end).
struct Button {
    int column;
    int row;
    const char* (*label)();
    bool (*enabled)();
    bool (*action)();
};

bool always() { return true; }

bool inside(const MenuLayout& layout, const Button& b, int x, int y)
{
    const TouchArea a = menuTouchArea(layout, b.column, b.row);
    return x >= a.left && x <= a.right && y >= a.top && y <= a.bottom;
}

template <std::size_t N> void drawButtons(const std::array<Button, N>& buttons)
{
    const MenuLayout layout = shownLayout();
    for (const Button& b : buttons) {
        FbButtonBox(layout.columnX[static_cast<std::size_t>(b.column)], layout.rowY[static_cast<std::size_t>(b.row)],
                    layout.columnWidth, layout.rowHeight, layout.labelInset, b.enabled(), b.label());
    }
}

// Acts on the button under (x, y), if there is one and it is enabled.
template <std::size_t N> bool touchButtons(const std::array<Button, N>& buttons, int x, int y)
{
    const MenuLayout layout = shownLayout();
    for (const Button& b : buttons) {
        if (inside(layout, b, x, y)) {
            return b.enabled() && b.action();
        }
    }
    return false;
}

const std::array<Button, 9> menuButtons {{
    {0, 0, [] { return "Load flight plan"; }, [] { return routeFileCount() > 0; },
     [] {
         setCurrentScreen(SCREEN_CHOOSER);
         return false;
     }},
    {0, 1, [] { return "Start navigation"; }, [] { return NavGetStatus() == NAV_READY; },
     [] {
         NavStartNavigation();
         setCurrentScreen(SCREEN_HSI);
         return false;
     }},
    // A direct-to has no plan to turn round.
    {0, 2, [] { return "Reverse flight plan"; }, [] { return appState.loadedWaypoints > 1 && appState.directTo.empty(); },
     [] {
         if (NavReverseRoute() == 1) {
             showStatusMessage(config.colors.ok, false, "Route reversed.");
         } else {
             showStatusMessage(config.colors.caution, true, "ERROR: Failed to reverse route.");
         }
         return false;
     }},
    {0, 3, [] { return "Unload flight plan"; }, [] { return appState.loadedWaypoints > 0; },
     [] {
         NavFreeRoute();
         appState.loadedWaypoints = 0;
         appState.loadedPlan.clear();
         appState.directTo.clear();
         showStatusMessage(config.colors.ok, false, "Route unloaded.");
         appState.selectedRouteFile = 0;
         return false;
     }},
    {1, 0, [] { return "Show HSI"; }, always,
     [] {
         setCurrentScreen(SCREEN_HSI);
         return false;
     }},
    {1, 1, [] { return BlackBoxIsActive() ? "Stop Track Recorder" : "Start Track Recorder"; }, always,
     [] {
         if (BlackBoxIsActive()) {
             BlackBoxStop();
             showStatusMessage(config.colors.ok, true, "Track recorder stopped.");
         } else {
             BlackBoxStart();
             showStatusMessage(config.colors.ok, true, "Track recorder started.");
         }
         return false;
     }},
    {1, 2, [] { return BlackBoxIsPaused() ? "Resume Track Recorder" : "Pause Track Recorder"; },
     BlackBoxIsActive,
     [] {
         if (BlackBoxIsPaused()) {
             BlackBoxResume();
             showStatusMessage(config.colors.ok, false, "Track recorder resumed.");
         } else {
             BlackBoxPause();
             showStatusMessage(config.colors.ok, false, "Track recorder paused.");
         }
         return false;
     }},
    // In the cell the menu had left free, so that no other button moved.
    {1, 3, [] { return "Nearest"; }, always,
     [] {
         nearestOpen();
         setCurrentScreen(SCREEN_NEAREST);
         return false;
     }},
    {1, 4, [] { return "EXIT"; }, always,
     [] {
         setCurrentScreen(SCREEN_EXIT_QUESTION);
         return false;
     }},
}};

// Switching off asks first. "No" stands where EXIT stood, so that touches
// repeated there never switch off; "Yes" is on the other side.
const std::array<Button, 2> exitQuestionButtons {{
    {0, 4, [] { return "Yes"; }, always,
     [] {
         showExitMessage();
         return true;
     }},
    {1, 4, [] { return "No"; }, always,
     [] {
         setCurrentScreen(SCREEN_MENU);
         return false;
     }},
}};

void loadSelectedPlan();

const std::array<Button, 4> chooserButtons {{
    {0, 1, [] { return "<< Previous"; }, hasPrevious,
     [] {
         --appState.selectedRouteFile;
         return false;
     }},
    {1, 1, [] { return "    Next >>"; }, hasNext,
     [] {
         ++appState.selectedRouteFile;
         return false;
     }},
    {1, 4, [] { return "    LOAD"; }, always,
     [] {
         loadSelectedPlan();
         return false;
     }},
    {0, 4, [] { return "Back to menu"; }, always,
     [] {
         setCurrentScreen(SCREEN_MENU);
         clearStatusMessage();
         return false;
     }},
}};

// The first line of the chooser and of the EXIT question, on two lines
// where the screen is too narrow for it.
void drawHeading(const MenuLayout& l, const char* heading)
{
    const ColorSchema& c = config.colors;
    if (l.headingChars == 0) {
        FbPrintf(l.heading.x, l.heading.y, c.dirMarker, c.background, false, "%s", heading);
        return;
    }
    const std::vector<std::string> lines = FbWrapText(heading, l.headingChars, 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FbPrintf(l.heading.x, l.heading.y + static_cast<int>(i) * TEXT_LINE_PITCH, c.dirMarker, c.background, false,
                 "%s", lines[i].c_str());
    }
}

void drawMenu()
{
    const ColorSchema& c = config.colors;
    const MenuLayout l = shownLayout();
    clearScreen();
    FbPrintf(l.title.x, l.title.y, c.dirMarker, c.background, false, "Pelmarindove v.%s", PROGRAM_VERSION);
    FbPrintf(l.web.x, l.web.y, c.magneticDir, c.background, true, "%s", WEB_ADDRESS);
    drawButtons(menuButtons);
    drawStatusLine();
    FbFlush();
    statusLineSeen();
}

void drawChooser()
{
    const ColorSchema& c = config.colors;
    const MenuLayout l = shownLayout();
    clearScreen();
    drawHeading(l, "Select and load the desired GPX flight plan");
    FbPrintf(l.count.x, l.count.y, c.text, c.background, false, "%d GPX flight plans found.", routeFileCount());
    FbPrintf(l.selectedLabel.x, l.selectedLabel.y, c.text, c.background, false, "Selected GPX flight plan:");
    FbPrintf(l.selectedName.x, l.selectedName.y, c.warning, c.background, false,
             "%s                                         ", selectedName().c_str());
    drawButtons(chooserButtons);
    FbFlush();
}

void drawExitQuestion()
{
    clearScreen();
    drawHeading(shownLayout(), "Switch off?");
    drawButtons(exitQuestionButtons);
    FbFlush();
}

void drawNavigationScreen()
{
    clearScreen();
    NavRedrawScreen();
    FbFlush();
}

void loadSelectedPlan()
{
    const ColorSchema& c = config.colors;
    std::string path = std::string(platformBaseDir()) + "Routes/" + selectedName();
    appState.loadedWaypoints = NavLoadFlightPlan(path.c_str());
    // Whatever the outcome, the direct-to flown before is gone with the old route.
    appState.directTo.clear();
    appState.loadedPlan = appState.loadedWaypoints > 0 ? selectedName() : "";
    if (appState.loadedWaypoints > 0) {
        showStatusMessage(c.ok, true, "Loaded route: %s - %d WayPoints", selectedName().c_str(),
                          appState.loadedWaypoints);
        // A plan of another region, or one whose points lost their signs.
        if (double km = NavDepartureDistanceKm(); km > NAV_FAR_DEPARTURE_KM) {
            showStatusAlert(STATUS_WARNING, c.warning, true, "WARNING: the plan starts %.0f km from here.", km);
        }
    } else if (*NavLoadProblem() != '\0') {
        showStatusAlert(STATUS_ERROR, c.caution, true, "%s", NavLoadProblem());
    } else {
        showStatusAlert(STATUS_ERROR, c.caution, true, "ERROR: while opening: %s", path.c_str());
    }
    setCurrentScreen(SCREEN_MENU);
}

void touchNavigationScreen()
{
    setCurrentScreen(SCREEN_MENU);
    if (!appState.directTo.empty()) {
        showStatusMessage(config.colors.ok, false, "%s", appState.directTo.c_str());
    } else if (appState.loadedWaypoints > 0) {
        showStatusMessage(config.colors.ok, false, "Loaded route: %s - %d WayPoints", selectedName().c_str(),
                          appState.loadedWaypoints);
    } else {
        clearStatusMessage();
    }
}

} // namespace

void drawCurrentScreen()
{
    switch (getCurrentScreen()) {
    case SCREEN_MENU:
        drawMenu();
        break;
    case SCREEN_CHOOSER:
        drawChooser();
        break;
    case SCREEN_HSI:
        drawNavigationScreen();
        break;
    case SCREEN_EXIT_QUESTION:
        drawExitQuestion();
        break;
    case SCREEN_NEAREST:
        drawNearestScreen();
        break;
    case SCREEN_DIRECT_QUESTION:
        drawDirectQuestion();
        break;
    default:
        break;
    }
}

void redrawStatusLine() { paintStatusLine(true); }

MenuLayout menuLayout(int width, int height)
{
    if (width < CLASSIC_WIDTH || height < CLASSIC_HEIGHT) {
        return compactLayout(width);
    }
    return scaledLayout(std::min(static_cast<double>(height) / CLASSIC_HEIGHT,
                                 static_cast<double>(width) / CLASSIC_WIDTH));
}

TouchArea menuTouchArea(const MenuLayout& layout, int column, int row)
{
    TouchArea a;
    a.left = layout.columnX[static_cast<std::size_t>(std::clamp(column, 0, 1))];
    a.top = layout.rowY[static_cast<std::size_t>(std::clamp(row, 0, 4))];
    a.right = a.left + layout.columnWidth;
    a.bottom = a.top + layout.rowHeight - 1;
    return a;
}

bool handleTouch(const TouchEvent& touch)
{
    int x = touch.x;
    int y = touch.y;
    switch (getCurrentScreen()) {
    case SCREEN_MENU:
        return touchButtons(menuButtons, x, y);
    case SCREEN_CHOOSER:
        touchButtons(chooserButtons, x, y);
        return false;
    case SCREEN_HSI:
        // A touch on a warning acknowledges it and stays on the screen.
        if (!NavAcknowledgeAirspace()) {
            touchNavigationScreen();
        }
        return false;
    case SCREEN_EXIT_QUESTION:
        return touchButtons(exitQuestionButtons, x, y);
    case SCREEN_NEAREST:
        touchNearestScreen(x, y);
        return false;
    case SCREEN_DIRECT_QUESTION:
        touchDirectQuestion(x, y);
        return false;
    default:
        return true;
    }
}

void showExitMessage()
{
    showStatusMessage(config.colors.warning, false, "Exit: releasing all... Goodbye!");
    // On any screen, the navigation screen too: drawn under the fix-and-drawing
    // lock.
    std::lock_guard lock(gps.mutex);
    drawStatusLine(true);
    FbFlush();
}
