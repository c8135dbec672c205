// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/route.h"

#include "geo/geodesy.h"
#include "geo/units.h"
#include "plan_fixture.h"

#include <cmath>

using namespace plantest;

namespace {

// The values are latitude, longitude, altitude in metres and name. A to B runs due north along 9°E
// and B to C heads east along 45.5°N, so the first leg's courses fall on the 0/360 wrap and the
// second's differ slightly between start and end.
const std::string ABC = rtept("45", "9", "100", "A") + rtept("45.5", "9", "400", "B") + rtept("45.5", "10", "1000", "C");

// Worked at 100 km/h: 55.597 km takes 0.55597 h, or 0:33:21, and the 300 m climb gives 300 / 55597
// = 0.54 % and 300 m / 2001 s = 0.15 m/s. Seconds are cut, not rounded: 77.937 km takes 46 min
// 45.7 s and prints as 0:46:45. The total is summed before rounding, so it ends in 535 although
// the printed legs add up to 133.534. Each leg fills ten entries including its blank line, which
// is what the fixed indices in the later tests count on.
const std::vector<std::string> ABC_LOG = {
    "* Travel from A to B",
    "Initial course to WP: 360.000\u00b0",
    "Final   course to WP: 000.000\u00b0",
    "Horizontal distance to WP is: 55.597 Km",
    "Flight time to WP:  0:33:21",
    "Initial altitude: 100 m  328 Ft",
    "Final altitude: 400 m  1312 Ft",
    "Slope: 0.54 %",
    "Estimated climb rate: 0.15 m/s  30 Ft/min",
    "",
    "* Travel from B to C",
    "Initial course to WP: 089.643\u00b0",
    "Final   course to WP: 090.357\u00b0",
    "Horizontal distance to WP is: 77.937 Km",
    "Flight time to WP:  0:46:45",
    "Initial altitude: 400 m  1312 Ft",
    "Final altitude: 1000 m  3281 Ft",
    "Slope: 0.77 %",
    "Estimated climb rate: 0.21 m/s  42 Ft/min",
    "",
    "TOTAL distance from departure along all WPs to Navigator.destination is: 133.535 Km",
    "TOTAL flight time:  1:20:07",
    "TOTAL fuel needed: 20.03 liters",
    "",
};

class RouteTest : public PlanTest {};

TEST_F(RouteTest, LogOfThreeWaypointsMatchesTheWorkedExample)
{
    std::string path = route("abc.gpx", gpx(ABC));
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 3);
    std::string text = testutil::readFile(root.card("Routes/abc.txt"));
    std::vector<std::string> got = lines(text);
    ASSERT_GE(got.size(), ABC_LOG.size() + 1);
    for (size_t i = 0; i < ABC_LOG.size(); i++) {
        EXPECT_EQ(got[i], ABC_LOG[i]) << "line " << i + 1;
    }
    // The degree sign is the two UTF-8 bytes, not Latin-1.
    EXPECT_NE(text.find("360.000\xC2\xB0\n"), std::string::npos);
    EXPECT_EQ(got[ABC_LOG.size()], "Check daytime on: 20/06/2014 12:00 UTC");

    EXPECT_EQ(Navigator.status, NAV_READY);
    // The log pointer is null again once planning ends; a reversal has to open the file anew for
    // appending.
    EXPECT_EQ(Navigator.routeLog, nullptr);
    EXPECT_DOUBLE_EQ(Navigator.desiredTrack, TWO_PI);
    // The tolerance is half of the last printed digit, as the reference value comes from the log
    // text.
    EXPECT_NEAR(Navigator.totalDistance, 133.535, 5e-4);
    EXPECT_EQ(Navigator.doneDistance, 0.0);
    // The first target is the waypoint after the departure, so the distances to go start with the
    // leg A to B.
    EXPECT_STREQ(Navigator.currentWayPoint->name, "B");
    EXPECT_STREQ(Navigator.destination->name, "C");
    EXPECT_NEAR(Navigator.legDistToGo, 55.597, 5e-4);
    EXPECT_EQ(Navigator.legSpeed, 100.0);
    EXPECT_DOUBLE_EQ(Navigator.legTimeToGo, Navigator.legDistToGo / 100.0);
    EXPECT_DOUBLE_EQ(Navigator.totDistToGo, Navigator.totalDistance);
    EXPECT_EQ(Navigator.totSpeed, 100.0);

    // Bisector only at the intermediate waypoint.
    const WayPoint* a = Navigator.departure;
    // A leg's data sits in the waypoint where the leg ends: b->finalCourse is the course arriving
    // at B, c->initialCourse the one leaving B towards C. This is why the departure's legDistance
    // is 0.
    const WayPoint* b = a->next;
    const WayPoint* c = b->next;
    double b1 = 0, b2 = 0;
    turnBisector(b->finalCourse, c->initialCourse, b1, b2);
    EXPECT_DOUBLE_EQ(b->bisector1, b1);
    EXPECT_DOUBLE_EQ(b->bisector2, b2);
    EXPECT_EQ(a->bisector1, 0.0);
    EXPECT_EQ(c->bisector1, 0.0);
    EXPECT_EQ(a->legDistance, 0.0);
}

TEST_F(RouteTest, EtaStartsFromGpsTimeOrElseLocalTimeOfDay)
{
    // In June this zone is two hours ahead of UTC, so 9:30 local is 7:30 UTC and an ETA started
    // from the wrong clock would be off by two hours. tzset makes the C library take up the new TZ
    // value.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    platformSetFixedNow(localInstant(2014, 6, 20, 9, 30));
    std::string path = route("abc.gpx", gpx(ABC));
    double hours = 133.535 / 100.0;

    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 3);
    // The ETA is in hours of the day: 9.5 + 1.33535 = 10.835. Rounding the distance to 0.0005 km
    // shifts it by at most 0.000005 h, which is within the tolerance.
    EXPECT_NEAR(Navigator.eta, 9.5 + hours, 1e-5);

    // A quarter of an hour away from the system clock's 7:30 UTC, so the result shows which source
    // was used.
    setGpsTime(7.0f * 3600 + 15 * 60); // UTC
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 3);
    EXPECT_NEAR(Navigator.eta, 7.25 + hours, 1e-5);
}

TEST_F(RouteTest, OneWaypointRouteWritesOnlyItsLineAndArrivalDaylight)
{
    std::string path = route("one.gpx", gpx(rtept("52", "13", "", "Solo")));
    // Neither value can be mistaken for the 0.0 and -1.0 expected after loading.
    Navigator.legDistToGo = 12.0; // display values stay as they were
    Navigator.totalDistance = 99.0;
    Navigator.status = NAV_NOT_SET;
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 1);
    EXPECT_EQ(Navigator.status, NAV_READY);
    EXPECT_EQ(Navigator.currentWayPoint, Navigator.departure);
    EXPECT_EQ(Navigator.destination, Navigator.departure);
    EXPECT_EQ(Navigator.totalDistance, 0.0);
    EXPECT_EQ(Navigator.legDistToGo, -1.0); // reset by the free before loading, not by planning
    std::vector<std::string> got = lines(testutil::readFile(root.card("Routes/one.txt")));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "* Route with only one waypoint: Solo");
    EXPECT_EQ(got[1], "Arrival location Sunrise:  1:58 UTC, Sunset: 20:20 UTC ");
    EXPECT_EQ(got[2], "");
    EXPECT_EQ(got[3], "");
}

TEST_F(RouteTest, ReversalSwapsTheListAndAppendsANewPlan)
{
    std::string path = route("abc.gpx", gpx(ABC));
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 3);
    // Kept to prove that reversals leave the first plan's text untouched and only add after it.
    std::string before = testutil::readFile(root.card("Routes/abc.txt"));

    // Any navigation status may be interrupted.
    for (NavStatus s : {NAV_READY, NAV_TO_WAYPOINT, NAV_ENDED}) {
        SCOPED_TRACE(s);
        // Each pass reverses the result of the pass before, so after three passes the order is the
        // opposite of the loaded one.
        Navigator.status = s;
        ASSERT_EQ(NavReverseRoute(), 1);
        EXPECT_EQ(Navigator.status, NAV_READY);
    }
    // Three reversals: C-B-A.
    std::vector<std::string> order = names();
    EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"}));
    // Walks the list by next and checks that the reversal also renumbered seq from 0 and turned
    // the prev links round; prev ends on the last node, which must be the destination.
    int seq = 0;
    const WayPoint* prev = nullptr;
    for (const WayPoint* w = Navigator.departure; w != nullptr; w = w->next) {
        EXPECT_EQ(w->seq, seq++);
        EXPECT_EQ(w->prev, prev);
        prev = w;
    }
    EXPECT_EQ(Navigator.destination, prev);
    EXPECT_STREQ(Navigator.destination->name, "A");
    EXPECT_STREQ(Navigator.currentWayPoint->name, "B");
    EXPECT_EQ(Navigator.routeLog, nullptr);

    std::string text = testutil::readFile(root.card("Routes/abc.txt"));
    ASSERT_EQ(text.compare(0, before.size(), before), 0);
    std::string appended = text.substr(before.size());
    const std::string marker = "\n\n\nREVERSED ROUTE\n\n";
    ASSERT_EQ(appended.compare(0, marker.size(), marker), 0);
    // This is the text after the first marker, so it starts with the plan of the first reversal, C
    // to B to A.
    std::vector<std::string> plan = lines(appended.substr(marker.size()));
    ASSERT_GT(plan.size(), 14u);
    EXPECT_EQ(plan[0], "* Travel from C to B");
    // The way back starts on the opposite of the old arrival course at C: 90.357 + 180 = 270.357.
    EXPECT_EQ(plan[1], "Initial course to WP: 270.357\u00b0");
    EXPECT_EQ(plan[3], "Horizontal distance to WP is: 77.937 Km");
    EXPECT_EQ(plan[5], "Initial altitude: 1000 m  3281 Ft");
    EXPECT_EQ(plan[8], "Estimated climb rate: -0.21 m/s  -42 Ft/min");
    EXPECT_EQ(plan[10], "* Travel from B to A");
    EXPECT_EQ(plan[11], "Initial course to WP: 180.000\u00b0");
    EXPECT_EQ(plan[20], "TOTAL distance from departure along all WPs to Navigator.destination is: 133.535 Km");
    size_t markers = 0;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        markers++;
    }
    EXPECT_EQ(markers, 3u);
}

TEST_F(RouteTest, ReversalIsRefusedWithoutAPlannedRouteOfTwo)
{
    // A refusal returns 0 and writes nothing to the program log, as the check at the end confirms
    // for all four cases.
    EXPECT_EQ(NavReverseRoute(), 0); // not initialised
    ASSERT_EQ(NavLoadFlightPlan(route("one.gpx", gpx(rtept("1", "2"))).c_str()), 1);
    EXPECT_EQ(NavReverseRoute(), 0);
    ASSERT_EQ(NavLoadFlightPlan(route("abc.gpx", gpx(ABC)).c_str()), 3);
    Navigator.status = NAV_BUSY;
    EXPECT_EQ(NavReverseRoute(), 0);
    Navigator.status = NAV_READY;
    NavFreeRoute();
    EXPECT_EQ(NavReverseRoute(), 0);
    EXPECT_EQ(programLog(), "");
}

TEST_F(RouteTest, ReversalWithoutWritableLogFreesTheRoute)
{
    // The log is written beside the GPX file under the same base name, here sub/abc.txt.
    std::string dir = root.card("Routes/sub");
    testutil::makeDirs(dir);
    std::string path = dir + "/abc.gpx";
    testutil::writeFile(path, gpx(ABC));
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 3);
    // Replace the log by a directory: it can no longer be opened for appending.
    std::remove((dir + "/abc.txt").c_str());
    testutil::makeDirs(dir + "/abc.txt");
    // The result is 0 as for a refusal, but here an error is logged and the route is gone, so the
    // caller has to load a plan again.
    EXPECT_EQ(NavReverseRoute(), 0);
    EXPECT_EQ(programLog(), "ERROR not possible to write the route log file.\n");
    EXPECT_EQ(Navigator.status, NAV_NO_ROUTE);
    EXPECT_EQ(Navigator.numWayPoints, 0);
    EXPECT_EQ(Navigator.departure, nullptr);
}

TEST_F(RouteTest, CalculationRefusals)
{
    Navigator.status = NAV_READY;
    EXPECT_EQ(NavCalculateRoute(), -1);
    Navigator.status = NAV_NO_ROUTE;
    // The status stays NAV_BUSY after this failure. The calls below run in that state and still
    // get as far as the waypoint checks.
    EXPECT_EQ(NavCalculateRoute(), -5);
    EXPECT_EQ(Navigator.status, NAV_BUSY);

    // Value-initialised, so next is null in both; that is what later gives -3 although the count
    // says 2.
    WayPoint a {};
    WayPoint b {};
    Navigator.departure = &a;
    Navigator.currentWayPoint = &b;
    Navigator.numWayPoints = 0;
    EXPECT_EQ(NavCalculateRoute(), -4);
    Navigator.numWayPoints = 2; // but the departure has no successor
    EXPECT_EQ(NavCalculateRoute(), -3);
    // Navigator outlives this test, while a and b are locals: its pointers must be cleared before
    // they go out of scope.
    Navigator.departure = nullptr;
    Navigator.currentWayPoint = nullptr;
    Navigator.numWayPoints = 0;
}

TEST_F(RouteTest, ZeroCruiseSpeedPrintsUnknownTimes)
{
    config.cruiseSpeed = 0;
    // Late enough that the usual 1:20 flight at 100 km/h would end after midnight, on the 21st.
    platformSetFixedNow(localInstant(2014, 6, 20, 23, 0));
    std::string path = route("abc.gpx", gpx(ABC));
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 3);
    std::vector<std::string> got = lines(testutil::readFile(root.card("Routes/abc.txt")));
    ASSERT_GT(got.size(), 30u);
    EXPECT_EQ(got[4], "Flight time to WP: --:--:--");
    EXPECT_EQ(got[14], "Flight time to WP: --:--:--");
    EXPECT_EQ(got[21], "TOTAL flight time: --:--:--");
    // An endless flight time brings the climb rate to zero and the fuel to infinity; only the
    // times have a placeholder.
    EXPECT_EQ(got[8], "Estimated climb rate: 0.00 m/s  0 Ft/min");
    EXPECT_EQ(got[22], "TOTAL fuel needed: inf liters");
    // The arrival does not move to another date.
    EXPECT_EQ(got[24], "Check daytime on: 20/06/2014 23:00 UTC");
    EXPECT_EQ(got[25], "WARNING: Departure at this time will be in the night.");
    EXPECT_EQ(got[27], "WARNING: Arrival at this time will be in the night.");
    EXPECT_EQ(Navigator.status, NAV_READY);
}

TEST_F(RouteTest, CoincidentWaypointsGiveAZeroLegPrintedAsIs)
{
    std::string path = route("same.gpx", gpx(rtept("45", "9", "100", "A") + rtept("45", "9", "200", "A2")));
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 2);
    std::vector<std::string> got = lines(testutil::readFile(root.card("Routes/same.txt")));
    EXPECT_EQ(got[3], "Horizontal distance to WP is: 0.000 Km");
    EXPECT_EQ(got[4], "Flight time to WP:  0:00:00");
    // The 100 m climb over no distance and in no time is a floating-point division by zero, which
    // prints as inf; the flight time itself is 0 km / 100 km/h = 0.
    EXPECT_EQ(got[7], "Slope: inf %");
    EXPECT_EQ(got[8], "Estimated climb rate: inf m/s  inf Ft/min");
}

} // namespace
