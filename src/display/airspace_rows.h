// SPDX-License-Identifier: GPL-2.0-or-later
// The airspace warning in the empty rows of the field column, between the
// altitude and the route's rows. They never flush.
#pragma once

#include "config/config.h" // Color

// How many rows the warning has at this screen size, and how many
// characters each of them holds: two wide rows, or three short ones where
// the column is narrow (320 x 240).
int AirspaceRowCount();
int AirspaceRowChars();
// Row index (0 to AirspaceRowCount() - 1) shows text in fg, cut to the row's
// characters and padded with blanks to the screen's right edge.
void ShowAirspaceRow(int index, Color fg, const char* text);
// Every row blank, as a cleared screen shows them.
void ShowNoAirspaceRows();
