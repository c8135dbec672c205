// SPDX-License-Identifier: GPL-2.0-or-later
// The shared picture of the current fix, its lock, setters and the batch step.
#pragma once

#include "base/owned_mutex.h"

#include <array>
#include <cstdint>

inline constexpr int GPS_MAX_SATELLITES = 24;

// What the record holds before the receiver has said it.
inline constexpr float GPS_NO_TIME = -1.0f;        // time (seconds of the day)
inline constexpr int GPS_NO_DATE = -65;            // day
inline constexpr float GPS_NO_SECOND = -65.0f;     // second of the UTC clock
inline constexpr float GPS_NO_MINUTES = -70.0f;    // latMinutes, lonMinutes: no position
inline constexpr double GPS_NO_VALUE = -100.0;     // speeds and altitudes
inline constexpr double GPS_NO_LATITUDE = 100.0;   // latitude in radians: no position

// A receiver that has given a valid fix and then none for this long is lost:
// what it showed last is no longer where the aircraft is.
inline constexpr std::int64_t GPS_LOST_AFTER_MS = 5000;

struct SatelliteInfo {
    int prn = 0;
    int elevation = 0; // degrees
    int azimuth = 0;   // degrees
    int snr = 0;       // dB
};

// The values of the record; the lock sits beside them in GpsState.
struct GpsFix {
    float time = GPS_NO_TIME;        // UTC seconds since midnight
    double speedKmh = GPS_NO_VALUE;
    double speedKnots = GPS_NO_VALUE;
    double altitudeMeters = GPS_NO_VALUE; // as the receiver reports it
    double altitudeFeet = GPS_NO_VALUE;
    double mslAltitudeMeters = GPS_NO_VALUE; // above mean sea level
    double mslAltitudeFeet = GPS_NO_VALUE;
    double trueCourse = 0.0;         // degrees true
    double magneticCourse = 0.0;     // degrees magnetic
    float courseTime = 0.0f;         // the batch time of the course last taken; 0 = none
    double magneticVariation = 0.0;  // degrees
    std::uint8_t variationEast = 0;
    int day = GPS_NO_DATE;
    int month = 0;
    int year = 0;                    // four digits
    int hour = 0;
    int minute = 0;
    float second = GPS_NO_SECOND;
    int latDegrees = 0;
    int lonDegrees = 0;
    float latMinutes = GPS_NO_MINUTES;
    float lonMinutes = GPS_NO_MINUTES;
    std::uint8_t north = 0;
    std::uint8_t east = 0;
    double latitude = GPS_NO_LATITUDE; // radians, north positive
    double longitude = 0.0;          // radians, WEST positive
    std::uint8_t satsUsed = 0;
    std::uint8_t satsInView = 0;
    int fix = 0;                     // 0 unknown, 1 none, 2 2D, 3 3D, 4 fix of unknown dimension
    std::array<SatelliteInfo, GPS_MAX_SATELLITES> satellites {};
    // The last valid fix (a batch with a GGA or RMC position): its UTC, and
    // when the receiver's watch last saw one, on the monotonic clock (ms; -1
    // before the first). fixLost: none for GPS_LOST_AFTER_MS since.
    int fixHour = 0;
    int fixMinute = 0;
    float fixSecond = 0;
    bool fixSeen = false;            // a valid fix the watch has not timed yet
    std::int64_t fixClockMs = -1;
    bool fixLost = false;
};

// The lock of the record, one non-recursive lock for all of these:
// - the values of the record (GpsFix above) and the satellite table;
// - the navigator's per-fix update (NavUpdatePosition) and the waypoint
//   list and values it reads and writes;
// - all drawing into the back buffer and every flush (FbFlush), on the
//   main thread and the GPS thread alike, and what the renderer, the
//   instrument and the fields remember of the screen;
// - the change of the screen shown (showScreen).
// The GPS thread holds it for each whole batch step and each immediate
// update of the parser; the main thread for every picture it draws. The
// recorder's own lock is taken after it, the log's innermost. In debug
// builds it knows which thread holds it, and the drawing checks that the
// caller does (base/drawing_lock.h).
using FixAndDrawingLock = OwnedMutex;

struct GpsState : GpsFix {
    FixAndDrawingLock mutex;         // the fix-and-drawing lock
};

extern GpsState gps;

// What a step of the record has for the modules that take fixes: the values
// that changed, and the values read that the track takes even unchanged.
enum GpsChange : unsigned {
    GPS_TIME_CHANGED = 1u << 0,
    GPS_CLOCK_WITHOUT_FIX = 1u << 1,  // the time is that of a GGA without a fix
    GPS_DATE_CHANGED = 1u << 2,
    GPS_POSITION_CHANGED = 1u << 3,
    GPS_ALTITUDE_CHANGED = 1u << 4,
    GPS_ALTITUDE_READ = 1u << 5,      // in a known unit, changed or not
    GPS_SATELLITES_CHANGED = 1u << 6,
    GPS_SPEED_CHANGED = 1u << 7,
    GPS_SPEED_READ = 1u << 8,
    GPS_COURSE_CHANGED = 1u << 9,     // a new course at speed: the one to show
    GPS_COURSE_TRACKED = 1u << 10,    // fast enough for the track to take the course
    GPS_FIX_CHANGED = 1u << 11,
    GPS_BATCH = 1u << 12,             // the changes of a whole batch
    GPS_BATCH_DONE = 1u << 13,        // a batch is applied: flush it and close its point
    GPS_RECEIVER_STARTED = 1u << 14,  // the receiver has reset its counts
    GPS_FIX_LOST = 1u << 15,          // alone: no valid fix for GPS_LOST_AFTER_MS
    GPS_FIX_RESTORED = 1u << 16,      // with the batch of the first valid fix after a loss
};

struct GpsChanges {
    unsigned what = 0;  // GpsChange bits
    float course = 0;   // the course read, with GPS_COURSE_CHANGED or GPS_COURSE_TRACKED
};

// The one taker of the record's changes, set from above gps/: it hands them
// on to the recorder, the navigator and the screen. Always called with the
// fix-and-drawing lock held: the flushes it makes must not meet the main
// thread's drawing.
using GpsChangesHandler = void (*)(const GpsChanges& changes);
void setGpsChangesHandler(GpsChangesHandler handler);
// Hands changes to the handler; nothing when there is none or nothing changed.
void reportGpsChanges(const GpsChanges& changes);

// Setters: they store and say what changed, and draw or record nothing. None
// of them locks (callers hold the fix-and-drawing lock). Those returning int
// give 1 when the value changed; the others give their GpsChange bits.
int setGpsDate(int day, int month, int year);
unsigned setGpsTime(float timeOfDay, int hour, int minute, float second, int noFix);
unsigned setGpsSpeed(float knots);
// A negative count (not reported) leaves the value; counts above 255 saturate.
unsigned setSatsInView(int count);
unsigned setSatsUsed(int count);
unsigned setGpsFix(int mode);
// dateChanged is for the track, which the batch step tells itself.
int updatePosition(int latDegrees, float latMinutes, std::uint8_t north, int lonDegrees, float lonMinutes,
                   std::uint8_t east, int dateChanged);
// A receiver that reports the geoid separation has already corrected the
// altitude to mean sea level; otherwise the program's own geoid corrects it.
int updateAltitude(float altitude, char unit, float batchTime, bool separationGiven = false);
unsigned updateCourse(float trueCourse, float variation, std::uint8_t variationEast, float batchTime);

// The receiver's watch over its fixes, at nowMs of the monotonic clock: it
// times the valid fixes applied since its last call, and reports
// GPS_FIX_LOST once GPS_LOST_AFTER_MS have passed after the last of them.
// Takes the fix-and-drawing lock. Returns the milliseconds until a loss
// would be due, or -1 when none can be (no fix yet, or lost already): how
// long the reading thread may wait for data without missing it.
int watchGpsFixes(std::int64_t nowMs);

struct PendingFix;

// Applies the batch the parser has filled to gps under the lock, reports its
// changes at once and marks it applied; takes the lock.
void applyFixBatch(PendingFix& fix);
