// Full redraw of the navigation screen.
#pragma once

// Main thread; takes the gps lock. Presenting the back buffer is the caller's.
void NavRedrawScreen();
