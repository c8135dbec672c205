// SPDX-License-Identifier: GPL-2.0-or-later
// The three screens of the main loop: drawing, touch areas and actions.
#pragma once

#include "touch/tsreader.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// Application state of the main thread.
struct AppState {
    std::vector<std::string> routeFiles; // GPX flight plans found at start-up, in directory order
    std::size_t selectedRouteFile = 0;   // index into routeFiles; meaningful only when files exist
    int loadedWaypoints = 0;             // result of the last flight-plan load
    std::string loadedPlan;              // the file of the plan loaded; empty when none is
    std::string directTo;                // what the status line said of the direct-to flown; empty when none is
};

extern AppState appState;

// Where the menus, the chooser and the EXIT question stand on a screen of a
// size: a grid of two columns and five rows of buttons, texts above it and
// the status line below it. At 480x272 this is the classic layout; larger
// screens scale it by their height (or width, when that is the narrower
// measure), and screens narrower than 480 or lower than 272 get a compact
// grid of taller buttons whose long labels take two lines.
struct TextPlace {
    int x = 0;
    int y = 0;
};
struct MenuLayout {
    std::array<int, 2> columnX {};
    int columnWidth = 0;
    std::array<int, 5> rowY {};
    int rowHeight = 0;
    int labelInset = 0;
    TextPlace title;     // the menu's program name and version
    TextPlace web;       // the menu's web address
    TextPlace heading;   // the chooser's and the EXIT question's first line
    int headingChars = 0; // the heading wraps at this width; 0: one line
    TextPlace count;     // the chooser's number of plans
    TextPlace selectedLabel;
    TextPlace selectedName;
    TextPlace status;
    int statusLines = 1;  // 1: one line, as long as the screen is wide
    int statusChars = 0;  // characters on a line when it wraps
    int statusLinePitch = 0;
};
MenuLayout menuLayout(int width, int height);
// A button's touch area: the box of its grid cell and the column right of
// it, edges included.
struct TouchArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
TouchArea menuTouchArea(const MenuLayout& layout, int column, int row);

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
