// SPDX-License-Identifier: GPL-2.0-or-later
#include "gps/gps.h"

#include "base/log.h"
#include "geo/units.h"
#include "gps/geoid.h"
#include "gps/nmea.h"

#include <algorithm>
#include <bitset>
#include <cstdio>

GpsState gps;

namespace {

constexpr double COURSE_SPEED_KMH = 2.0;        // below this the courses are noise
constexpr double TRACK_COURSE_SPEED_KMH = 4.0;  // from this the recorder gets the course
constexpr double REPEAT_COURSE_SPEED_KMH = 10.0; // a repeated batch keeps its first course from here

GpsChangesHandler changesHandler = nullptr;

std::uint8_t countByte(int count) { return static_cast<std::uint8_t>(std::min(count, 255)); }

// The altitude units already reported as unknown: each is logged once a run,
// not with every fix.
std::bitset<256> reportedUnits;

// An unknown unit as a reader can take it: "(empty)" for an empty field, the
// character when it prints, else its hex escape.
void reportUnknownUnit(char unit)
{
    auto byte = static_cast<unsigned char>(unit);
    if (reportedUnits.test(byte)) {
        return;
    }
    reportedUnits.set(byte);
    char text[8];
    if (byte == 0) {
        std::snprintf(text, sizeof text, "(empty)");
    } else if (byte >= 0x20 && byte < 0x7F) {
        std::snprintf(text, sizeof text, "%c", unit);
    } else {
        std::snprintf(text, sizeof text, "\\x%02X", byte);
    }
    logWrite("ERROR: Unknown altitude unit: %s\n", text);
}

bool knownAltitudeUnit(char unit) { return unit == 'm' || unit == 'M' || unit == 'f' || unit == 'F'; }

// Rounds to single precision. Kept out of line: GCC 12 at -O2 vectorises two
// such narrowings side by side and drops the rounding (clang, which builds
// the release and the fuzzers, knows no noipa; out of line is enough there).
#if defined(__clang__)
[[gnu::noinline]] float toSingle(double value) { return static_cast<float>(value); }
#else
[[gnu::noipa]] float toSingle(double value) { return static_cast<float>(value); }
#endif

} // namespace

void setGpsChangesHandler(GpsChangesHandler handler) { changesHandler = handler; }

void reportGpsChanges(const GpsChanges& changes)
{
    if (changes.what != 0 && changesHandler != nullptr) {
        changesHandler(changes);
    }
}

int setGpsDate(int day, int month, int year)
{
    if (gps.day == day) {
        return 0;
    }
    gps.day = day;
    gps.month = month;
    // RMC's two-digit years stand for 1980 to 2079, the years of GPS; a
    // missing year (-1) stays what it always was here, 1999.
    if (year >= 80 && year <= 99) {
        gps.year = year + 1900;
    } else {
        gps.year = year < 2000 ? year + 2000 : year;
    }
    return 1;
}

unsigned setGpsTime(float timeOfDay, int hour, int minute, float second, int noFix)
{
    // Times a millisecond apart can be one float: the clock fields count too,
    // so the record holds the time of the last sentence applied.
    if (gps.time == timeOfDay && gps.hour == hour && gps.minute == minute && gps.second == second) {
        return 0;
    }
    gps.time = timeOfDay;
    gps.hour = hour;
    gps.minute = minute;
    gps.second = second;
    return noFix == 1 ? GPS_TIME_CHANGED | GPS_CLOCK_WITHOUT_FIX : GPS_TIME_CHANGED;
}

unsigned setGpsSpeed(float knots)
{
    if (static_cast<double>(knots) == gps.speedKnots) {
        return 0;
    }
    gps.speedKnots = knots;
    gps.speedKmh = nm2km(knots);
    return GPS_SPEED_CHANGED;
}

unsigned setSatsInView(int count)
{
    if (count < 0) {
        return 0;
    }
    std::uint8_t value = countByte(count);
    if (value == gps.satsInView) {
        return 0;
    }
    gps.satsInView = value;
    return GPS_SATELLITES_CHANGED;
}

unsigned setSatsUsed(int count)
{
    if (count < 0) {
        return 0;
    }
    std::uint8_t value = countByte(count);
    if (value == gps.satsUsed) {
        return 0;
    }
    gps.satsUsed = value;
    return GPS_SATELLITES_CHANGED;
}

unsigned setGpsFix(int mode)
{
    if (mode == gps.fix) {
        return 0;
    }
    // A fix of unknown dimension says less than the 2D or 3D the GSA reported.
    if (mode == 4 && (gps.fix == 2 || gps.fix == 3)) {
        return 0;
    }
    gps.fix = mode;
    return GPS_FIX_CHANGED;
}

int updatePosition(int latDegrees, float latMinutes, std::uint8_t north, int lonDegrees, float lonMinutes,
                   std::uint8_t east, int /*dateChanged*/)
{
    // Degrees and hemispheres count too: a fix a whole degree away, or across
    // the equator or the prime meridian, can repeat the minutes exactly.
    if (latMinutes == gps.latMinutes && lonMinutes == gps.lonMinutes && latDegrees == gps.latDegrees
        && lonDegrees == gps.lonDegrees && north == gps.north && east == gps.east) {
        return 0;
    }
    gps.north = north;
    gps.lonDegrees = lonDegrees;
    gps.east = east;
    gps.latDegrees = latDegrees;
    gps.latMinutes = latMinutes;
    gps.lonMinutes = lonMinutes;
    gps.latitude = nmeaLatToRad(latDegrees, latMinutes, north);
    gps.longitude = nmeaLonToRad(lonDegrees, lonMinutes, east);
    return 1;
}

int updateAltitude(float altitude, char unit, float /*batchTime*/, bool separationGiven)
{
    if (!knownAltitudeUnit(unit)) {
        reportUnknownUnit(unit);
        return 0;
    }
    float meters = 0;
    float feet = 0;
    bool changed = false;
    if (unit == 'm' || unit == 'M') {
        changed = static_cast<double>(altitude) != gps.altitudeMeters;
        meters = altitude;
        feet = toSingle(m2ft(altitude));
    } else {
        changed = static_cast<double>(altitude) != gps.altitudeFeet;
        feet = altitude;
        meters = toSingle(ft2m(altitude));
    }
    // A receiver that fills the separation field has made the correction
    // already; only one that leaves it empty gets the program's own geoid.
    float mslMeters = meters;
    float mslFeet = feet;
    if (!separationGiven) {
        double separation = geoidSeparation(rad2deg(gps.latitude), -rad2deg(gps.longitude));
        mslMeters = toSingle(meters - separation);
        mslFeet = toSingle(feet - m2ft(separation));
    }
    // The same reported altitude over another place is another height above
    // the sea: level flight keeps the receiver's figure while the geoid moves.
    changed = changed || static_cast<double>(mslMeters) != gps.mslAltitudeMeters
        || static_cast<double>(mslFeet) != gps.mslAltitudeFeet;
    if (!changed) {
        return 0;
    }
    gps.altitudeMeters = meters;
    gps.altitudeFeet = feet;
    gps.mslAltitudeMeters = mslMeters;
    gps.mslAltitudeFeet = mslFeet;
    return 1;
}

unsigned updateCourse(float trueCourse, float variation, std::uint8_t variationEast, float batchTime)
{
    unsigned changes = 0;
    if (gps.speedKmh > COURSE_SPEED_KMH) {
        if (static_cast<double>(trueCourse) != gps.trueCourse) {
            gps.magneticVariation = variation;
            gps.variationEast = variationEast;
            gps.magneticCourse = variationEast != 0 ? static_cast<double>(trueCourse) - variation
                                                    : static_cast<double>(trueCourse) + variation;
            changes = GPS_COURSE_CHANGED;
            // The same batch read again in a later chunk: at speed its first
            // course stands and the recorder has it already.
            if (gps.courseTime != 0.0f && gps.speedKmh > REPEAT_COURSE_SPEED_KMH && batchTime == gps.courseTime) {
                return changes;
            }
            gps.trueCourse = trueCourse;
        }
    }
    if (gps.speedKmh > TRACK_COURSE_SPEED_KMH) {
        changes |= GPS_COURSE_TRACKED;
    }
    gps.courseTime = batchTime;
    return changes;
}

int watchGpsFixes(std::int64_t nowMs)
{
    std::lock_guard lock(gps.mutex);
    if (gps.fixSeen) {
        gps.fixSeen = false;
        gps.fixClockMs = nowMs;
    }
    if (gps.fixLost || gps.fixClockMs < 0) {
        return -1;
    }
    const std::int64_t due = gps.fixClockMs + GPS_LOST_AFTER_MS - nowMs;
    if (due > 0) {
        return static_cast<int>(std::min(due, GPS_LOST_AFTER_MS));
    }
    gps.fixLost = true;
    reportGpsChanges({GPS_FIX_LOST});
    return -1;
}

void applyFixBatch(PendingFix& p)
{
    {
        std::lock_guard lock(gps.mutex);
        GpsChanges changes {GPS_BATCH};
        if (p.rmc && setGpsDate(p.day, p.month, p.year)) {
            changes.what |= GPS_DATE_CHANGED;
        }
        if (p.gga || p.rmc) {
            // A position the receiver stands by: the watch times it, and a
            // lost receiver is back with it.
            gps.fixHour = p.hour;
            gps.fixMinute = p.minute;
            gps.fixSecond = p.second;
            gps.fixSeen = true;
            if (gps.fixLost) {
                gps.fixLost = false;
                changes.what |= GPS_FIX_RESTORED;
            }
            const NmeaPosition& at = p.position;
            changes.what |= setGpsTime(p.time, p.hour, p.minute, p.second, 0);
            if (updatePosition(at.latDegrees, at.latMinutes, at.north, at.lonDegrees, at.lonMinutes, at.east, 0)) {
                changes.what |= GPS_POSITION_CHANGED;
            }
        }
        if (p.gga) {
            if (knownAltitudeUnit(p.altitudeUnit)) {
                changes.what |= GPS_ALTITUDE_READ;
            }
            if (updateAltitude(p.altitude, p.altitudeUnit, p.time, p.separationGiven)) {
                changes.what |= GPS_ALTITUDE_CHANGED;
            }
            changes.what |= setSatsInView(p.satellites);
            if (p.gsa) {
                changes.what |= setSatsUsed(p.satsUsed);
            }
        }
        if (p.rmc) {
            changes.what |= setGpsSpeed(p.speedKnots) | GPS_SPEED_READ;
            changes.what |= updateCourse(p.course, p.variation, p.variationEast, p.time);
            changes.course = p.course;
        }
        reportGpsChanges(changes);
        // Under the lock too: the main thread draws and switches screens
        // under it, so the flush of the batch must not meet its drawing.
        reportGpsChanges({GPS_BATCH_DONE});
    }
    p.changed = false;
}
