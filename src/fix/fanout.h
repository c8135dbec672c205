// SPDX-License-Identifier: GPL-2.0-or-later
// Where each change of the gps record goes: the recorder, the navigator and
// the navigation screen, in that order, then the flush that shows the batch.
// The only place that knows who takes fixes; the parser and the record below
// it only say what changed.
#pragma once

#include "gps/gps.h"

// Hands one report of the record's changes on. It is the record's changes
// handler in every program that links the core (set before main runs).
void handOnGpsChanges(const GpsChanges& changes);

// Draws the main menu's status line again as the menu shows it, for a
// receiver lost or back while the menu is current: set by the screens above,
// called with the gps lock held; nullptr for none.
using StatusLineDrawer = void (*)();
void setStatusLineDrawer(StatusLineDrawer drawer);
