// SPDX-License-Identifier: GPL-2.0-or-later
// Start of navigation and the choice of the waypoint to fly to.
#pragma once

// Main thread; takes the fix-and-drawing lock.
void NavStartNavigation();
// Called with the fix-and-drawing lock held.
void NavSelectWayPoint(double latitude, double longitude);
// The selection for a navigation that starts at startTime (seconds of the
// day). A waypoint left behind on a start in flight is dated back from the
// start at cruise speed, so the leg estimates are sound from the first fix;
// when a leg is joined the departure's passTime becomes the start time (an
// aircraft sent to the departure first gets it on arrival there; a take-off
// seen along the first leg dates it back at the ground speed afterwards).
// Called with the fix-and-drawing lock held.
void NavSelectWayPointFrom(double latitude, double longitude, double startTime);

// How far from the departure a take-off still counts as leaving it, km.
inline constexpr double NAV_TAKE_OFF_DEPARTURE_KM = 5.0;
// That reach as a central angle: the larger of NAV_TAKE_OFF_DEPARTURE_KM and
// the departure tolerance.
double NavTakeOffReach();
// The same for a take-off seen by the per-fix update: the aircraft is leaving
// its departure, so while that lies within NAV_TAKE_OFF_DEPARTURE_KM (or the
// departure tolerance, whichever is larger) the first leg is flown, however
// near a later point of the route is (a circuit's destination at the field,
// a loop that passes close to it). Farther away, as NavSelectWayPointFrom.
void NavSelectWayPointAtTakeOff(double latitude, double longitude, double startTime);
