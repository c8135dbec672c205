#include "gps/gps.h"

#include "app/app.h"
#include "base/log.h"
#include "display/fb.h"
#include "display/fields.h"
#include "display/hsi.h"
#include "geo/units.h"
#include "gps/geoid.h"
#include "gps/nmea.h"
#include "nav/navupdate.h"
#include "track/blackbox.h"

#include <algorithm>
#include <bitset>
#include <cstdio>

GpsState gps;

namespace {

constexpr int DATE_UNKNOWN = -65;
constexpr double COURSE_SPEED_KMH = 2.0;        // below this the courses are noise
constexpr double TRACK_COURSE_SPEED_KMH = 4.0;  // from this the recorder gets the course
constexpr double REPEAT_COURSE_SPEED_KMH = 10.0; // a repeated batch keeps its first course from here

bool onNavigationScreen() { return getCurrentScreen() == SCREEN_HSI; }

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

// Rounds to single precision. Kept out of line: GCC 12 at -O2 vectorises two
// such narrowings side by side and drops the rounding.
[[gnu::noipa]] float toSingle(double value) { return static_cast<float>(value); }

} // namespace

int setGpsDate(int day, int month, int year)
{
    if (gps.day == day) {
        return 0;
    }
    gps.day = day;
    gps.month = month;
    gps.year = year < 2000 ? year + 2000 : year;
    return 1;
}

void setGpsTime(float timeOfDay, int hour, int minute, float second, int noFix)
{
    // Times a millisecond apart can be one float: the clock fields count too,
    // so the record holds the time of the last sentence applied.
    if (gps.time == timeOfDay && gps.hour == hour && gps.minute == minute && gps.second == second) {
        return;
    }
    gps.time = timeOfDay;
    gps.hour = hour;
    gps.minute = minute;
    gps.second = second;
    if (onNavigationScreen()) {
        ShowUtc(hour, minute, second, noFix);
        if (noFix == 1) {
            FbFlush();
        }
    }
}

void setGpsSpeed(float knots)
{
    if (static_cast<double>(knots) != gps.speedKnots) {
        gps.speedKnots = knots;
        gps.speedKmh = nm2km(knots);
        if (onNavigationScreen()) {
            ShowGroundSpeed(gps.speedKmh, gps.speedKnots);
        }
    }
    BlackBoxAddSpeed(kmh2ms(gps.speedKmh));
}

void setSatsInView(int count)
{
    if (count < 0) {
        return;
    }
    std::uint8_t value = countByte(count);
    if (value == gps.satsInView) {
        return;
    }
    gps.satsInView = value;
    if (onNavigationScreen()) {
        ShowSatellites(gps.satsUsed, gps.satsInView);
    }
}

void setSatsUsed(int count)
{
    if (count < 0) {
        return;
    }
    std::uint8_t value = countByte(count);
    if (value == gps.satsUsed) {
        return;
    }
    gps.satsUsed = value;
    if (onNavigationScreen()) {
        ShowSatellites(gps.satsUsed, gps.satsInView);
    }
}

void setGpsFix(int mode)
{
    if (mode == gps.fix) {
        return;
    }
    // A fix of unknown dimension says less than the 2D or 3D the GSA reported.
    if (mode == 4 && (gps.fix == 2 || gps.fix == 3)) {
        return;
    }
    gps.fix = mode;
    if (onNavigationScreen()) {
        ShowFix(mode);
        if (mode == 1) {
            FbFlush();
        }
    }
}

int updatePosition(int latDegrees, float latMinutes, std::uint8_t north, int lonDegrees, float lonMinutes,
                   std::uint8_t east, int dateChanged)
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
    if (onNavigationScreen()) {
        int latMin = 0;
        int lonMin = 0;
        double latSec = 0;
        double lonSec = 0;
        splitDecimal(latMinutes, latMin, latSec);
        splitDecimal(lonMinutes, lonMin, lonSec);
        ShowLatLon(latDegrees, latMin, latSec, north, lonDegrees, lonMin, lonSec, east);
    }
    BlackBoxAddPoint(gps.latitude, gps.longitude, gps.time, gps.hour, gps.minute, gps.second, gps.day, gps.month,
                     gps.year, dateChanged != 0);
    return 1;
}

int updateAltitude(float altitude, char unit, float /*batchTime*/, bool separationGiven)
{
    float meters = 0;
    float feet = 0;
    bool changed = false;
    if (unit == 'm' || unit == 'M') {
        changed = static_cast<double>(altitude) != gps.altitudeMeters;
        meters = altitude;
        feet = toSingle(m2ft(altitude));
    } else if (unit == 'f' || unit == 'F') {
        changed = static_cast<double>(altitude) != gps.altitudeFeet;
        feet = altitude;
        meters = toSingle(ft2m(altitude));
    } else {
        reportUnknownUnit(unit);
        return 0;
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
    changed = changed || static_cast<double>(mslMeters) != gps.mslAltitudeMeters;
    if (!changed) {
        BlackBoxAddElevation(gps.mslAltitudeMeters);
        return 0;
    }
    gps.altitudeMeters = meters;
    gps.altitudeFeet = feet;
    if (onNavigationScreen()) {
        HsiDrawAltitude(mslFeet);
        ShowAltitude(mslMeters, mslFeet);
    }
    gps.mslAltitudeMeters = mslMeters;
    gps.mslAltitudeFeet = mslFeet;
    BlackBoxAddElevation(gps.mslAltitudeMeters);
    return 1;
}

void updateCourse(float trueCourse, float variation, std::uint8_t variationEast, float batchTime)
{
    if (gps.speedKmh > COURSE_SPEED_KMH) {
        if (static_cast<double>(trueCourse) != gps.trueCourse) {
            gps.magneticVariation = variation;
            gps.variationEast = variationEast;
            gps.magneticCourse = variationEast != 0 ? static_cast<double>(trueCourse) - variation
                                                    : static_cast<double>(trueCourse) + variation;
            if (onNavigationScreen()) {
                HsiUpdateTrack(trueCourse);
            }
            // The same batch read again in a later chunk: at speed its first
            // course stands and the recorder has it already.
            if (nmeaState.lastCourseTime != 0.0f && gps.speedKmh > REPEAT_COURSE_SPEED_KMH
                && batchTime == nmeaState.lastCourseTime) {
                return;
            }
            gps.trueCourse = trueCourse;
        }
    }
    if (gps.speedKmh > TRACK_COURSE_SPEED_KMH) {
        BlackBoxAddCourse(trueCourse);
    }
    nmeaState.lastCourseTime = batchTime;
}

void applyFixBatch()
{
    NmeaState& s = nmeaState;
    {
        std::lock_guard lock(gps.mutex);
        int dateChanged = s.rmcReceived ? setGpsDate(s.pendingDay, s.pendingMonth, s.pendingYear) : 0;
        int positionChanged = 0;
        int altitudeChanged = 0;
        if (s.ggaReceived || s.rmcReceived) {
            setGpsTime(s.batchTime, s.pendingHour, s.pendingMinute, s.pendingSecond, 0);
            positionChanged = updatePosition(s.pendingLatDegrees, s.pendingLatMinutes, s.pendingNorth,
                                             s.pendingLonDegrees, s.pendingLonMinutes, s.pendingEast, dateChanged);
        }
        if (s.ggaReceived) {
            altitudeChanged = updateAltitude(s.pendingAltitude, s.pendingAltitudeUnit, s.batchTime,
                                             s.pendingSeparationGiven != 0);
            setSatsInView(s.pendingSatellites);
            if (s.gsaReceived) {
                setSatsUsed(s.pendingSatsUsed);
            }
        }
        if (s.rmcReceived) {
            setGpsSpeed(s.pendingSpeedKnots);
            updateCourse(s.pendingCourse, s.pendingVariation, s.pendingVariationEast, s.batchTime);
        }
        if (positionChanged || altitudeChanged) {
            NavUpdatePosition(gps.latitude, gps.longitude, gps.mslAltitudeMeters, gps.speedKmh, gps.time);
        }
    }
    if (onNavigationScreen()) {
        FbFlush();
    }
    BlackBoxClosePoint();
    s.batchChanged = 0;
}
