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

#include <mutex>
#include <string>

AppState appState;

namespace {

// Touch areas: two columns and five rows, edges included.
bool inLeftColumn(int x) { return x >= 20 && x <= 200; }
bool inRightColumn(int x) { return x >= 220 && x <= 400; }
bool inRow(int y, int row)
{
    int top = 50 + 40 * (row - 1);
    return y >= top && y <= top + 30;
}

int routeFileCount() { return static_cast<int>(appState.routeFiles.size()); }

const std::string& selectedName() { return appState.routeFiles.at(appState.selectedRouteFile); }

bool hasPrevious() { return appState.selectedRouteFile > 0; }
bool hasNext() { return appState.selectedRouteFile + 1 < appState.routeFiles.size(); }

void clearScreen() { FbFillRows(0, screen.height, config.colors.background); }

void drawStatusLine()
{
    if (statusLine.text != nullptr) {
        FbPrintf(10, 260, statusLine.color, config.colors.background, false,
                 "%s                                                         ", statusLine.text);
    }
}

void drawMenu()
{
    const ColorSchema& c = config.colors;
    clearScreen();
    FbPrintf(10, 10, c.dirMarker, c.background, false, "Pelmarindove v.%s", PROGRAM_VERSION);
    FbPrintf(200, 10, c.magneticDir, c.background, true, "%s", WEB_ADDRESS);
    FbButton(20, 50, routeFileCount() > 0, "Load flight plan");
    FbButton(20, 90, NavGetStatus() == NAV_READY, "Start navigation");
    FbButton(20, 130, appState.loadedWaypoints > 1, "Reverse flight plan");
    FbButton(20, 170, appState.loadedWaypoints > 0, "Unload flight plan");
    FbButton(220, 50, true, "Show HSI");
    FbButton(220, 90, true, BlackBoxIsActive() ? "Stop Track Recorder" : "Start Track Recorder");
    FbButton(220, 130, BlackBoxIsActive(), BlackBoxIsPaused() ? "Resume Track Recorder" : "Pause Track Recorder");
    FbButton(220, 210, true, "EXIT");
    drawStatusLine();
    FbFlush();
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
    FbButton(20, 90, hasPrevious(), "<< Previous");
    FbButton(220, 90, hasNext(), "    Next >>");
    FbButton(220, 210, true, "    LOAD");
    FbButton(20, 210, true, "Back to menu");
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
    } else {
        showStatusMessage(c.caution, true, "ERROR: while opening: %s", path.c_str());
    }
    setCurrentScreen(SCREEN_MENU);
}

bool touchMenu(int x, int y)
{
    const ColorSchema& c = config.colors;
    if (inLeftColumn(x)) {
        if (inRow(y, 1)) {
            if (routeFileCount() > 0) {
                setCurrentScreen(SCREEN_CHOOSER);
            }
        } else if (inRow(y, 2)) {
            if (NavGetStatus() == NAV_READY) {
                NavStartNavigation();
                setCurrentScreen(SCREEN_HSI);
            }
        } else if (inRow(y, 3)) {
            if (appState.loadedWaypoints > 1) {
                if (NavReverseRoute() == 1) {
                    showStatusMessage(c.ok, false, "Route reversed.");
                } else {
                    showStatusMessage(c.caution, true, "ERROR: Failed to reverse route.");
                }
            }
        } else if (inRow(y, 4)) {
            if (appState.loadedWaypoints > 0) {
                NavFreeRoute();
                appState.loadedWaypoints = 0;
                showStatusMessage(c.ok, false, "Route unloaded.");
                appState.selectedRouteFile = 0;
            }
        }
    } else if (inRightColumn(x)) {
        if (inRow(y, 1)) {
            setCurrentScreen(SCREEN_HSI);
        } else if (inRow(y, 2)) {
            if (BlackBoxIsActive()) {
                BlackBoxStop();
                showStatusMessage(c.ok, true, "Track recorder stopped.");
            } else {
                BlackBoxStart();
                showStatusMessage(c.ok, true, "Track recorder started.");
            }
        } else if (inRow(y, 3)) {
            if (BlackBoxIsActive()) {
                if (BlackBoxIsPaused()) {
                    BlackBoxResume();
                    showStatusMessage(c.ok, false, "Track recorder resumed.");
                } else {
                    BlackBoxPause();
                    showStatusMessage(c.ok, false, "Track recorder paused.");
                }
            }
        } else if (inRow(y, 5)) {
            showExitMessage();
            return true;
        }
    }
    return false;
}

void touchChooser(int x, int y)
{
    if (inRow(y, 2)) {
        if (inLeftColumn(x) && hasPrevious()) {
            --appState.selectedRouteFile;
        } else if (inRightColumn(x) && hasNext()) {
            ++appState.selectedRouteFile;
        }
    } else if (inRow(y, 5)) {
        if (inLeftColumn(x)) {
            setCurrentScreen(SCREEN_MENU);
            clearStatusMessage();
        } else if (inRightColumn(x)) {
            loadSelectedPlan();
        }
    }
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
    default:
        break;
    }
}

bool handleTouch(const TouchEvent& touch)
{
    int x = touch.x;
    int y = touch.y;
    switch (getCurrentScreen()) {
    case SCREEN_MENU:
        return touchMenu(x, y);
    case SCREEN_CHOOSER:
        touchChooser(x, y);
        return false;
    case SCREEN_HSI:
        touchNavigationScreen();
        return false;
    default:
        return true;
    }
}

void showExitMessage()
{
    showStatusMessage(config.colors.warning, false, "Exit: releasing all... Goodbye!");
    // On any screen, the navigation screen too: drawn under the gps lock.
    std::lock_guard lock(gps.mutex);
    drawStatusLine();
    FbFlush();
}
