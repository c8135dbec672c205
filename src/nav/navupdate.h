// SPDX-License-Identifier: GPL-2.0-or-later
// The navigator's per-fix state machine. Callers hold the fix-and-drawing lock.
#pragma once

void NavUpdatePosition(double latitude, double longitude, double altitude, double groundSpeed, float time);
void NavUpdateEstimates(double alongTrack, float time, double distToGo);

// A waypoint is passed when the aircraft is beyond it (its along-track
// distance reaches the leg's length, or the waypoint bears beyond its turn
// bisector) and near it: within the longer of the two legs that meet there,
// and never less than this. The destination likewise, within its leg or this.
inline constexpr double NAV_PASS_NEAR_M = 500.0;
// A point at the end of a leg shorter than this (a duplicated point, a few
// metres of an autorouted plan) is passed once the aircraft is within this
// of it: so short a leg has no direction to be beyond it by.
inline constexpr double NAV_OVERHEAD_M = 50.0;
// Forgets the fix before: navigation begins afresh. Called with the
// fix-and-drawing lock held by the waypoint selection.
void NavForgetLastFix();
