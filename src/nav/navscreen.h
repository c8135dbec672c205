// SPDX-License-Identifier: GPL-2.0-or-later
// Full redraw of the navigation screen.
#pragma once

// Main thread; the caller holds the fix-and-drawing lock, under which the
// GPS thread draws on the same screen. Presenting the back buffer is the
// caller's, under the same lock.
void NavRedrawScreen();

// The leg's and the route's fields (distances to go, along-track distance,
// speeds, times) from the navigator record, as its status shows them: the
// full redraw draws them so, and the per-fix update whenever the status or
// the waypoint flown to changes, so that both leave the same picture. On the
// navigation screen, with the fix-and-drawing lock held.
void NavShowLegAndRoute();

// Parts of the same picture for the GPS thread, under the fix-and-drawing lock,
// while the navigation screen is current; they draw what the full redraw draws
// from the same state. The satellite and fix rows; a lost receiver's say so.
void NavShowFixQuality();
// The instrument's course part from the navigator; a lost receiver's shows
// no leg, as the states without one show it.
void NavShowCourse();
