// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/screens.h"

#include "app/app.h"
#include "base/log.h"
#include "base/version.h"
#include "config/config.h"
#include "display/fb.h"
#include "display/text.h"
#include "gps/gps.h"
#include "nav/navigator.h"
#include "nav/navscreen.h"
#include "nav/navstart.h"
#include "nav/route.h"
#include "track/blackbox.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <string>

AppState appState;

namespace {

int routeFileCount() { return static_cast<int>(appState.routeFiles.size()); }

const std::string& selectedName() { return appState.routeFiles.at(appState.selectedRouteFile); }

bool hasPrevious() { return appState.selectedRouteFile > 0; }
bool hasNext() { return appState.selectedRouteFile + 1 < appState.routeFiles.size(); }

void clearScreen() { FbFillRows(0, screen.height, config.colors.background); }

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

// While the receiver is lost the line says since when, over any message but
// the last one. erase: the screen was not cleared under the line, so what it
// showed before is taken off first.
void paintStatusLine(bool erase)
{
    const Color bg = config.colors.background;
    if (erase && statusShown.cells > 0) {
        FbPrintf(10, 260, bg, bg, false, "%*s", statusShown.cells, "");
    }
    int painted = 0;
    if (gps.fixLost && !statusShown.standing) {
        painted = FbPrintf(10, 260, config.colors.caution, bg, false,
                           "GPS: no data since %02d:%02d:%02d UTC"
                           "                                                         ",
                           gps.fixHour, gps.fixMinute, wholeSecond(gps.fixSecond));
    } else if (statusShown.any) {
        painted = FbPrintf(10, 260, statusShown.color, bg, false,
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

// A button of a menu screen: where it stands (its box is also its touch
// area), its label, when it can be touched, and what a touch does (true
// when the program is to end).
struct Button {
    int x;
    int y;
    const char* (*label)();
    bool (*enabled)();
    bool (*action)();
};

bool always() { return true; }

bool inside(const Button& b, int x, int y)
{
    return x >= b.x && x <= b.x + BUTTON_WIDTH && y >= b.y && y <= b.y + BUTTON_BOTTOM;
}

template <std::size_t N> void drawButtons(const std::array<Button, N>& buttons)
{
    for (const Button& b : buttons) {
        FbButton(b.x, b.y, b.enabled(), b.label());
    }
}

// Acts on the button under (x, y), if there is one and it is enabled.
template <std::size_t N> bool touchButtons(const std::array<Button, N>& buttons, int x, int y)
{
    for (const Button& b : buttons) {
        if (inside(b, x, y)) {
            return b.enabled() && b.action();
        }
    }
    return false;
}

const std::array<Button, 8> menuButtons {{
    {20, 50, [] { return "Load flight plan"; }, [] { return routeFileCount() > 0; },
     [] {
         setCurrentScreen(SCREEN_CHOOSER);
         return false;
     }},
    {20, 90, [] { return "Start navigation"; }, [] { return NavGetStatus() == NAV_READY; },
     [] {
         NavStartNavigation();
         setCurrentScreen(SCREEN_HSI);
         return false;
     }},
    {20, 130, [] { return "Reverse flight plan"; }, [] { return appState.loadedWaypoints > 1; },
     [] {
         if (NavReverseRoute() == 1) {
             showStatusMessage(config.colors.ok, false, "Route reversed.");
         } else {
             showStatusMessage(config.colors.caution, true, "ERROR: Failed to reverse route.");
         }
         return false;
     }},
    {20, 170, [] { return "Unload flight plan"; }, [] { return appState.loadedWaypoints > 0; },
     [] {
         NavFreeRoute();
         appState.loadedWaypoints = 0;
         showStatusMessage(config.colors.ok, false, "Route unloaded.");
         appState.selectedRouteFile = 0;
         return false;
     }},
    {220, 50, [] { return "Show HSI"; }, always,
     [] {
         setCurrentScreen(SCREEN_HSI);
         return false;
     }},
    {220, 90, [] { return BlackBoxIsActive() ? "Stop Track Recorder" : "Start Track Recorder"; }, always,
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
    {220, 130, [] { return BlackBoxIsPaused() ? "Resume Track Recorder" : "Pause Track Recorder"; },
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
    {220, 210, [] { return "EXIT"; }, always,
     [] {
         setCurrentScreen(SCREEN_EXIT_QUESTION);
         return false;
     }},
}};

// Switching off asks first. "No" stands where EXIT stood, so that touches
// repeated there never switch off; "Yes" is on the other side.
const std::array<Button, 2> exitQuestionButtons {{
    {20, 210, [] { return "Yes"; }, always,
     [] {
         showExitMessage();
         return true;
     }},
    {220, 210, [] { return "No"; }, always,
     [] {
         setCurrentScreen(SCREEN_MENU);
         return false;
     }},
}};

void loadSelectedPlan();

const std::array<Button, 4> chooserButtons {{
    {20, 90, [] { return "<< Previous"; }, hasPrevious,
     [] {
         --appState.selectedRouteFile;
         return false;
     }},
    {220, 90, [] { return "    Next >>"; }, hasNext,
     [] {
         ++appState.selectedRouteFile;
         return false;
     }},
    {220, 210, [] { return "    LOAD"; }, always,
     [] {
         loadSelectedPlan();
         return false;
     }},
    {20, 210, [] { return "Back to menu"; }, always,
     [] {
         setCurrentScreen(SCREEN_MENU);
         clearStatusMessage();
         return false;
     }},
}};

void drawMenu()
{
    const ColorSchema& c = config.colors;
    clearScreen();
    FbPrintf(10, 10, c.dirMarker, c.background, false, "Pelmarindove v.%s", PROGRAM_VERSION);
    FbPrintf(200, 10, c.magneticDir, c.background, true, "%s", WEB_ADDRESS);
    drawButtons(menuButtons);
    drawStatusLine();
    FbFlush();
    statusLineSeen();
}

void drawChooser()
{
    const ColorSchema& c = config.colors;
    clearScreen();
    FbPrintf(20, 20, c.dirMarker, c.background, false, "Select and load the desired GPX flight plan");
    FbPrintf(20, 35, c.text, c.background, false, "%d GPX flight plans found.", routeFileCount());
    FbPrintf(20, 60, c.text, c.background, false, "Selected GPX flight plan:");
    FbPrintf(20, 70, c.warning, c.background, false, "%s                                         ",
             selectedName().c_str());
    drawButtons(chooserButtons);
    FbFlush();
}

void drawExitQuestion()
{
    const ColorSchema& c = config.colors;
    clearScreen();
    FbPrintf(20, 20, c.dirMarker, c.background, false, "Switch off?");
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
    if (appState.loadedWaypoints > 0) {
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
    default:
        break;
    }
}

void redrawStatusLine() { paintStatusLine(true); }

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
        touchNavigationScreen();
        return false;
    case SCREEN_EXIT_QUESTION:
        return touchButtons(exitQuestionButtons, x, y);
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
