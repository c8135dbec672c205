// SPDX-License-Identifier: GPL-2.0-or-later
// A course from where the aircraft is: straight to a place, or on along the
// loaded plan from one of its points.
#pragma once

// What NavDirectTo and NavContinueFrom return.
inline constexpr int NAV_DIRECT_OK = 1;
inline constexpr int NAV_DIRECT_NO_FIX = 0;       // no valid position to start from
inline constexpr int NAV_DIRECT_NO_POINT = -1;    // the plan has no such point, or no plan is ready
inline constexpr int NAV_DIRECT_NOT_PLANNED = -2; // the one leg could not be planned

// Replaces whatever plan is loaded by one leg from the aircraft's position
// and altitude to the place (radians, longitude west positive) at its
// elevation (metres; NaN when unknown: the leg then keeps the aircraft's
// altitude) and starts navigating it at once. No route log is written.
// Main thread; takes the fix-and-drawing lock.
int NavDirectTo(const char* name, double latitude, double longitude, double elevationM);
// Flies the loaded plan on from its point seq (0 = departure): navigation
// starts, or goes on, with that point as the one flown to. Main thread;
// takes the fix-and-drawing lock.
int NavContinueFrom(int seq);
