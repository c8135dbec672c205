// SPDX-License-Identifier: GPL-2.0-or-later
// The Nearest screen: the six places nearest to the last fix, airfields
// alone or every waypoint (the loaded plan's points among them), and the
// question that flies the aircraft straight to the one touched.
#pragma once

#include "app/screens.h"

#include <array>

// Where the Nearest screen stands on a screen of a size: a heading, six rows
// of two lines each, and three buttons along the bottom.
struct NearestLayout {
    TextPlace heading;
    int textX = 0;
    int lineChars = 0;  // characters on a row's line
    int listTop = 0;    // the first row's top
    int rowPitch = 0;   // rows stand this far apart; a row's touch area is as high
    int buttonY = 0;
    int buttonHeight = 0;
    int buttonWidth = 0;
    int labelInset = 0;
    std::array<int, 3> buttonX {}; // the filter, "Next", "Back to menu"
};
inline constexpr int NEAREST_ROWS = 6;
NearestLayout nearestLayout(int width, int height);

// The list starts again on its first page, airfields first.
void nearestOpen();
// The whole screen, drawn and presented; the caller holds the fix-and-drawing lock.
void drawNearestScreen();
// The heading and rows again from the last fix, for the GPS thread; the
// caller holds the fix-and-drawing lock and presents.
void drawNearestList();
void touchNearestScreen(int x, int y);

// "Go direct to NAME?" with "GO" and "Cancel".
void drawDirectQuestion();
void touchDirectQuestion(int x, int y);
