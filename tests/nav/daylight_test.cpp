#include "nav/daylight.h"

#include "geo/geodesy.h"
#include "geo/units.h"
#include "plan_fixture.h"

#include <cmath>

using namespace plantest;

namespace {

const double ZENITH = deg2rad(96.0);

TEST(SunriseSunset, CivilTwilightAtBerlinMidsummer)
{
    double rise = 0, set = 0;
    sunriseSunset(deg2rad(52), deg2rad(-13), 20, 6, 2014, ZENITH, 0, rise, set);
    EXPECT_NEAR(rise, 1 + 58 / 60.0, 1 / 60.0);
    EXPECT_NEAR(set, 20 + 20 / 60.0, 1 / 60.0);
    double riseCet = 0, setCet = 0;
    sunriseSunset(deg2rad(52), deg2rad(-13), 20, 6, 2014, ZENITH, 1, riseCet, setCet);
    EXPECT_DOUBLE_EQ(riseCet, rise + 1);
    EXPECT_DOUBLE_EQ(setCet, set + 1);
}

TEST(SunriseSunset, NoSolutionInPolarNightAndWhiteNights)
{
    struct Case {
        double latDeg;
        int day, month;
    };
    for (Case c : {Case{80, 20, 12}, Case{70, 20, 6}, Case{-80, 20, 6}}) {
        SCOPED_TRACE(c.latDeg);
        double rise = 0, set = 0;
        sunriseSunset(deg2rad(c.latDeg), deg2rad(-15), c.day, c.month, 2014, ZENITH, 1, rise, set);
        EXPECT_EQ(rise, -1.0);
        EXPECT_EQ(set, -1.0);
    }
    // Results stay within one day whatever the longitude.
    for (double lonDeg : {-179.0, -90.0, 0.0, 90.0, 179.0}) {
        double rise = 0, set = 0;
        sunriseSunset(deg2rad(10), deg2rad(lonDeg), 1, 1, 2015, ZENITH, 1, rise, set);
        EXPECT_GE(rise, 0.0);
        EXPECT_LE(rise, 24.0);
        EXPECT_GE(set, 0.0);
        EXPECT_LE(set, 24.0);
    }
}

class DaylightTest : public PlanTest {
protected:
    // The route log's lines after the totals' empty line.
    std::vector<std::string> daylightLines(const std::string& name)
    {
        std::vector<std::string> all = lines(testutil::readFile(root.card("Routes/" + name)));
        for (size_t i = 0; i < all.size(); i++) {
            if (all[i].rfind("TOTAL fuel needed", 0) == 0) {
                return {all.begin() + static_cast<long>(i) + 2, all.end()};
            }
        }
        return {};
    }

    static std::string timesLine(const char* where, double latDeg, double lonDeg, int day, int month, int year)
    {
        double rise = 0, set = 0;
        sunriseSunset(deg2rad(latDeg), deg2rad(-lonDeg), day, month, year, ZENITH, 1, rise, set);
        int rh = 0, rm = 0, sh = 0, sm = 0;
        float s = 0;
        splitHours(rise, rh, rm, s);
        splitHours(set, sh, sm, s);
        char text[128];
        std::snprintf(text, sizeof text, "%s location Sunrise: %2d:%02d, Sunset: %2d:%02d ", where, rh, rm, sh, sm);
        return text;
    }

    // Cruise speed that makes the leg last exactly the given hours.
    static void cruiseFor(double lat1, double lon1, double lat2, double lon2, double hours)
    {
        config.cruiseSpeed = rad2km(gcDistance(deg2rad(lat1), deg2rad(-lon1), deg2rad(lat2), deg2rad(-lon2))) / hours;
    }
};

TEST_F(DaylightTest, DaytimeFlightHasNoWarnings)
{
    platformSetFixedNow(localInstant(2014, 6, 20, 12, 5));
    ASSERT_EQ(NavLoadFlightPlan(route("day.gpx", gpx(rtept("52", "13") + rtept("52.5", "13.5"))).c_str()), 2);
    std::vector<std::string> got = daylightLines("day.txt");
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "Check daytime on: 20/06/2014 12:05");
    EXPECT_EQ(got[1], "Departure location Sunrise:  2:58, Sunset: 21:20 ");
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
    EXPECT_EQ(got[0], "Check daytime on: 20/03/2014 22:00");
    EXPECT_EQ(got[1], "WARNING: Departure at this time will be in the night.");
    EXPECT_EQ(got[2], timesLine("Departure", 60, 10, 20, 3, 2014));
    EXPECT_EQ(got[3], "WARNING: Arrival at this time will be in the night."); // 01:00
    EXPECT_EQ(got[4], timesLine("Arrival", 62.7, 10, 21, 3, 2014));
    ASSERT_NE(timesLine("Arrival", 62.7, 10, 21, 3, 2014), timesLine("Arrival", 62.7, 10, 20, 3, 2014));
}

TEST_F(DaylightTest, ArrivalAtExactlyMidnightStaysOnTheSameDay)
{
    platformSetFixedNow(localInstant(2014, 3, 31, 12, 0));
    cruiseFor(60, 10, 61, 10, 12.0);
    ASSERT_EQ(NavLoadFlightPlan(route("mid.gpx", gpx(rtept("60", "10") + rtept("61", "10"))).c_str()), 2);
    std::vector<std::string> got = daylightLines("mid.txt");
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], "Check daytime on: 31/03/2014 12:00");
    EXPECT_EQ(got[1], timesLine("Departure", 60, 10, 31, 3, 2014));
    EXPECT_EQ(got[2], "WARNING: Arrival at this time will be in the night.");
    EXPECT_EQ(got[3], timesLine("Arrival", 61, 10, 31, 3, 2014));
}

TEST_F(DaylightTest, PolarNightWarnsAndPrintsNoTimes)
{
    platformSetFixedNow(localInstant(2014, 12, 20, 12, 0));
    ASSERT_EQ(NavLoadFlightPlan(route("polar.gpx", gpx(rtept("80", "15") + rtept("80.5", "16"))).c_str()), 2);
    std::vector<std::string> got = daylightLines("polar.txt");
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[1], "WARNING: The sun never rises on the departure location (on the specified date).");
    EXPECT_EQ(got[2], "WARNING: Departure at this time will be in the night.");
    EXPECT_EQ(got[3], "Departure location Sunrise: -1:00, Sunset: -1:00 ");
    EXPECT_EQ(got[4], "WARNING: The sun never rises on the arrival location (on the specified date).");
    EXPECT_EQ(got[5], "WARNING: Arrival at this time will be in the night.");
    EXPECT_EQ(got[6], "Arrival location Sunrise: -1:00, Sunset: -1:00 ");
}

TEST_F(DaylightTest, DateAndTimeAreLocal)
{
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    platformSetFixedNow(localInstant(2014, 12, 31, 23, 30)); // 22:30 UTC
    ASSERT_EQ(NavLoadFlightPlan(route("ny.gpx", gpx(rtept("45", "9") + rtept("45.5", "9"))).c_str()), 2);
    std::vector<std::string> got = daylightLines("ny.txt");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "Check daytime on: 31/12/2014 23:30");
    // 33 minutes later it is the new year at the destination.
    EXPECT_EQ(got[got.size() - 3], timesLine("Arrival", 45.5, 9, 1, 1, 2015));
}

} // namespace
