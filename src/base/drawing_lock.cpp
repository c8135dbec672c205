// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/drawing_lock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Keeps a pointer to the one mutex that guards drawing, and aborts the program with a line on
// stderr when a checked operation runs before that pointer is set or without the mutex held.
std::atomic<const OwnedMutex*> drawingLock {nullptr};

} // namespace

void setDrawingLock(const OwnedMutex* lock) { drawingLock.store(lock); }

void failUnlessDrawingLockHeld(const char* operation)
{
    const OwnedMutex* lock = drawingLock.load(std::memory_order_relaxed);
    if (lock == nullptr) {
        std::fprintf(stderr, "%s: no drawing lock has been named\n", operation);
        std::abort();
    }
    if (!lock->heldByThisThread()) {
        std::fprintf(stderr, "%s: called without the drawing lock held\n", operation);
        std::abort();
    }
}
