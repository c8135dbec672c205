// SPDX-License-Identifier: GPL-2.0-or-later
// The track recorder: decides which fixes become track points and hands them
// to its track writers (the GPX track and the IGC flight log in Tracks/).
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::int32_t BB_OFF = 0;
inline constexpr std::int32_t BB_STARTED = 1;
inline constexpr std::int32_t BB_READY = 2;
inline constexpr std::int32_t BB_POINT_OPEN = 3;
inline constexpr std::int32_t BB_PAUSED = 4;

// Main thread. Stop is safe in every state and finishes the open files;
// a resume before the first fix waits for that fix to create them.
void BlackBoxStart();
void BlackBoxPause();
void BlackBoxResume();
void BlackBoxStop();
bool BlackBoxIsActive();
bool BlackBoxIsPaused();

// What went wrong with the recording since the last call, once: the log's
// line without its line feed (it is in the log already), for the status
// line. False when there is nothing to say. A card that refuses a write
// ends the recording, with the files complete up to the last point written
// whole; BlackBoxIsActive is then false.
bool BlackBoxTakeAlert(std::string& text);
// Whether an alert waits to be taken; any thread, without the recorder's lock.
bool BlackBoxHasAlert();

// The navigator has seen the take-off: starts a recording when config.xml
// asks for it and none is running. Any thread; takes the recorder lock.
void BlackBoxTakeOff();

// GPS thread, once per batch, in this order, with the fix-and-drawing lock held
// up to the close (the recorder's own lock is always taken after it). Positions
// are radians, longitude positive west; a fix off the globe or with a time that
// is not a number is ignored. The date is the receiver's (day, month, full
// year); a fix without a real one takes the date of the unit's clock when that
// is set, and waits otherwise. The recorder compares the fixes' dates itself:
// dateChanged is not needed. The element writers return true when they wrote.
void BlackBoxAddPoint(double latitude, double longitude, float time, int hour, int minute, float second, int day,
                      int month, int year, bool dateChanged);
bool BlackBoxAddElevation(double meters);
bool BlackBoxAddSpeed(double metersPerSecond);
bool BlackBoxAddCourse(double degrees);
// The fix mode (0 unknown, 1 none, 2 2D, 3 3D) and satellites in use.
bool BlackBoxAddFixQuality(int fixMode, int satsUsed);
bool BlackBoxClosePoint();
