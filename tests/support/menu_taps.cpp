// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/menu_taps.h"

#include <cstdio>
#include <sstream>

namespace testutil {

// Moves the taps of a script from the 480x272 menu layout to another screen size. tapsFor looks up
// which button holds a tap, and menuTap gives the centre of the button in the same column and row
// of the wanted layout.
TapPoint menuTap(int width, int height, int column, int row)
{
    const TouchArea a = menuTouchArea(menuLayout(width, height), column, row);
    return {(a.left + a.right) / 2, (a.top + a.bottom) / 2};
}

std::string tapsFor(int width, int height, const std::string& script)
{
    const MenuLayout classic = menuLayout(480, 272);
    std::istringstream in(script);
    std::string out;
    std::string line;
    while (std::getline(in, line)) {
        int x = 0;
        int y = 0;
        char rest = 0;
        // The final %c detects trailing text: "tap 10 20" converts 2 values, while "tap 10 20 x"
        // converts 3 and is passed on unchanged.
        if (std::sscanf(line.c_str(), "tap %d %d %c", &x, &y, &rest) == 2) {
            for (int column = 0; column < 2; ++column) {
                for (int row = 0; row < 5; ++row) {
                    const TouchArea a = menuTouchArea(classic, column, row);
                    if (x >= a.left && x <= a.right && y >= a.top && y <= a.bottom) {
                        const TapPoint p = menuTap(width, height, column, row);
                        line = "tap " + std::to_string(p.x) + " " + std::to_string(p.y);
                    }
                }
            }
        }
        // getline removed the line end, so the last line gains one even if the script had none.
        out += line + "\n";
    }
    return out;
}

TextPlace statusPlace(int width, int height) { return menuLayout(width, height).status; }

} // namespace testutil
