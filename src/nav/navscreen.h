// Full redraw of the navigation screen.
#pragma once

// Main thread; the caller holds the gps lock, under which the GPS thread draws
// on the same screen. Presenting the back buffer is the caller's, under the
// same lock.
void NavRedrawScreen();

// The leg's and the route's fields (distances to go, along-track distance,
// speeds, times) from the navigator record, as its status shows them: the
// full redraw draws them so, and the per-fix update whenever the status or
// the waypoint flown to changes, so that both leave the same picture. On the
// navigation screen, with the gps lock held.
void NavShowLegAndRoute();
