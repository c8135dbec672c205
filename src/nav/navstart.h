// Start of navigation and the choice of the waypoint to fly to.
#pragma once

// Main thread; takes the gps lock.
void NavStartNavigation();
// Called with the gps lock held.
void NavSelectWayPoint(double latitude, double longitude);
