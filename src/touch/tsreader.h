// SPDX-License-Identifier: GPL-2.0-or-later
// Touch screen reader: a thread on the touch device that hands each touch
// release over to the main thread.
#pragma once

#include <cstdint>

struct TouchEvent {
    std::uint16_t pressure; // 0 marks the release
    std::uint16_t x;
    std::uint16_t y;
    std::uint16_t pad;
};
static_assert(sizeof(TouchEvent) == 8);

inline constexpr std::int16_t TS_UNINITIALISED = -1;
inline constexpr std::int16_t TS_STOPPED = 0;
inline constexpr std::int16_t TS_RUNNING = 1;

// Opens the touch device; false (logged) when it cannot.
bool TSreaderInit();
// Starts the reading thread (initialising first when needed); returns the
// resulting state, TS_RUNNING on success.
std::int16_t TSreaderStart();
// Blocks until the next release of a touch begun during the wait (pressed,
// or released without a press, after the wait began; the main loop waits
// right after presenting a screen): 1 with the event filled, -1 when the
// reader is not running (or stopped while waiting), 0 when the wait was
// cancelled by TSreaderCancelWait without a touch. Main thread only.
int TSreaderWaitTouch(TouchEvent* event);
// Stops and joins a running reading thread, then releases the reader.
void TSreaderStop();
// Closes the device and returns the reader to TS_UNINITIALISED; returns -1.
int TSreaderRelease();

// Ends a wait in progress (or the next one) without an event; any thread.
void TSreaderCancelWait();
// For the simulator's scripts: whether the main thread is waiting now, and
// how many waits have begun since start (it wraps: compare counts with ==).
bool TSreaderIsWaiting();
std::uint32_t TSreaderWaitCount();
