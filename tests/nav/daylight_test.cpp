// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/daylight.h"

#include "geo/geodesy.h"
#include "geo/units.h"
#include "plan_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>

using namespace plantest;

namespace {

// Sun angle from the vertical, 6 degrees below the horizon, which is civil twilight. The direct
// almanac checks and the expected lines built by timesLine both use it, so a different angle would
// move every expected time.
const double ZENITH = deg2rad(96.0);

// The unit's zone for one scope, the one before restored after it; an empty
// name leaves TZ unset.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone)
    {
        // getenv returns a pointer into the environment, which the setenv below may overwrite, so
        // the value is copied first. An unset TZ leaves saved_ without a value, which the
        // destructor tells apart from a TZ that was set but empty.
        if (const char* before = std::getenv("TZ")) {
            saved_ = before;
        }
        if (zone[0] != '\0') {
            setenv("TZ", zone, 1);
        } else {
            unsetenv("TZ");
        }
        // The C library keeps its own parsed copy of the zone; without this call, conversions
        // could go on using the former one.
        tzset();
    }
    ~ScopedZone()
    {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // A second object holding the same saved value would put TZ back twice, possibly in the middle
    // of another scope.
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<std::string> saved_;
};

// Reads the fields as UTC whatever TZ holds, so one call means the same instant under every
// ScopedZone. struct tm counts years from 1900 and months from 0: June 2014 becomes 114 and 5.
std::time_t utcInstant(int year, int month, int day, int hour, int minute)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return timegm(&tm);
}

TEST(SunriseSunset, CivilTwilightAtBerlinMidsummer)
{
    double rise = 0, set = 0;
    // Longitude is positive to the west, so 13 degrees east goes in as -13. The argument after the
    // zenith is an hour offset added to both results.
    sunriseSunset(deg2rad(52), deg2rad(-13), 20, 6, 2014, ZENITH, 0, rise, set);
    EXPECT_NEAR(rise, 1 + 58 / 60.0, 1 / 60.0);
    EXPECT_NEAR(set, 20 + 20 / 60.0, 1 / 60.0);
    double riseCet = 0, setCet = 0;
    sunriseSunset(deg2rad(52), deg2rad(-13), 20, 6, 2014, ZENITH, 1, riseCet, setCet);
    // The offset shifts the clock only: about 1.97 becomes 2.97, with the same date and no wrap at
    // these hours.
    EXPECT_DOUBLE_EQ(riseCet, rise + 1);
    EXPECT_DOUBLE_EQ(setCet, set + 1);
}

TEST(SunriseSunset, NoSolutionInPolarNightAndWhiteNights)
{
    struct Case {
        double latDeg;
        int day, month;
    };
    // At 80N in December and 80S in June the sun stays below the twilight angle all day; at 70N in
    // June it never sinks that far. Both extremes must give the same -1 marker.
    for (Case c : {Case{80, 20, 12}, Case{70, 20, 6}, Case{-80, 20, 6}}) {
        SCOPED_TRACE(c.latDeg);
        double rise = 0, set = 0;
        sunriseSunset(deg2rad(c.latDeg), deg2rad(-15), c.day, c.month, 2014, ZENITH, 1, rise, set);
        // The marker comes back as exactly -1 although the call asks for an offset of 1 hour, so
        // the offset must not be added to it.
        EXPECT_EQ(rise, -1.0);
        EXPECT_EQ(set, -1.0);
    }
    // Results stay within one day whatever the longitude.
    for (double lonDeg : {-179.0, -90.0, 0.0, 90.0, 179.0}) {
        double rise = 0, set = 0;
        sunriseSunset(deg2rad(10), deg2rad(lonDeg), 1, 1, 2015, ZENITH, 1, rise, set);
        // The lower bound also rejects the -1 marker: at 10N there is a sunrise and a sunset at
        // every longitude.
        EXPECT_GE(rise, 0.0);
        EXPECT_LE(rise, 24.0);
        EXPECT_GE(set, 0.0);
        EXPECT_LE(set, 24.0);
    }
}

// Each test pins the clock and, where the flight time matters, the cruise speed before loading a
// route, because loading writes the log that daylightLines then reads back.
class DaylightTest : public PlanTest {
protected:
    // The route log's lines after the totals' empty line.
    std::vector<std::string> daylightLines(const std::string& name)
    {
        std::vector<std::string> all = lines(testutil::readFile(root.card("Routes/" + name)));
        for (size_t i = 0; i < all.size(); i++) {
            // rfind with position 0 is a prefix test. The 2 added below steps over the totals line
            // itself and the empty line after it.
            if (all[i].rfind("TOTAL fuel needed", 0) == 0) {
                return {all.begin() + static_cast<long>(i) + 2, all.end()};
            }
        }
        // With no totals line the result is empty, so a caller's size check fails before anything
        // is indexed.
        return {};
    }

    // The times line the almanac gives for the place and UTC date, with the
    // local times of a zone localOffsetHours from UTC when it is not 0.
    static std::string timesLine(const char* where, double latDeg, double lonDeg, int day, int month, int year,
                                 int localOffsetHours = 0)
    {
        double rise = 0, set = 0;
        // The expectation comes from the almanac itself, so it checks place, date and layout but
        // not the sun times; those are pinned by the literal Berlin values. Degrees east change
        // sign here, and offset 0 keeps the hours in UTC.
        sunriseSunset(deg2rad(latDeg), deg2rad(-lonDeg), day, month, year, ZENITH, 0, rise, set);
        auto clock = [localOffsetHours](double hours) {
            int h = 0, m = 0;
            float s = 0;
            splitHours(hours, h, m, s);
            char text[48];
            if (localOffsetHours == 0) {
                std::snprintf(text, sizeof text, "%2d:%02d UTC", h, m);
            } else {
                // The remainder can be negative in C++, hence the second wrap: 1 h at -7 gives -6,
                // then 18; 20 h at +10 gives 30, then 6. Offsets are whole hours, so the minutes
                // stay as they are.
                std::snprintf(text, sizeof text, "%2d:%02d UTC (%2d:%02d local)", h, m,
                              ((h + localOffsetHours) % 24 + 24) % 24, m);
            }
            return std::string(text);
        };
        return std::string(where) + " location Sunrise: " + clock(rise) + ", Sunset: " + clock(set) + " ";
    }

    // Cruise speed that makes the leg last exactly the given hours.
    static void cruiseFor(double lat1, double lon1, double lat2, double lon2, double hours)
    {
        // Kilometres over hours gives km/h: 60N to 62.7N is about 300 km, so 3 hours needs about
        // 100 km/h. It must be set before the plan is loaded.
        config.cruiseSpeed = rad2km(gcDistance(deg2rad(lat1), deg2rad(-lon1), deg2rad(lat2), deg2rad(-lon2))) / hours;
    }
};

TEST_F(DaylightTest, DaytimeFlightHasNoWarnings)
{
    platformSetFixedNow(localInstant(2014, 6, 20, 12, 5));
    ASSERT_EQ(NavLoadFlightPlan(route("day.gpx", gpx(rtept("52", "13") + rtept("52.5", "13.5"))).c_str()), 2);
    std::vector<std::string> got = daylightLines("day.txt");
    // The check line, one line for each end and two empty lines; every warning adds one more.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "Check daytime on: 20/06/2014 12:05 UTC");
    EXPECT_EQ(got[1], "Departure location Sunrise:  1:58 UTC, Sunset: 20:20 UTC ");
    EXPECT_EQ(got[2], timesLine("Arrival", 52.5, 13.5, 20, 6, 2014));
    EXPECT_EQ(got[3], "");
    EXPECT_EQ(got[4], "");
}

TEST_F(DaylightTest, LateDepartureArrivesOnTheNextDay)
{
    // Early spring at 60N: the day grows by minutes from one date to the next.
    platformSetFixedNow(localInstant(2014, 3, 20, 22, 0));
    cruiseFor(60, 10, 62.7, 10, 3.0);
    ASSERT_EQ(NavLoadFlightPlan(route("late.gpx", gpx(rtept("60", "10") + rtept("62.7", "10"))).c_str()), 2);
    std::vector<std::string> got = daylightLines("late.txt");
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], "Check daytime on: 20/03/2014 22:00 UTC");
    EXPECT_EQ(got[1], "WARNING: Departure at this time will be in the night.");
    EXPECT_EQ(got[2], timesLine("Departure", 60, 10, 20, 3, 2014));
    EXPECT_EQ(got[3], "WARNING: Arrival at this time will be in the night."); // 01:00
    EXPECT_EQ(got[4], timesLine("Arrival", 62.7, 10, 21, 3, 2014));
    // Proves the check above can fail: if both dates printed the same times, a wrong arrival date
    // would go unnoticed.
    ASSERT_NE(timesLine("Arrival", 62.7, 10, 21, 3, 2014), timesLine("Arrival", 62.7, 10, 20, 3, 2014));
}

TEST_F(DaylightTest, ArrivalAtExactlyMidnightStaysOnTheSameDay)
{
    platformSetFixedNow(localInstant(2014, 3, 31, 12, 0));
    // Noon plus 12 hours is exactly 24:00, the edge of the rollover. Counting it as the next day
    // would ask the almanac for 1 April and change the arrival line.
    cruiseFor(60, 10, 61, 10, 12.0);
    ASSERT_EQ(NavLoadFlightPlan(route("mid.gpx", gpx(rtept("60", "10") + rtept("61", "10"))).c_str()), 2);
    std::vector<std::string> got = daylightLines("mid.txt");
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], "Check daytime on: 31/03/2014 12:00 UTC");
    EXPECT_EQ(got[1], timesLine("Departure", 60, 10, 31, 3, 2014));
    EXPECT_EQ(got[2], "WARNING: Arrival at this time will be in the night.");
    EXPECT_EQ(got[3], timesLine("Arrival", 61, 10, 31, 3, 2014));
}

TEST_F(DaylightTest, PolarNightWarnsAndPrintsNoTimes)
{
    platformSetFixedNow(localInstant(2014, 12, 20, 12, 0));
    ASSERT_EQ(NavLoadFlightPlan(route("polar.gpx", gpx(rtept("80", "15") + rtept("80.5", "16"))).c_str()), 2);
    std::vector<std::string> got = daylightLines("polar.txt");
    // Each end gives three lines, the sun warning, the night warning and the times, between the
    // check line and two empty lines.
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[1], "WARNING: The sun never rises on the departure location (on the specified date).");
    EXPECT_EQ(got[2], "WARNING: Departure at this time will be in the night.");
    // The almanac's -1 marker is printed as an hour, without the UTC suffix that real times carry.
    EXPECT_EQ(got[3], "Departure location Sunrise: -1:00, Sunset: -1:00 ");
    EXPECT_EQ(got[4], "WARNING: The sun never rises on the arrival location (on the specified date).");
    EXPECT_EQ(got[5], "WARNING: Arrival at this time will be in the night.");
    EXPECT_EQ(got[6], "Arrival location Sunrise: -1:00, Sunset: -1:00 ");
}

TEST_F(DaylightTest, DateAndTimeAreUtcWithTheLocalClockBeside)
{
    // POSIX zone strings count west as positive, so CET-1 is one hour ahead of UTC; summer time
    // does not apply in December. The zone has to be in place before localInstant turns the local
    // clock time into an instant.
    ScopedZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
    platformSetFixedNow(localInstant(2014, 12, 31, 23, 30)); // 22:30 UTC
    ASSERT_EQ(NavLoadFlightPlan(route("ny.gpx", gpx(rtept("45", "9") + rtept("45.5", "9"))).c_str()), 2);
    std::vector<std::string> got = daylightLines("ny.txt");
    // The arrival line is fetched from the end below, third from last ahead of two empty lines, so
    // warnings before it do not shift the index. Departure at 22:30 UTC plus 33 minutes is 23:03
    // UTC, or 0:03 local.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "Check daytime on: 31/12/2014 22:30 UTC (31/12/2014 23:30 local)");
    // 33 minutes later it is the new year on the local clock, not yet in UTC:
    // the almanac is asked for the UTC date.
    EXPECT_EQ(got[got.size() - 3], timesLine("Arrival", 45.5, 9, 31, 12, 2014, 1));
}

// The unit's zone changes what follows in brackets, never the UTC times or
// the warnings: midsummer in Berlin, where the almanac gives 1:58 and 20:20 UTC.
TEST_F(DaylightTest, LocalTimesFollowInBracketsInTheUnitsZone)
{
    struct Case {
        const char* zone;
        const char* checkLine;
        const char* departureLine;
    };
    const Case cases[] = {
        {"CET-1", "Check daytime on: 20/06/2014 12:05 UTC (20/06/2014 13:05 local)",
         "Departure location Sunrise:  1:58 UTC ( 2:58 local), Sunset: 20:20 UTC (21:20 local) "},
        {"AEST-10", "Check daytime on: 20/06/2014 12:05 UTC (20/06/2014 22:05 local)",
         "Departure location Sunrise:  1:58 UTC (11:58 local), Sunset: 20:20 UTC ( 6:20 local) "},
        {"MST7", "Check daytime on: 20/06/2014 12:05 UTC (20/06/2014  5:05 local)",
         "Departure location Sunrise:  1:58 UTC (18:58 local), Sunset: 20:20 UTC (13:20 local) "},
        // Unknown, or known to be UTC itself: nothing in brackets.
        {"", "Check daytime on: 20/06/2014 12:05 UTC", "Departure location Sunrise:  1:58 UTC, Sunset: 20:20 UTC "},
        {"UTC0", "Check daytime on: 20/06/2014 12:05 UTC",
         "Departure location Sunrise:  1:58 UTC, Sunset: 20:20 UTC "},
    };
    // Hours ahead of UTC, matched to cases by index, so both arrays must keep the same order and
    // length. The signs are the reverse of the zone strings: MST7 is -7.
    const int offsets[] = {1, 10, -7, 0, 0};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.zone);
        // Stays alive through the load and the checks, and restores TZ even when an ASSERT leaves
        // the test early.
        ScopedZone zone(c.zone);
        platformSetFixedNow(utcInstant(2014, 6, 20, 12, 5));
        // A name for each row gives it its own route and log, so no row reads the lines of
        // another.
        const std::string name = "zone" + std::to_string(i);
        ASSERT_EQ(NavLoadFlightPlan(route(name + ".gpx", gpx(rtept("52", "13") + rtept("52.5", "13.5"))).c_str()), 2);
        std::vector<std::string> got = daylightLines(name + ".txt");
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got[0], c.checkLine);
        EXPECT_EQ(got[1], c.departureLine);
        EXPECT_EQ(got[2], timesLine("Arrival", 52.5, 13.5, 20, 6, 2014, offsets[i]));
        // Drops this row's plan before the next one is loaded.
        NavRelease();
    }
}

// Far east and far west of Greenwich the sun rises in one UTC day and sets in
// the next: at Lake Keepit (30.9S 150.5E) in January civil dawn is 18:40 UTC
// and dusk 9:32 UTC; at Phoenix (33.4N 112W) in June 11:49 and 3:09 UTC.
TEST_F(DaylightTest, NightIsJudgedInUtcAcrossTheTurnOfTheUtcDay)
{
    struct Case {
        const char* zone;
        int localOffset;
        double latDeg, lonDeg;
        int day, month, hour, minute; // departure, UTC
        bool departureNight, arrivalNight;
    };
    // Dawn is later than dusk on the UTC clock here, so daytime is after dawn or before dusk;
    // testing for a time between the two would never find day. At Lake Keepit 20:38 is past 18:40
    // and so day, while 12:00 lies between 9:32 and 18:40 and so is night.
    const Case cases[] = {
        {"AEST-10", 10, -30.87, 150.53, 14, 1, 20, 38, false, false}, // 6:38 local, after dawn
        {"AEST-10", 10, -30.87, 150.53, 14, 1, 12, 0, true, true},    // 22:00 local
        {"AEST-10", 10, -30.87, 150.53, 14, 1, 9, 10, false, true},   // lands at 9:40 UTC, after dusk
        {"AEST-10", 10, -30.87, 150.53, 14, 1, 18, 20, true, false},  // takes off before dawn, lands after
        {"MST7", -7, 33.43, -112.0, 20, 6, 2, 0, false, false},       // 19:00 local on the 19th
        {"MST7", -7, 33.43, -112.0, 20, 6, 4, 0, true, true},         // 21:00 local
        {"MST7", -7, 33.43, -112.0, 20, 6, 12, 0, false, false},      // 5:00 local
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.zone << " " << c.hour << ":" << c.minute);
        ScopedZone zone(c.zone);
        platformSetFixedNow(utcInstant(2014, c.month, c.day, c.hour, c.minute));
        // Half an hour to a point 0.1 degrees north.
        cruiseFor(c.latDeg, c.lonDeg, c.latDeg + 0.1, c.lonDeg, 0.5);
        const std::string name = "wrap" + std::to_string(n++);
        const std::string lat = std::to_string(c.latDeg), lon = std::to_string(c.lonDeg);
        const std::string lat2 = std::to_string(c.latDeg + 0.1);
        ASSERT_EQ(NavLoadFlightPlan(route(name + ".gpx", gpx(rtept(lat, lon) + rtept(lat2, lon))).c_str()), 2);
        std::vector<std::string> got = daylightLines(name + ".txt");
        // Lines are searched for by content because their positions depend on which warnings a row
        // produces.
        auto has = [&got](const std::string& line) { return std::find(got.begin(), got.end(), line) != got.end(); };
        EXPECT_EQ(has("WARNING: Departure at this time will be in the night."), c.departureNight);
        EXPECT_EQ(has("WARNING: Arrival at this time will be in the night."), c.arrivalNight);
        EXPECT_TRUE(has(timesLine("Departure", c.latDeg, c.lonDeg, c.day, c.month, 2014, c.localOffset)));
        // The latest landing is 20:38 plus 30 minutes, 21:08 UTC, so the arrival shares the
        // departure's UTC date in every row.
        EXPECT_TRUE(has(timesLine("Arrival", c.latDeg + 0.1, c.lonDeg, c.day, c.month, 2014, c.localOffset)));
        NavRelease();
    }
}

} // namespace
