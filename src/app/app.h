// SPDX-License-Identifier: GPL-2.0-or-later
// Application core: start-up, main loop, screens and shutdown.
#pragma once

#include "base/screen.h"       // ScreenId, getCurrentScreen
#include "platform/platform.h" // BASE_DIR

// Main thread only; not under the fix-and-drawing lock. While the main loop
// runs, the switch takes effect when the loop next draws, under the
// fix-and-drawing lock, so the GPS thread goes on drawing on the screen that is
// still shown until then. Before the loop (and in a program without one) it
// takes effect at once.
void setCurrentScreen(ScreenId id);

// The whole life of the program: start-up, main loop, shutdown. Returns the
// exit status (1 after a failed start-up, 0 after EXIT).
int pelmarindoveRun();

// Asks the main loop to run the EXIT shutdown, from any thread (not from a
// signal handler). The simulator uses it for SIGINT and SIGTERM.
void appRequestShutdown();

// Closes the log, stops the touch reader, closes the renderer.
void releaseAll();
