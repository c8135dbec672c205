// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/app.h"

#include "app/nearest.h"
#include "app/screens.h"
#include "base/log.h"
#include "base/version.h"
#include "config/config.h"
#include "config/config_reader.h"
#include "display/fb.h"
#include "fix/fanout.h"
#include "gps/gps.h"
#include "gps/receiver.h"
#include "nav/airspace.h"
#include "nav/navigator.h"
#include "nav/waypoints.h"
#include "touch/tsreader.h"
#include "track/blackbox.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <string>

namespace {

struct AppCore {
    // Main thread only: while the main loop runs, a switch asked for by a
    // touch waits here until the loop draws the new screen.
    ScreenId nextScreen = SCREEN_NONE;
    bool mainLoopRunning = false;
    std::atomic<bool> shutdownRequested {false};
    std::mutex shutdownMutex;
    std::condition_variable shutdownCond;
};

// Never destroyed: a shutdown asked for from another thread may still be
// notifying its condition variable while exit runs.
AppCore& core = *new AppCore;

// Reads the first line of a device identity file into a 29-byte buffer.
// Returns a heap copy, or nullptr when the file cannot be read.
char* readIdentityLine(const char* devicePath, bool stripLineFeed)
{
    std::FILE* file = std::fopen(platformPath(devicePath).c_str(), "r");
    if (file == nullptr) {
        return nullptr;
    }
    char buffer[29] = {};
    char* line = std::fgets(buffer, sizeof buffer, file);
    std::fclose(file);
    if (line == nullptr) {
        return nullptr;
    }
    std::size_t length = std::strlen(buffer);
    if (stripLineFeed && length > 0 && buffer[length - 1] == '\n') {
        buffer[length - 1] = '\0';
    }
    return strdup(buffer);
}

void readDeviceIdentity()
{
    config.tomtomModel = readIdentityLine(MODEL_NAME_PATH, true);
    if (config.tomtomModel != nullptr) {
        logWrite("TomTom model name: %s\n", config.tomtomModel);
    } else {
        logWrite("ERROR: unable to read TomTom device model name.\n");
        config.tomtomModel = strdup("UNKNOWN");
    }
    config.tomtomSerialId = readIdentityLine(SERIAL_ID_PATH, false);
    if (config.tomtomSerialId != nullptr) {
        logWrite("TomTom device serial number ID: %s\n", config.tomtomSerialId);
    } else {
        logWrite("ERROR: unable to read TomTom device serial number ID.\n");
        config.tomtomSerialId = strdup("UNKNOWN");
    }
}

// A flight plan is any entry whose name has at least 4 characters and ends in
// the letters g, p, x in either case.
bool isFlightPlanName(const char* name)
{
    std::size_t length = std::strlen(name);
    if (length < 4) {
        return false;
    }
    const char* end = name + length - 3;
    return (end[0] == 'g' || end[0] == 'G') && (end[1] == 'p' || end[1] == 'P') && (end[2] == 'x' || end[2] == 'X');
}

void scanRoutes()
{
    const ColorSchema& c = config.colors;
    std::string path = std::string(platformBaseDir()) + "Routes";
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        showStatusAlert(STATUS_ERROR, c.caution, true, "ERROR: could not open the Routes directory.");
        return;
    }
    // readdir ends the directory and fails alike, with a null entry; only
    // errno tells them apart. A failed read is said as such, never taken
    // for a directory without plans; what was read before it is kept.
    int readError = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            readError = errno;
            break;
        }
        if (isFlightPlanName(entry->d_name)) {
            appState.routeFiles.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    if (readError != 0) {
        showStatusAlert(STATUS_ERROR, c.caution, true, "ERROR: could not read the Routes directory: %s",
                        std::strerror(readError));
        if (!appState.routeFiles.empty()) {
            appState.selectedRouteFile = 0;
        }
    } else if (appState.routeFiles.empty()) {
        showStatusAlert(STATUS_WARNING, c.warning, true, "WARNING: No GPX flight plan files found.");
    } else {
        showStatusMessage(c.ok, true, "Found %d GPX flight plan files.", static_cast<int>(appState.routeFiles.size()));
        appState.selectedRouteFile = 0;
    }
}

// Blocks until a shutdown is asked for; used when the touch reader has ended
// by itself, so the GPS side keeps navigating while the main thread sleeps.
void waitForShutdownRequest()
{
    std::unique_lock lock(core.shutdownMutex);
    core.shutdownCond.wait(lock, [] { return core.shutdownRequested.load(); });
}

// The GPS thread draws its fields and flushes under the fix-and-drawing
// lock. Here, under the same lock, the screen asked for takes over and is
// drawn and flushed whole: the GPS thread never draws on a screen that is
// not yet there, nor between the clearing and the flush of another.
void presentCurrentScreen()
{
    std::lock_guard lock(gps.mutex);
    showScreen(core.nextScreen);
    drawCurrentScreen();
}

// What made the recorder stop on its own; it is in the log already.
void showRecorderAlert()
{
    std::string alert;
    if (BlackBoxTakeAlert(alert)) {
        showStatusAlert(STATUS_ERROR, config.colors.caution, false, "%s", alert.c_str());
    }
}

void mainLoop()
{
    core.mainLoopRunning = true;
    bool touchReaderEnded = false;
    for (;;) {
        showRecorderAlert();
        presentCurrentScreen();
        ScreenId shown = getCurrentScreen();
        if (shown < SCREEN_MENU || shown > SCREEN_LAST) {
            return;
        }
        TouchEvent touch {};
        int result = core.shutdownRequested ? 0 : TSreaderWaitTouch(&touch);
        if (result < 0 && !core.shutdownRequested) {
            if (!touchReaderEnded) {
                logWrite("TSreader: ERROR the touch screen reader has stopped; no more touches.\n");
                touchReaderEnded = true;
            }
            waitForShutdownRequest();
        }
        if (core.shutdownRequested) {
            showExitMessage();
            return;
        }
        if (result == 1 && handleTouch(touch)) {
            return;
        }
    }
}

void shutdown()
{
    core.mainLoopRunning = false;
    stopGPSreceiver();
    std::free(config.gpsDevName);
    config.gpsDevName = nullptr;
    NavRelease();
    BlackBoxStop();
    std::free(config.tomtomModel);
    config.tomtomModel = nullptr;
    std::free(config.tomtomSerialId);
    config.tomtomSerialId = nullptr;
    clearStatusMessage();
    appState.routeFiles.clear();
    releaseAll();
}

} // namespace

void setCurrentScreen(ScreenId id)
{
    core.nextScreen = id;
    if (!core.mainLoopRunning) {
        std::lock_guard lock(gps.mutex);
        showScreen(id);
    }
}

void appRequestShutdown()
{
    {
        std::lock_guard lock(core.shutdownMutex);
        core.shutdownRequested = true;
    }
    core.shutdownCond.notify_all();
    TSreaderCancelWait();
}

void releaseAll()
{
    logClose();
    TSreaderStop();
    FbClose();
}

int pelmarindoveRun()
{
    // The fixes go through the fan-out, and the drawing is checked against
    // the lock it runs under.
    installFixFanOut();
    if (!logOpen()) {
        std::puts("ERROR: Unable to create the logFile file!");
        std::fflush(stdout);
        releaseAll();
        return 1;
    }
    if (FbInit() == 0) {
        logWrite("ERROR: Unable to start the Frame Buffer renderer!\n");
        releaseAll();
        return 1;
    }
    if (TSreaderStart() != TS_RUNNING) {
        logWrite("ERROR: Unable to start the Touch Screen manager!\n");
        releaseAll();
        return 1;
    }
    setCurrentScreen(SCREEN_MENU);
    {
        std::lock_guard lock(gps.mutex);
        FbFlush();
    }
    logWrite("Started Pelmarindove v. %s - Compiled: %s %s - %s\n", PROGRAM_VERSION, BUILD_DATE, BUILD_TIME, WEB_HOST);
    readDeviceIdentity();
    logWrite("Screen resolution: %dx%d pixel\n", screen.width, screen.height);
    loadConfig();
    scanRoutes();
    WaypointsLoad();
    AirspaceLoadCard();
    // A receiver lost or back while the menu shows is said on its status line.
    setStatusLineDrawer(redrawStatusLine);
    // The Nearest list follows each fix while it shows.
    setNearestListDrawer(drawNearestList);
    // A device that cannot be opened has already said so; this does not hide it.
    if (startGPSreceiver() == 0) {
        showStatusAlert(STATUS_ERROR, config.colors.caution, true, "ERROR: GPSreceiver failed to start.");
    }
    appState.loadedWaypoints = 0;
    mainLoop();
    shutdown();
    return 0;
}
