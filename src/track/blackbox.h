// The track recorder: decides which fixes become track points and hands them
// to its track writers (the GPX track file in Tracks/).
#pragma once

#include <cstdint>

inline constexpr std::int32_t BB_OFF = 0;
inline constexpr std::int32_t BB_STARTED = 1;
inline constexpr std::int32_t BB_READY = 2;
inline constexpr std::int32_t BB_POINT_OPEN = 3;
inline constexpr std::int32_t BB_PAUSED = 4;

// Main thread. Stop is safe in every state and finishes an open file;
// a resume before the first fix waits for that fix to create the file.
void BlackBoxStart();
void BlackBoxPause();
void BlackBoxResume();
void BlackBoxStop();
bool BlackBoxIsActive();
bool BlackBoxIsPaused();

// GPS thread, once per batch, in this order, with the gps lock held up to the
// close (the recorder's own lock is always taken after it). Positions are
// radians, longitude positive west; a fix off the globe or with a time that is
// not a number is ignored. The element writers return true when they wrote.
void BlackBoxAddPoint(double latitude, double longitude, float time, int hour, int minute, float second, int day,
                      int month, int year, bool dateChanged);
bool BlackBoxAddElevation(double meters);
bool BlackBoxAddSpeed(double metersPerSecond);
bool BlackBoxAddCourse(double degrees);
// The fix mode (0 unknown, 1 none, 2 2D, 3 3D) and satellites in use.
bool BlackBoxAddFixQuality(int fixMode, int satsUsed);
bool BlackBoxClosePoint();
