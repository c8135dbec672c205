// SPDX-License-Identifier: GPL-2.0-or-later
// The airspace warning in the two empty rows of the field column between
// the altitude and the route's rows. They never flush.
#pragma once

#include "config/config.h" // Color

inline constexpr int AIRSPACE_ROWS = 2;
// How many characters each row holds at this screen size: the column's
// cells, in the narrow face where the field column uses it (320 x 240).
int AirspaceRowChars();
// Row index (0 or 1) shows text in fg, cut to the row's characters and
// padded with blanks to the screen's right edge.
void ShowAirspaceRow(int index, Color fg, const char* text);
// Both rows blank, as a cleared screen shows them.
void ShowNoAirspaceRows();
