// Start of navigation and the choice of the waypoint to fly to.
#pragma once

// Main thread; takes the gps lock.
void NavStartNavigation();
// Called with the gps lock held.
void NavSelectWayPoint(double latitude, double longitude);
// The selection for a navigation that starts at startTime (seconds of the
// day). A waypoint left behind on a start in flight is dated back from the
// start at cruise speed, so the leg estimates are sound from the first fix;
// when a leg is joined the departure's passTime becomes the start time (an
// aircraft sent to the departure first gets it on arrival there; a take-off
// seen along the first leg dates it back at the ground speed afterwards).
// Called with the gps lock held.
void NavSelectWayPointFrom(double latitude, double longitude, double startTime);
