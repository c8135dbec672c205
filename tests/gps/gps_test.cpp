// SPDX-License-Identifier: GPL-2.0-or-later
#include "nmea_fixture.h"

#include "base/log.h"
#include "geo/units.h"
#include "gps/geoid.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "support/testutil.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using gpstest::resetGps;

// The record's values as the program starts with them (the other tests of
// this program change the record itself).
TEST(GpsRecord, StartsWithItsSentinels)
{
    const GpsFix fresh {};
    EXPECT_EQ(fresh.time, -1.0f);
    EXPECT_EQ(fresh.speedKmh, -100.0);
    EXPECT_EQ(fresh.altitudeMeters, -100.0);
    EXPECT_EQ(fresh.mslAltitudeFeet, -100.0);
    EXPECT_EQ(fresh.day, -65);
    EXPECT_EQ(fresh.second, -65.0f);
    EXPECT_EQ(fresh.latMinutes, -70.0f);
    EXPECT_EQ(fresh.lonMinutes, -70.0f);
    EXPECT_EQ(fresh.latitude, 100.0);
    EXPECT_EQ(fresh.fix, 0);
}

TEST(GpsSetters, DateIsTakenOverOnlyWhenTheDayChanges)
{
    struct Step {
        int day, month, year;
        int result;
        int storedMonth, storedYear;
    };
    resetGps();
    for (const Step& s : std::vector<Step> {
             {23, 3, 14, 1, 3, 2014},
             {23, 4, 15, 0, 3, 2014}, // same day, other month: not taken
             {24, 4, 2015, 1, 4, 2015},
             // two digits stand for 1980 to 2079
             {25, 4, 79, 1, 4, 2079},
             {26, 4, 80, 1, 4, 1980},
             {27, 4, 99, 1, 4, 1999},
             {28, 4, 0, 1, 4, 2000},
             {-1, -1, -1, 1, -1, 1999}, // no date in the sentence
         }) {
        EXPECT_EQ(setGpsDate(s.day, s.month, s.year), s.result) << s.day << "/" << s.month << "/" << s.year;
        EXPECT_EQ(gps.month, s.storedMonth);
        EXPECT_EQ(gps.year, s.storedYear);
    }
}

TEST(GpsSetters, PositionChangesWithAnyOfItsFields)
{
    resetGps();
    EXPECT_EQ(updatePosition(48, 7.5f, 1, 11, 31.25f, 1, 0), 1);
    EXPECT_NEAR(gps.latitude, (48 + 7.5 / 60) * 3.141592653589793 / 180, 1e-12);
    EXPECT_NEAR(gps.longitude, -(11 + 31.25 / 60) * 3.141592653589793 / 180, 1e-12) << "east is negative";
    EXPECT_EQ(updatePosition(48, 7.5f, 1, 11, 31.25f, 1, 0), 0) << "the same position again";
    // The minutes repeat exactly while the degrees change: a new position.
    EXPECT_EQ(updatePosition(49, 7.5f, 1, 12, 31.25f, 1, 0), 1);
    EXPECT_EQ(gps.latDegrees, 49);
    EXPECT_EQ(gps.lonDegrees, 12);
    EXPECT_NEAR(gps.latitude, (49 + 7.5 / 60) * 3.141592653589793 / 180, 1e-12);
    EXPECT_EQ(updatePosition(48, 7.5f, 1, 11, 31.5f, 0, 0), 1);
    EXPECT_EQ(gps.east, 0);
    EXPECT_GT(gps.longitude, 0);
    // Across the equator and the prime meridian only the hemisphere changes.
    EXPECT_EQ(updatePosition(0, 0.5f, 1, 0, 0.25f, 0, 0), 1);
    EXPECT_EQ(updatePosition(0, 0.5f, 0, 0, 0.25f, 0, 0), 1);
    EXPECT_EQ(gps.north, 0);
    EXPECT_LT(gps.latitude, 0);
    EXPECT_EQ(updatePosition(0, 0.5f, 0, 0, 0.25f, 1, 0), 1);
    EXPECT_EQ(gps.east, 1);
    EXPECT_LT(gps.longitude, 0);
}

TEST(GpsSetters, AltitudeInEitherUnitIsCorrectedByTheGeoid)
{
    testutil::DeviceRoot root;
    ASSERT_TRUE(logOpen());
    resetGps();
    // 0N 80E: the built-in table gives N = -102 m.
    updatePosition(0, 0.0f, 1, 80, 0.0f, 1, 0);

    EXPECT_EQ(updateAltitude(1000.0f, 'F', 0), 1);
    EXPECT_DOUBLE_EQ(gps.altitudeFeet, 1000.0);
    EXPECT_DOUBLE_EQ(gps.altitudeMeters, static_cast<float>(304.8));
    // Both corrected values are rounded to single precision.
    EXPECT_DOUBLE_EQ(gps.mslAltitudeMeters, static_cast<float>(static_cast<float>(304.8) + 102.0));
    EXPECT_DOUBLE_EQ(gps.mslAltitudeFeet, static_cast<float>(1000.0 + 102.0 / 0.3048));
    EXPECT_EQ(updateAltitude(1000.0f, 'f', 0), 0) << "the same feet again";

    EXPECT_EQ(updateAltitude(500.0f, 'M', 0), 1);
    EXPECT_DOUBLE_EQ(gps.altitudeMeters, 500.0);
    EXPECT_DOUBLE_EQ(gps.altitudeFeet, static_cast<float>(500.0 / 0.3048));
    EXPECT_DOUBLE_EQ(gps.mslAltitudeMeters, 602.0);
    EXPECT_EQ(updateAltitude(500.0f, 'm', 0), 0);

    // A receiver that gives the separation has corrected the altitude itself.
    EXPECT_EQ(updateAltitude(480.0f, 'M', 0, true), 1);
    EXPECT_DOUBLE_EQ(gps.mslAltitudeMeters, 480.0);
    EXPECT_DOUBLE_EQ(gps.mslAltitudeFeet, static_cast<float>(480.0 / 0.3048));
    EXPECT_EQ(updateAltitude(1000.0f, 'F', 0, true), 1);
    EXPECT_DOUBLE_EQ(gps.mslAltitudeMeters, static_cast<float>(304.8));
    EXPECT_DOUBLE_EQ(gps.mslAltitudeFeet, 1000.0);
    EXPECT_EQ(updateAltitude(500.0f, 'M', 0), 1);
    // The same reported altitude over another place: corrected there.
    updatePosition(45, 0.0f, 1, 9, 0.0f, 1, 0);
    EXPECT_EQ(updateAltitude(500.0f, 'M', 0), 1);
    EXPECT_DOUBLE_EQ(gps.mslAltitudeMeters, static_cast<float>(500.0 - geoidSeparation(45, 9)));
    EXPECT_NE(gps.mslAltitudeMeters, 602.0);
    EXPECT_EQ(updateAltitude(500.0f, 'M', 0), 0) << "the same altitude at the same place";

    EXPECT_EQ(updateAltitude(700.0f, 'K', 0), 0);
    EXPECT_DOUBLE_EQ(gps.altitudeMeters, 500.0) << "an unknown unit stores nothing";
    logClose();
    EXPECT_EQ(testutil::readFile(root.card("log.txt")), "ERROR: Unknown altitude unit: K\n");
}

// Level flight over a geoid that moves by less than the metres' last place
// still moves the feet, which are finer: both follow the place.
TEST(GpsSetters, TheSameAltitudeOverAnotherPlaceIsCorrectedInBothUnits)
{
    resetGps();
    constexpr float METRES = 158.985f;
    int feetOnlyMoves = 0;
    float lonMinutes = 6.7212f;
    for (int step = 0; step < 400; ++step, lonMinutes = std::nextafter(lonMinutes, 60.0f)) {
        updatePosition(56, 12.9977f, 1, 3, lonMinutes, 0, 0);
        const double separation = geoidSeparation(rad2deg(gps.latitude), -rad2deg(gps.longitude));
        const double metresBefore = gps.mslAltitudeMeters;
        const double feetBefore = gps.mslAltitudeFeet;
        updateAltitude(METRES, 'M', 0);
        const auto feet = static_cast<float>(static_cast<double>(static_cast<float>(m2ft(METRES))) - m2ft(separation));
        ASSERT_EQ(gps.mslAltitudeMeters, static_cast<float>(METRES - separation)) << "step " << step;
        ASSERT_EQ(gps.mslAltitudeFeet, feet) << "step " << step;
        feetOnlyMoves += gps.mslAltitudeMeters == metresBefore && gps.mslAltitudeFeet != feetBefore;
    }
    EXPECT_GT(feetOnlyMoves, 0) << "the sweep never moved the feet alone";
}

// A receiver that sends no unit or an odd one would fill the card with a
// line a second: each unit is logged once a run, in a form a reader can take.
TEST(GpsSetters, UnknownAltitudeUnitsAreLoggedOnceEachAndReadably)
{
    testutil::DeviceRoot root;
    ASSERT_TRUE(logOpen());
    resetGps();
    // Units no other test here sends: the record of those logged lasts the run.
    const std::vector<std::string> units = {"", "X", "", "\x01", "X", "\xB0", "", "\x01", "\x7F", "X"};
    int second = 0;
    for (const std::string& unit : units) {
        char time[16];
        std::snprintf(time, sizeof time, "1000%02d", second++);
        gpstest::feed(gpstest::sentence(std::string("GPGGA,") + time
                                        + ",4807.000,N,01131.000,E,1,08,0.9,500.0," + unit + ",46.9,M,,"));
    }
    EXPECT_FLOAT_EQ(gps.time, 36009.0f) << "the fixes themselves are taken";
    EXPECT_EQ(gps.altitudeMeters, -100.0) << "no altitude without a unit";
    logClose();
    EXPECT_EQ(testutil::readFile(root.card("log.txt")), "ERROR: Unknown altitude unit: (empty)\n"
                                                        "ERROR: Unknown altitude unit: X\n"
                                                        "ERROR: Unknown altitude unit: \\x01\n"
                                                        "ERROR: Unknown altitude unit: \\xB0\n"
                                                        "ERROR: Unknown altitude unit: \\x7F\n");
}

TEST(GpsSetters, CourseFollowsSpeedAndBatchTime)
{
    struct Case {
        const char* what;
        double speedKmh;
        float secondBatchTime;
        double trueCourse;
        double magneticCourse;
    };
    // A course of 100 at batch time 50, then 112 at the given time (west variation 2).
    const std::vector<Case> cases = {
        {"30 km/h, the same batch again keeps the first true course", 30.0, 50.0f, 100.0, 114.0},
        {"30 km/h, next batch", 30.0, 51.0f, 112.0, 114.0},
        {"5 km/h, the same batch again", 5.0, 50.0f, 112.0, 114.0},
        {"2 km/h: courses untouched", 2.0, 51.0f, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        resetGps();
        gps.speedKmh = c.speedKmh;
        updateCourse(100.0f, 2.0f, 0, 50.0f);
        updateCourse(112.0f, 2.0f, 0, c.secondBatchTime);
        EXPECT_DOUBLE_EQ(gps.trueCourse, c.trueCourse) << c.what;
        EXPECT_DOUBLE_EQ(gps.magneticCourse, c.magneticCourse) << c.what;
    }
    resetGps();
    gps.speedKmh = 20.0;
    updateCourse(90.0f, 5.0f, 1, 10.0f);
    EXPECT_DOUBLE_EQ(gps.magneticCourse, 85.0) << "east variation subtracts";
    EXPECT_EQ(gps.variationEast, 1);
    EXPECT_FLOAT_EQ(gps.courseTime, 10.0f);
}

TEST(GpsSetters, FixModeAndSatelliteCounts)
{
    resetGps();
    struct Step {
        int mode;
        int fix;
    };
    for (const Step& s : std::vector<Step> {{4, 4}, {3, 3}, {4, 3}, {2, 2}, {4, 2}, {1, 1}, {4, 4}}) {
        setGpsFix(s.mode);
        EXPECT_EQ(gps.fix, s.fix) << "after mode " << s.mode;
    }

    setSatsInView(12);
    setSatsUsed(7);
    EXPECT_EQ(gps.satsInView, 12);
    EXPECT_EQ(gps.satsUsed, 7);
    setSatsInView(-1); // a GGA without a count
    EXPECT_EQ(gps.satsInView, 12);
    setSatsInView(300);
    EXPECT_EQ(gps.satsInView, 255);

    setGpsTime(100.0f, 0, 1, 40.0f, 0);
    EXPECT_EQ(gps.minute, 1);
    // 13:28:59.999 and 13:29:00.000 are one float time of day; the later
    // sentence's clock is stored all the same.
    const float t = 13 * 3600 + 28 * 60 + 59.999f;
    ASSERT_EQ(t, 13.0f * 3600 + 29 * 60);
    setGpsTime(t, 13, 28, 59.999f, 0);
    setGpsTime(t, 13, 29, 0.0f, 0);
    EXPECT_EQ(gps.minute, 29);
    EXPECT_EQ(gps.second, 0.0f);
}
