// SPDX-License-Identifier: GPL-2.0-or-later
// Which lock guards the drawing: every drawing into the back buffer and
// every flush runs with it held, on whichever thread draws. The renderer
// sits below the record that holds the lock, so the start-up names it here;
// debug builds (without NDEBUG) stop the program when a checked operation
// runs without it, or before any lock has been named.
#pragma once

#include "base/owned_mutex.h"

// The lock the drawing operations check; nullptr for none (every check then fails).
void setDrawingLock(const OwnedMutex* lock);

// Stops the program, naming the operation, unless the calling thread holds
// the drawing lock.
void failUnlessDrawingLockHeld(const char* operation);

// At the top of each checked operation; nothing at all without the checks.
inline void checkDrawingLock([[maybe_unused]] const char* operation)
{
#ifndef NDEBUG
    failUnlessDrawingLockHeld(operation);
#endif
}
