// SPDX-License-Identifier: GPL-2.0-or-later
// Where each change of the gps record goes: the recorder, the navigator and
// the navigation screen, in that order, then the flush that shows the batch.
// The only place that knows who takes fixes; the parser and the record below
// it only say what changed.
#pragma once

#include "gps/gps.h"

// Hands one report of the record's changes on: the record's changes handler
// once installed.
void handOnGpsChanges(const GpsChanges& changes);

// Makes handOnGpsChanges the record's changes handler, and names the
// record's fix-and-drawing lock as the lock the renderer and the instrument
// check their callers against (base/drawing_lock.h): the fan-out draws and
// flushes under it, as the main thread does. Called once before the first
// fix by the program's start-up and by the tests and benchmarks; until then
// fixes go nowhere.
void installFixFanOut();

// Draws the main menu's status line again as the menu shows it, for a
// receiver lost or back while the menu is current: set by the screens above,
// called with the fix-and-drawing lock held; nullptr for none.
using StatusLineDrawer = void (*)();
void setStatusLineDrawer(StatusLineDrawer drawer);

// Draws the Nearest screen's list again for the fix just taken while that
// screen is current: set by the screens above, called with the
// fix-and-drawing lock held (the fan-out flushes after it); nullptr for none.
using NearestListDrawer = void (*)();
void setNearestListDrawer(NearestListDrawer drawer);
