// SPDX-License-Identifier: GPL-2.0-or-later
// The airspace warnings of the flight: the check of each fix against the
// airspaces loaded, and the warning it leaves on the navigation screen.
#pragma once

// With a fix of the gps record (position or altitude new): checks it when
// airspaces are loaded or a ceiling is set, and shows the result on the
// navigation screen. GPS thread, under the fix-and-drawing lock.
void NavCheckAirspace();
// The warning rows as the last check left them, for the full redraw of the
// navigation screen. Under the fix-and-drawing lock.
void NavShowAirspace();
// A touch on the navigation screen: when a warning shows, the pilot has
// seen it; every warning shown is acknowledged and the rows clear. Returns
// whether there was one. Main thread; takes the fix-and-drawing lock.
bool NavAcknowledgeAirspace();
