// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/route.h"
#include "geo/units.h"
#include "plan_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace plantest;

namespace {

// Checks how a plan is loaded, refused, reversed and freed, mostly through the global Navigator
// and the route log beside the plan. A typical test writes a small GPX file to the card, loads it,
// and compares the return value, the program log, the pilot's message and the waypoint list. A
// refused load must leave an empty route, which one shared helper verifies. The last test runs a
// reader thread against repeated loads, with gps.mutex as the only thing that keeps the list whole
// for it.
class LoaderTest : public PlanTest {
protected:
    // Describes the state after a load that failed on its file. A null path is different: it is
    // refused earlier and leaves NAV_NOT_SET, not NAV_NO_ROUTE.
    void expectEmptyRoute()
    {
        EXPECT_EQ(Navigator.status, NAV_NO_ROUTE);
        EXPECT_EQ(Navigator.numWayPoints, 0);
        EXPECT_EQ(Navigator.departure, nullptr);
        EXPECT_EQ(Navigator.currentWayPoint, nullptr);
        EXPECT_EQ(Navigator.destination, nullptr);
        // The log stream is never left open behind a failure.
        EXPECT_EQ(Navigator.routeLog, nullptr);
    }
};

TEST_F(LoaderTest, MissingPathIsRefusedBeforeAnythingChanges)
{
    EXPECT_EQ(NavLoadFlightPlan(nullptr), -1);
    EXPECT_EQ(Navigator.status, NAV_NOT_SET);
    EXPECT_EQ(programLog(), "");
}

// Each refusal logs its line with the path, tells the pilot why with the
// file's name, discards the route loaded before it, and leaves no route log.
TEST_F(LoaderTest, FailuresLogTheirLineAndLeaveNoRoute)
{
    // One refused file with everything it must produce: return value, log line and pilot's
    // message.
    struct Case {
        const char* what;
        std::string content; // empty: no file at all
        int result;
        const char* logFormat; // %s is the path
        const char* problem;   // what the pilot reads
    };
    // The results group by how far loading gets: -4 for a file that cannot be read or parsed, -5
    // for no route directly under the root, 0 for a route without child elements, -3 for a route
    // whose elements yield no usable point. So a route with only text gives 0, while one with a
    // name and a description gives -3.
    const std::vector<Case> cases = {
        {"missing file", "", -4, "ERROR no such file '%s': No such file or directory\n",
         "ERROR: bad.gpx: No such file or directory"},
        {"not XML", "this is no gpx <", -4, "ERROR GPX file not well-formed: '%s' line 1: Could not determine tag type\n",
         "ERROR: bad.gpx line 1: Could not determine tag type"},
        {"nothing but blanks", "\n \n", -4, "ERROR GPX file not well-formed: '%s' line 3: No document element found\n",
         "ERROR: bad.gpx line 3: No document element found"},
        {"unclosed element", "<gpx>\n<rte>\n<rtept lat=\"1\" lon=\"2\">\n</rte>\n</gpx>\n", -4,
         "ERROR GPX file not well-formed: '%s' line 4: Start-end tags mismatch\n",
         "ERROR: bad.gpx line 4: Start-end tags mismatch"},
        {"cut short, CR LF lines", "<gpx>\r\n<rte>\r\n<rtept lat=\"1\" lon=\"2\"/>\r\n<rtept lat=\"1", -4,
         "ERROR GPX file not well-formed: '%s' line 4: Error parsing element attribute\n",
         "ERROR: bad.gpx line 4: Error parsing element attribute"},
        {"no route", "<gpx><wpt lat=\"1\" lon=\"2\"/><wpt lat=\"3\" lon=\"4\"/><trk/></gpx>", -5,
         "ERROR no route found in GPX file: '%s'\n", "No route in bad.gpx: 2 waypoints, 1 track"},
        {"route deeper than the root's children", "<gpx><trk><rte>" + rtept("1", "2") + "</rte></trk><trk/></gpx>", -5,
         "ERROR no route found in GPX file: '%s'\n", "No route in bad.gpx: 0 waypoints, 2 tracks"},
        {"empty route", "<gpx><rte></rte></gpx>", 0, "ERROR no waypoints found in route in GPX file: '%s'\n",
         "ERROR: the route in bad.gpx has no points"},
        {"route with text only", "<gpx><rte>just text</rte></gpx>", 0,
         "ERROR no waypoints found in route in GPX file: '%s'\n", "ERROR: the route in bad.gpx has no points"},
        {"route without points", "<gpx><rte><name>R</name><desc>d</desc></rte></gpx>", -3,
         "ERROR: NavCalculateRoute FAILED.\n", "ERROR: the route in bad.gpx has no point with a position"},
        {"first point without lat", "<gpx><rte><rtept lon=\"2\"/>" + rtept("1", "2") + "</rte></gpx>", -3,
         "ERROR: NavCalculateRoute FAILED.\n", "ERROR: the route in bad.gpx has no point with a position"},
        {"first point at an impossible latitude", "<gpx><rte>" + rtept("nan", "2") + rtept("1", "2") + "</rte></gpx>",
         -3, "ERROR: NavCalculateRoute FAILED.\n", "ERROR: the route in bad.gpx has no point with a position"},
    };
    std::string good = route("good.gpx", gpx(rtept("45", "9", "", "A") + rtept("46", "9", "", "B")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each failure also discards the route loaded before it.
        ASSERT_EQ(NavLoadFlightPlan(good.c_str()), 2);
        // The good load also has to clear the message that the case before it left behind.
        EXPECT_STREQ(NavLoadProblem(), "");
        std::string path = root.card("Routes/bad.gpx");
        // Removes the file of the case before, so that an empty content really means a missing
        // file. The first case has nothing to remove, hence the ignored result.
        std::remove(path.c_str());
        if (!c.content.empty()) {
            testutil::writeFile(path, c.content);
        }
        // Drops what the good load logged, so that the next read holds the refusal's line alone.
        programLog();
        EXPECT_EQ(NavLoadFlightPlan(path.c_str()), c.result);
        std::string expected = c.logFormat;
        // The line about NavCalculateRoute has no placeholder and is compared as it stands.
        if (size_t at = expected.find("%s"); at != std::string::npos) {
            expected.replace(at, 2, path);
        }
        EXPECT_EQ(programLog(), expected);
        EXPECT_STREQ(NavLoadProblem(), c.problem);
        expectEmptyRoute();
        EXPECT_FALSE(testutil::fileExists(root.card("Routes/bad.txt"))) << "a route log for a refused plan";
    }
}

// A plan that was loaded once and is refused after a change keeps the route
// log of its last load; a plan that loads again gets a new one.
TEST_F(LoaderTest, RefusedReloadLeavesTheEarlierRouteLog)
{
    std::string path = route("plan.gpx", gpx(rtept("45", "9", "", "A") + rtept("46", "9", "", "B")));
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 2);
    const std::string planned = testutil::readFile(root.card("Routes/plan.txt"));
    ASSERT_EQ(planned.rfind("* Travel from A to B\n", 0), 0u);
    // The point is never closed, so parsing fails and the load ends before the route log is
    // touched.
    testutil::writeFile(path, "<gpx><rte><rtept lat=\"45\" lon=\"9\"></rte></gpx>");
    EXPECT_EQ(NavLoadFlightPlan(path.c_str()), -4);
    EXPECT_EQ(testutil::readFile(root.card("Routes/plan.txt")), planned);
    // The same name gives the same place on the card, so path now leads to the new content.
    route("plan.gpx", gpx(rtept("45", "9", "", "C") + rtept("46", "9", "", "D")));
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 2);
    EXPECT_EQ(testutil::readFile(root.card("Routes/plan.txt")).rfind("* Travel from C to D\n", 0), 0u);
}

TEST_F(LoaderTest, DirectoryNamedLikeAPlanIsNoFile)
{
    // The Routes scan takes any entry whose name ends in gpx, folders included.
    std::string path = root.card("Routes/flightgpx");
    testutil::makeDirs(path);
    EXPECT_EQ(NavLoadFlightPlan(path.c_str()), -4);
    EXPECT_EQ(programLog(), "ERROR no such file '" + path + "': Is a directory\n");
    EXPECT_STREQ(NavLoadProblem(), "ERROR: flightgpx: Is a directory");
    expectEmptyRoute();
}

TEST_F(LoaderTest, RouteLogThatCannotBeCreated)
{
    std::string path = route("plan.gpx", gpx(rtept("45", "9") + rtept("46", "9")));
    // A directory that already bears the log's name makes opening the log for writing fail, while
    // the plan itself is good.
    testutil::makeDirs(root.card("Routes/plan.txt"));
    EXPECT_EQ(NavLoadFlightPlan(path.c_str()), -3);
    EXPECT_EQ(programLog(), "ERROR not possible to write the route log file.\n");
    EXPECT_STREQ(NavLoadProblem(), "ERROR: cannot write the route log plan.txt: Is a directory");
    expectEmptyRoute();
}

// How far the planned departure lies from the aircraft, once there is a
// position fix: a degree of latitude is 111.195 km on the 6371 km sphere.
TEST_F(LoaderTest, DistanceFromTheAircraftToTheDeparture)
{
    // Takes degrees with east positive and stores radians with east negative. A latitude of 100 is
    // the marker for "no latitude", and the lock is held because the fix is shared state.
    auto setFix = [](int mode, double latDeg, double lonDegEast) {
        std::lock_guard lock(gps.mutex);
        gps.fix = mode;
        gps.latitude = latDeg == 100.0 ? GPS_NO_LATITUDE : deg2rad(latDeg);
        gps.longitude = deg2rad(-lonDegEast);
    };
    setFix(3, 46.0, 9.0);
    EXPECT_EQ(NavDepartureDistanceKm(), -1.0) << "no route";
    ASSERT_EQ(NavLoadFlightPlan(route("plan.gpx", gpx(rtept("45", "9") + rtept("45.5", "9.5"))).c_str()), 2);
    // From 46 to 45 degrees on the same meridian is one degree, thus 111.195 km.
    EXPECT_NEAR(NavDepartureDistanceKm(), 111.195, 0.001);
    setFix(3, 45.0, 9.0);
    EXPECT_NEAR(NavDepartureDistanceKm(), 0.0, 1e-9);
    setFix(2, -45.0, -171.0); // the antipode, in a 2D fix
    // Half the globe is 180 degrees, and 180 times 111.195 km is 20015.1 km. A 2D fix is enough
    // for a distance.
    EXPECT_NEAR(NavDepartureDistanceKm(), 20015.1, 0.1);
    // Either lack alone gives -1: the first two pairs have a good latitude but a mode below 2, the
    // third has mode 3 but no latitude.
    for (auto [mode, lat] : {std::pair {1, 46.0}, std::pair {0, 46.0}, std::pair {3, 100.0}}) {
        SCOPED_TRACE(mode);
        setFix(mode, lat, 9.0);
        EXPECT_EQ(NavDepartureDistanceKm(), -1.0) << "no position fix";
    }
    // The fix is global, so the test puts it back to no position before it ends.
    setFix(0, 100.0, 0.0);
}

// The body holds six points, but the fifth has no longitude and ends the route, so four load and
// the good sixth is ignored. Text that is no number reads as 0, while a missing attribute stops
// the reading.
TEST_F(LoaderTest, PointsAreReadInDocumentOrderWithTheirDefaults)
{
    std::string body = "<name>Route</name>\n"
                       + rtept("45.25", "10.5", "321.5", "First")
                       + "<desc>not a point</desc>\n"
                       + rtept("  46.0xyz", "east", "", "") // strtod prefix and no number
                       + "<rtept lat=\"47\" lon=\"-8\"><ele></ele><name></name></rtept>\n"
                       + rtept("48", "9", "tall", "<![CDATA[49B]]>")
                       + "<rtept lat=\"49\"><name>NoLon</name></rtept>\n"
                       + rtept("50", "9", "1", "After");
    std::string path = route("plan.gpx", gpx(body));
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 4);
    // An empty name element counts as no name. The default number is the position in the route, so
    // the unnamed second and third points become 2 and 3.
    EXPECT_EQ(names(), (std::vector<std::string>{"First", "Unamed WP 2", "Unamed WP 3", "49B"}));

    const WayPoint* w = Navigator.departure;
    EXPECT_EQ(w->seq, 0);
    EXPECT_DOUBLE_EQ(w->latitude, deg2rad(45.25));
    EXPECT_DOUBLE_EQ(w->longitude, deg2rad(-10.5)); // east is negative
    EXPECT_DOUBLE_EQ(w->altitude, 321.5);
    w = w->next;
    EXPECT_EQ(w->seq, 1);
    // Leading blanks and the trailing letters are ignored: "  46.0xyz" reads as 46.
    EXPECT_DOUBLE_EQ(w->latitude, deg2rad(46.0));
    EXPECT_EQ(w->longitude, 0.0);
    EXPECT_EQ(w->altitude, 0.0);
    w = w->next;
    // West 8 in the file becomes plus 8 here, the opposite of the first point's sign.
    EXPECT_DOUBLE_EQ(w->longitude, deg2rad(8.0));
    EXPECT_EQ(w->altitude, 0.0);
    w = w->next;
    EXPECT_EQ(w->altitude, 0.0); // "tall" is no number
    EXPECT_EQ(w->seq, 3);
    EXPECT_EQ(w->next, nullptr);
    EXPECT_EQ(Navigator.destination, w);
}

// A place no map has ends the route there, as a point without coordinates
// does: the points before it are planned, the rest is ignored.
TEST_F(LoaderTest, ImpossiblePlacesEndTheRouteLikeMissingCoordinates)
{
    struct Case {
        const char* lat;
        const char* lon;
        int loaded;
    };
    // The odd point stands third of four, so 2 means that it ended the route and 4 that it was
    // accepted. The limits themselves are valid: 90 and 180 load, -90.5 and -180.5 do not. "1e999"
    // is too large for a double and reads as infinity.
    const std::vector<Case> cases = {
        {"nan", "9", 2},    {"45", "nan", 2},    {"-nan", "9", 2},   {"400", "9", 2},    {"45", "200", 2},
        {"-90.5", "9", 2},  {"45", "-180.5", 2}, {"inf", "9", 2},    {"45", "-inf", 2},  {"1e999", "9", 2},
        {"90", "180", 4},   {"-90", "-180", 4},  {"45", "179.99", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lat=\"" << c.lat << "\" lon=\"" << c.lon << "\"");
        std::string path = route("plan.gpx", gpx(rtept("45", "9", "", "A") + rtept("45.5", "9.5", "", "B")
                                                 + rtept(c.lat, c.lon, "", "Odd") + rtept("46", "9", "", "C")));
        ASSERT_EQ(NavLoadFlightPlan(path.c_str()), c.loaded);
        if (c.loaded == 2) {
            EXPECT_EQ(names(), (std::vector<std::string> {"A", "B"}));
        }
        std::string routeLog = testutil::readFile(root.card("Routes/plan.txt"));
        // None of the point names contains "nan" or "inf", so a name cannot cause a hit in these
        // two searches.
        EXPECT_EQ(routeLog.find("nan"), std::string::npos) << routeLog;
        EXPECT_EQ(routeLog.find("inf"), std::string::npos) << routeLog;
    }
}

// The file has four places, but only the two in the first route count: neither the loose waypoint
// nor the second route's point is added.
TEST_F(LoaderTest, OnlyTheFirstRouteIsRead)
{
    std::string content = "<?xml version=\"1.0\"?>\n<gpx><wpt lat=\"0\" lon=\"0\"><name>W</name></wpt>"
                          "<rte>" + rtept("1", "1", "", "R1a") + rtept("2", "2", "", "R1b") + "</rte>"
                          "<rte>" + rtept("3", "3", "", "R2a") + "</rte></gpx>";
    ASSERT_EQ(NavLoadFlightPlan(route("two.gpx", content).c_str()), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"R1a", "R1b"}));
}

// The replacement goes by length, not by a dot or by case: B.GPX gives B.txt, and flightgpx
// without any dot gives flighttxt.
TEST_F(LoaderTest, RouteLogIsNamedByReplacingTheLastThreeCharacters)
{
    const std::string body = gpx(rtept("1", "1") + rtept("2", "2"));
    for (auto [plan, log] : {std::pair{"B.GPX", "B.txt"}, std::pair{"flightgpx", "flighttxt"}}) {
        SCOPED_TRACE(plan);
        ASSERT_EQ(NavLoadFlightPlan(route(plan, body).c_str()), 2);
        EXPECT_EQ(std::string(Navigator.routeLogPath), root.card(std::string("Routes/") + log));
        std::string text = testutil::readFile(root.card(std::string("Routes/") + log));
        EXPECT_EQ(text.rfind("* Travel from Unamed WP 1 to Unamed WP 2\n", 0), 0u);
    }
}

TEST_F(LoaderTest, ReloadKeepsSpeedsAndGroundAltitude)
{
    config.cruiseSpeed = 120;
    std::string path = route("plan.gpx", gpx(rtept("45", "9") + rtept("46", "9")));
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 2);
    // Nothing has been measured yet, so the average starts from the configured cruise speed.
    EXPECT_EQ(Navigator.legAvgSpeed, 120.0);
    EXPECT_DOUBLE_EQ(Navigator.sunZenithRad, deg2rad(96.0));

    // In flight: measured values that a new plan must not discard.
    Navigator.status = NAV_TO_WAYPOINT;
    Navigator.groundAltitude = 230.0;
    Navigator.legAvgSpeed = 140.0;
    Navigator.totalAvgSpeed = 135.0;
    // A cruise speed unlike the first shows which values a reload renews: legSpeed becomes 90,
    // while the averages stay at 140 and 135.
    config.cruiseSpeed = 90;
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 2);
    EXPECT_EQ(Navigator.status, NAV_READY);
    EXPECT_EQ(Navigator.groundAltitude, 230.0);
    EXPECT_EQ(Navigator.legAvgSpeed, 140.0);
    EXPECT_EQ(Navigator.totalAvgSpeed, 135.0);
    EXPECT_EQ(Navigator.legSpeed, 90.0);
}

// Points can be added only between NavInit and NavCalculateRoute. Before that the status is
// NAV_NOT_SET and after it NAV_READY, and in both the call changes nothing.
TEST_F(LoaderTest, ListOperationsFollowTheStatus)
{
    NavAddWayPoint(0.1, 0.2, 3, "ignored"); // not initialised
    EXPECT_EQ(Navigator.numWayPoints, 0);
    NavInit();
    EXPECT_EQ(Navigator.status, NAV_NO_ROUTE);
    NavAddWayPoint(0.1, 0.2, 3, "P");
    NavAddWayPoint(0.3, 0.4, 5, "Q");
    ASSERT_EQ(Navigator.numWayPoints, 2);
    // While the list is being built, the current waypoint is the one added last.
    EXPECT_STREQ(Navigator.currentWayPoint->name, "Q");
    EXPECT_EQ(Navigator.currentWayPoint->prev, Navigator.departure);
    EXPECT_EQ(NavCalculateRoute(), 1); // no route log open: nothing is written
    NavAddWayPoint(0.5, 0.6, 7, "late");
    EXPECT_EQ(Navigator.numWayPoints, 2);
    EXPECT_EQ(NavGetStatus(), NAV_READY);

    NavFreeRoute();
    EXPECT_EQ(NavGetStatus(), NAV_NO_ROUTE);
    EXPECT_EQ(Navigator.routeLogPath, nullptr);
    // -1 marks a distance as not known, since 0 would be a valid one.
    EXPECT_EQ(Navigator.legDistToGo, -1.0);
    EXPECT_EQ(Navigator.totDistToGo, -1.0);
    EXPECT_EQ(Navigator.alongTrack, -1.0);
    EXPECT_EQ(Navigator.distToTarget, -1.0);
    NavRelease();
    EXPECT_EQ(NavGetStatus(), NAV_NOT_SET);
}

// The GPS thread reads the list under the fix-and-drawing lock whenever the
// status says a route is planned; reloading, reversing and unloading must
// never pull the list from under it.
TEST_F(LoaderTest, ListIsNeverChangedUnderAReaderHoldingTheGpsLock)
{
    std::string body;
    for (int i = 0; i < 50; i++) {
        body += rtept(std::to_string(45 + i * 0.01), std::to_string(9 + i * 0.02), std::to_string(i), "P" + std::to_string(i));
    }
    std::string path = route("long.gpx", gpx(body));
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> inconsistent{0};
    std::thread reader([&] {
        // The lock is taken anew on each turn, so the loading thread can get in between two turns.
        while (!stop) {
            std::lock_guard lock(gps.mutex);
            // The status must be read under the same lock as the list, or it could describe a list
            // that is already gone. The range test below relies on the order of the NavStatus
            // values.
            NavStatus s = Navigator.status;
            // Several passes per hold, as a slow update would take.
            for (int pass = 0; pass < 10 && s >= NAV_READY && s <= NAV_ENDED; pass++) {
                int count = 0;
                size_t chars = 0;
                const WayPoint* last = nullptr;
                for (const WayPoint* w = Navigator.departure; w != nullptr; w = w->next) {
                    chars += std::strlen(w->name);
                    last = w;
                    count++;
                }
                // A whole list has as many nodes as numWayPoints says, ends at destination and has
                // readable names. A list caught half built or half freed would break one of these.
                if (count != Navigator.numWayPoints || last != Navigator.destination || chars == 0) {
                    // Only counted here; the verdict falls in the main thread after the join.
                    inconsistent++;
                }
                reads++;
            }
        }
    });
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 50);
        if (i == 0) {
            // The reader has its turn at least once while a route is planned,
            // however slowly the threads are scheduled (two cores under TSan).
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The main thread does not hold gps.mutex while it waits, otherwise the reader could
            // never get its turn. After ten seconds the loop goes on, and the last check decides
            // whether any read took place.
            while (reads == 0 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Reversing changes a planned list in place of loading a new one, so the reader also meets
        // this kind of change.
        ASSERT_EQ(NavReverseRoute(), 1);
        // Unloads on turns 0, 3, 6 and so on up to 99. The load after such a turn starts from no
        // route, the others replace a route that is still planned.
        if (i % 3 == 0) {
            NavFreeRoute();
        }
    }
    // Must come before the join, because the reader leaves its loop only on this flag.
    stop = true;
    reader.join();
    EXPECT_EQ(inconsistent, 0);
    EXPECT_GT(reads, 0);
}

} // namespace
