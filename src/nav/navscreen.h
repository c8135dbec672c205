// Full redraw of the navigation screen.
#pragma once

// Main thread; the caller holds the gps lock, under which the GPS thread draws
// on the same screen. Presenting the back buffer is the caller's, under the
// same lock.
void NavRedrawScreen();
