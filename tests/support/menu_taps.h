// SPDX-License-Identifier: GPL-2.0-or-later
// Touches of the menus' buttons on screens of any size: scripts are written
// with the places of the 480x272 screen, and each tap on a button there
// becomes a tap in the middle of the same button on the screen the
// simulator shows.
#pragma once

#include "app/screens.h"

#include <string>

namespace testutil {

// The middle of the button in column, row of the menus' grid.
struct TapPoint {
    int x = 0;
    int y = 0;
};
TapPoint menuTap(int width, int height, int column, int row);
// The script with every "tap X Y" on a button of the 480x272 grid moved to
// that button on a width x height screen; other lines, and taps beside the
// buttons, stay as they are.
std::string tapsFor(int width, int height, const std::string& script);
// Where the menu's status line starts on a width x height screen.
TextPlace statusPlace(int width, int height);

} // namespace testutil
