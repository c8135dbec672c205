// SPDX-License-Identifier: GPL-2.0-or-later
// The three screens of the main loop: drawing, touch areas and actions.
#pragma once

#include "touch/tsreader.h"

#include <cstddef>
#include <string>
#include <vector>

// Application state of the main thread.
struct AppState {
    std::vector<std::string> routeFiles; // GPX flight plans found at start-up, in directory order
    std::size_t selectedRouteFile = 0;   // index into routeFiles; meaningful only when files exist
    int loadedWaypoints = 0;             // result of the last flight-plan load
};

extern AppState appState;

// Draws the current screen into the back buffer and presents it; the caller
// holds the fix-and-drawing lock.
void drawCurrentScreen();
// Acts on one touch release; returns true when EXIT was touched.
bool handleTouch(const TouchEvent& touch);
// The EXIT message on the status line, drawn and presented; takes the
// fix-and-drawing lock.
void showExitMessage();
// Draws the menu's status line again as the menu shows it, for the GPS
// thread while the menu is current; the caller holds the fix-and-drawing lock.
void redrawStatusLine();
