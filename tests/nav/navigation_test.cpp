// SPDX-License-Identifier: GPL-2.0-or-later
// Flights through the navigator: take-off, joining the route, legs, turns,
// arrival, and the values the navigation screen shows on the way.
#include "flight.h"

#include "app/app.h"
#include "config/config.h"
#include "display/fb.h"
#include "display/fields.h"
#include "gps/nmea.h"
#include "nav/navstart.h"
#include "support/synthetic_flight.h"
#include "track/blackbox.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using flight::Aircraft;
using flight::FlightTest;
using flight::Point;
using flight::RoutePoint;
using flight::courseTo;
using flight::distanceKm;
using flight::move;
using flight::wayPoint;

namespace {

constexpr double NORTH = 0.0;
constexpr double EAST = PI / 2;
constexpr double SOUTH = PI;
constexpr double WEST = 3 * PI / 2;

RoutePoint named(const char* name, Point p, double eleM) { return {name, rad2deg(p.lat), -rad2deg(p.lon), eleM}; }

// Legs of 11 km: north-east, a right turn of 90 degrees to south-east, left
// back to north-east, right again.
std::vector<RoutePoint> zigzag()
{
    const double ne = deg2rad(30);
    const double se = deg2rad(120);
    const Point alpha = flight::fromDegrees(45.0, 9.0);
    const Point bravo = move(alpha, ne, 11);
    const Point charlie = move(bravo, se, 11);
    const Point delta = move(charlie, ne, 11);
    const Point echo = move(delta, se, 11);
    return {named("Alpha", alpha, 100), named("Bravo", bravo, 400), named("Charlie", charlie, 700),
            named("Delta", delta, 700), named("Echo", echo, 300)};
}

const std::vector<RoutePoint> ZIGZAG = zigzag();

Point at(const char* name)
{
    const WayPoint* w = wayPoint(name);
    EXPECT_NE(w, nullptr) << name;
    return w != nullptr ? Point {w->latitude, w->longitude} : Point {};
}

std::string nearestLine(const char* name, int seq, double km)
{
    char line[160];
    std::snprintf(line, sizeof line, "\nNearest waypoint is: %s No: %d at %f Km\n", name, seq, km);
    return line;
}

std::string selectionLog(const char* nearest, int seq, Point from, const char* next)
{
    return nearestLine(nearest, seq, distanceKm(from, at(nearest))) + "Next waypoint is: " + next + "\n\n\n";
}

// Along-track distance (central angle) of p on the leg into the named waypoint.
double alongLeg(const char* name, Point p)
{
    const WayPoint* w = wayPoint(name);
    double along = 0;
    crossTrack(w->prev->latitude, w->prev->longitude, w->longitude, p.lat, p.lon, w->initialCourse, along);
    return along;
}

double legKm(const char* name) { return rad2km(wayPoint(name)->legDistance); }

// The point km along the leg into the named waypoint (negative: behind its start).
Point onLeg(const char* name, double km)
{
    const WayPoint* w = wayPoint(name);
    const Point from {w->prev->latitude, w->prev->longitude};
    return km >= 0 ? move(from, w->initialCourse, km) : move(from, w->initialCourse + PI, -km);
}

// Where the aircraft ends up km beyond the named waypoint, straight on.
Point beyond(const char* name, double km)
{
    const WayPoint* w = wayPoint(name);
    return move({w->latitude, w->longitude}, w->finalCourse, km);
}

} // namespace

class Navigation : public FlightTest {};

// ---------------------------------------------------------------- take-off

TEST_F(Navigation, TakeOffNeedsBothClimbAndSpeedAboveTheirLimits)
{
    struct Case {
        double climbM;
        double speedKmh;
        bool takesOff;
    };
    const Case cases[] = {
        {61, 56, true}, {61, 55, false}, {60, 56, false}, {300, 54, false}, {59, 200, false},
    };
    load(ZIGZAG);
    Point field = move(at("Alpha"), EAST, 0.3);
    aircraft.pos = field;
    aircraft.altM = 100;
    aircraft.utc = 30000;
    aircraft.report();
    ASSERT_EQ(Navigator.groundAltitude, 100);
    EXPECT_EQ(Navigator.status, NAV_READY);
    // While waiting, the target is the end of the first leg.
    EXPECT_NEAR(rad2km(Navigator.distToTarget), distanceKm(field, at("Bravo")), 1e-9);
    EXPECT_NEAR(Navigator.bearing, courseTo(field, at("Bravo")), 1e-9);

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "climb " << c.climbM << " m at " << c.speedKmh << " km/h");
        load(ZIGZAG); // ready again, the ground reference kept
        ASSERT_EQ(Navigator.groundAltitude, 100);
        aircraft.tick(10);
        aircraft.altM = 100 + c.climbM;
        aircraft.speedKmh = c.speedKmh;
        aircraft.report();
        if (!c.takesOff) {
            EXPECT_EQ(Navigator.status, NAV_READY);
            EXPECT_EQ(programLog(), "");
            continue;
        }
        // Still within the field: the first leg is flown at once, the
        // departure passed as long ago as the leg flown takes at this speed.
        EXPECT_EQ(Navigator.status, NAV_TO_WAYPOINT);
        EXPECT_STREQ(flight::currentName(), "Bravo");
        ASSERT_GT(alongLeg("Bravo", field), 0);
        EXPECT_NEAR(Navigator.departure->passTime,
                    aircraft.utc - rad2km(alongLeg("Bravo", field)) / c.speedKmh * 3600, 1e-6);
        EXPECT_NEAR(Navigator.alongTrack, alongLeg("Bravo", field), 1e-12);
        EXPECT_NEAR(rad2km(Navigator.distToTarget), legKm("Bravo") - rad2km(Navigator.alongTrack), 1e-9);
        EXPECT_EQ(programLog(), selectionLog("Alpha", 0, field, "Bravo"));
    }
}

// A pilot who forgot to start the recorder still gets the flight when
// config.xml asks for it: the take-off the navigator sees starts a
// recording (and one already running is left as it is). By default it does not.
TEST_F(Navigation, TakeOffStartsTheTrackRecorderWhenConfigured)
{
    struct Case {
        TrackAutoStart autoStart;
        bool startedBefore;
        bool recording;
        const char* logged;
    };
    const Case cases[] = {
        {AUTO_START_NEVER, false, false, ""},
        {AUTO_START_TAKEOFF, false, true, "Track recorder started at take-off.\n"},
        {AUTO_START_TAKEOFF, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.autoStart << (c.startedBefore ? ", started before" : ""));
        config.recordAutoStart = c.autoStart;
        load(ZIGZAG);
        if (c.startedBefore) {
            BlackBoxStart();
        }
        aircraft.pos = move(at("Alpha"), EAST, 0.3);
        aircraft.altM = 100;
        aircraft.speedKmh = 0;
        aircraft.report();
        EXPECT_EQ(BlackBoxIsActive(), c.startedBefore) << "on the ground";
        aircraft.tick(10);
        aircraft.altM = 200;
        aircraft.speedKmh = 120;
        aircraft.report();
        ASSERT_EQ(Navigator.status, NAV_TO_WAYPOINT) << "taken off";
        EXPECT_EQ(BlackBoxIsActive(), c.recording);
        const std::string log = programLog();
        const std::size_t at = log.find("Track recorder");
        EXPECT_EQ(at == std::string::npos ? std::string() : log.substr(at, std::string(c.logged).size()), c.logged)
            << log;
        BlackBoxStop();
        NavRelease();
        Navigator = NavigatorRecord {};
    }
}

// A take-off as flown: a roll along the first leg, lift-off, a climb of
// 4 m/s while the speed grows to cruise. Take-off is seen 60 m up, more than
// half a kilometre along the leg; the speeds averaged since the departure
// match the ground speed from the first fix on.
TEST_F(Navigation, AveragesAfterTakeOffFollowTheGroundSpeed)
{
    load(ZIGZAG);
    aircraft.pos = at("Alpha");
    aircraft.altM = 100;
    aircraft.speedKmh = 0;
    aircraft.utc = 36000;
    aircraft.report(); // parked on the field
    double alongKm = 0;
    double speedMs = 0;
    bool detected = false;
    int checked = 0;
    for (int second = 1; second <= 240; ++second) {
        // 2 m/s2 on the roll, lift-off at 28 m/s (100 km/h), then 0.15 m/s2 up to 50 m/s.
        speedMs = speedMs < 28 ? speedMs + 2 : std::min(speedMs + 0.15, 50.0);
        alongKm += speedMs / 1000;
        if (speedMs >= 28) {
            aircraft.altM += 4;
        }
        aircraft.pos = onLeg("Bravo", alongKm);
        aircraft.speedKmh = ms2kmh(speedMs);
        aircraft.tick(1);
        aircraft.report();
        if (Navigator.status == NAV_READY) {
            continue;
        }
        ASSERT_STREQ(flight::currentName(), "Bravo") << "at " << second << " s";
        if (!detected) {
            detected = true;
            EXPECT_GT(alongKm, 0.5) << "take-off is seen only well along the leg";
            EXPECT_NEAR(Navigator.departure->passTime, aircraft.utc - alongKm / aircraft.speedKmh * 3600, 1e-3);
            continue;
        }
        SCOPED_TRACE(testing::Message() << second << " s, " << aircraft.speedKmh << " km/h");
        EXPECT_NEAR(Navigator.legSpeed, aircraft.speedKmh, 0.25 * aircraft.speedKmh);
        EXPECT_NEAR(Navigator.totSpeed, aircraft.speedKmh, 0.25 * aircraft.speedKmh);
        EXPECT_NEAR(Navigator.legTimeToGo, Navigator.legDistToGo / Navigator.legSpeed, 1e-12);
        ++checked;
    }
    EXPECT_TRUE(detected);
    EXPECT_GT(checked, 150);
}

TEST_F(Navigation, ReceiverWithoutAltitudeNeverTakesOff)
{
    load(ZIGZAG);
    aircraft.pos = at("Alpha");
    aircraft.altM = -100.0; // no GGA: the altitude keeps its initial value
    aircraft.utc = 30000;
    aircraft.speedKmh = 150;
    aircraft.flyTo(at("Bravo"), 10);
    EXPECT_EQ(Navigator.groundAltitude, NAV_GROUND_ALT_UNKNOWN);
    EXPECT_EQ(Navigator.status, NAV_READY);
}

// A receiver that sends its RMC ahead of its GGA, read as the bytes come (a
// slow serial line): the first position arrives in a read of its own, before
// any altitude. Driving along the field faster than the stall speed at its
// elevation is no take-off.
TEST_F(Navigation, FirstPositionReadBeforeAnyAltitudeIsNoTakeOff)
{
    load(ZIGZAG);
    const Point alpha = at("Alpha");
    const double course = courseTo(alpha, at("Bravo"));
    for (int i = 0; i < 12; ++i) {
        const Point p = move(alpha, course, 80.0 * i / 3600);
        const std::string t = synthetic::nmeaTime(30000 + i);
        const std::string lat = synthetic::nmeaLatitude(rad2deg(p.lat));
        const std::string lon = synthetic::nmeaLongitude(-rad2deg(p.lon));
        const std::string rmc = synthetic::sentence("GPRMC," + t + ",A," + lat + "," + lon + ",43.2,030.0,200626,,,A");
        const std::string gga = synthetic::sentence("GPGGA," + t + "," + lat + "," + lon + ",1,08,1.0,100.0,M,47.0,M,,");
        parseNmeaBuffer(rmc.data(), static_cast<long>(rmc.size()));
        if (i == 0) {
            EXPECT_EQ(Navigator.groundAltitude, NAV_GROUND_ALT_UNKNOWN) << "the position without an altitude";
        }
        parseNmeaBuffer(gga.data(), static_cast<long>(gga.size()));
    }
    EXPECT_DOUBLE_EQ(Navigator.groundAltitude, 100.0);
    EXPECT_EQ(Navigator.status, NAV_READY);
}

// A plan made before the receiver sent a time counts its arrival from the
// unit's clock until the first fix with a time; from then on, and for a plan
// made with a time, the arrival counts from the receiver's time.
TEST_F(Navigation, PlannedArrivalCountsFromTheGpsTimeOnceThereIsOne)
{
    load(ZIGZAG); // the unit's clock says 12:00, the receiver nothing yet
    const double plannedHours = Navigator.totalDistance / config.cruiseSpeed;
    EXPECT_NEAR(Navigator.eta, 12 + plannedHours, 1e-6);

    aircraft.pos = move(at("Alpha"), EAST, 0.3);
    aircraft.altM = 100;
    aircraft.utc = -1.0f; // a position without a time of day
    aircraft.report();
    EXPECT_NEAR(Navigator.eta, 12 + plannedHours, 1e-6);

    aircraft.utc = 9 * 3600 + 15 * 60;
    aircraft.report();
    EXPECT_NEAR(Navigator.eta, 9.25 + plannedHours, 1e-9);
    // Counted once, as a plan made at that time.
    aircraft.tick(600);
    aircraft.report();
    EXPECT_NEAR(Navigator.eta, 9.25 + plannedHours, 1e-9);
    EXPECT_EQ(Navigator.status, NAV_READY);

    // A plan made with a time keeps its own.
    load(ZIGZAG);
    EXPECT_NEAR(Navigator.eta, 9.25 + 600.0 / 3600 + plannedHours, 1e-6);
    aircraft.tick(600);
    aircraft.report();
    EXPECT_NEAR(Navigator.eta, 9.25 + 600.0 / 3600 + plannedHours, 1e-6);
}

// ------------------------------------------------------- start of navigation

TEST_F(Navigation, StartOnTheFieldJoinsTheFirstLeg)
{
    struct Case {
        std::vector<RoutePoint> plan;
        NavStatus status;
        const char* next;
    };
    const Case cases[] = {
        {ZIGZAG, NAV_TO_WAYPOINT, "Bravo"},
        {{ZIGZAG[0], ZIGZAG[1]}, NAV_TO_DESTINATION, "Bravo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan.size());
        load(c.plan);
        Point field = move(at("Alpha"), SOUTH, 0.9);
        aircraft.pos = field;
        aircraft.utc = 40000;
        startNavigation();
        EXPECT_EQ(Navigator.status, c.status);
        EXPECT_STREQ(flight::currentName(), c.next);
        EXPECT_EQ(Navigator.departure->passTime, 40000);
        EXPECT_EQ(Navigator.doneDistance, 0);
        // The first update ran: the leg is measured from this fix.
        EXPECT_NEAR(Navigator.alongTrack, alongLeg(c.next, field), 1e-12);
        EXPECT_LT(Navigator.alongTrack, 0);
        EXPECT_EQ(programLog(), selectionLog("Alpha", 0, field, c.next));
    }
}

TEST_F(Navigation, StartWithoutGpsTimeUsesTheLocalTime)
{
    platformSetFixedNow(plantest::localInstant(2014, 6, 20, 10, 30)); // TZ is UTC
    load(ZIGZAG);
    aircraft.pos = at("Alpha");
    aircraft.utc = -1.0f;
    startNavigation();
    EXPECT_EQ(Navigator.status, NAV_TO_WAYPOINT);
    EXPECT_EQ(Navigator.departure->passTime, 10 * 3600 + 30 * 60);
}

TEST_F(Navigation, StartOnlyFromReady)
{
    load(ZIGZAG);
    aircraft.pos = move(at("Alpha"), wayPoint("Bravo")->initialCourse + deg2rad(170), 20);
    aircraft.utc = 40000;
    startNavigation();
    ASSERT_EQ(Navigator.status, NAV_TO_DEPARTURE);
    programLog();
    aircraft.pos = at("Alpha"); // a second press must not select again
    startNavigation();
    EXPECT_EQ(Navigator.status, NAV_TO_DEPARTURE);
    EXPECT_EQ(programLog(), "");
}

TEST_F(Navigation, StartWithoutFixWaitsAndTheFirstFixSelects)
{
    struct Case {
        int fixMode;
        bool position;
    };
    for (const Case c : {Case {0, true}, Case {1, true}, Case {3, false}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.fixMode << (c.position ? " with" : " without") << " position");
        load(ZIGZAG);
        aircraft.pos = move(at("Alpha"), EAST, 0.5);
        aircraft.utc = 50000;
        aircraft.fixMode = c.fixMode;
        aircraft.publish();
        if (!c.position) {
            std::lock_guard lock(gps.mutex);
            gps.latitude = 100.0;
        }
        NavStartNavigation();
        EXPECT_EQ(Navigator.status, NAV_WAIT_FIX);
        EXPECT_STREQ(flight::currentName(), "Bravo");
        EXPECT_EQ(programLog(), "");

        aircraft.fixMode = 3;
        aircraft.tick(7);
        aircraft.report();
        EXPECT_EQ(Navigator.status, NAV_TO_WAYPOINT);
        EXPECT_STREQ(flight::currentName(), "Bravo");
        EXPECT_EQ(Navigator.departure->passTime, 50007);
        EXPECT_NEAR(Navigator.alongTrack, alongLeg("Bravo", aircraft.pos), 1e-12);
        EXPECT_EQ(programLog(), selectionLog("Alpha", 0, aircraft.pos, "Bravo"));
    }
}

TEST_F(Navigation, StartShortOfTheDepartureLeadsThereFirst)
{
    load(ZIGZAG);
    // On the far side of the field from the route.
    aircraft.pos = move(at("Alpha"), wayPoint("Bravo")->initialCourse + deg2rad(170), 5);
    aircraft.speedKmh = 100;
    aircraft.utc = 36000;
    startNavigation();
    EXPECT_EQ(Navigator.status, NAV_TO_DEPARTURE);
    EXPECT_STREQ(flight::currentName(), "Alpha");
    EXPECT_NEAR(rad2m(Navigator.distToTarget), 5000, 1);
    EXPECT_EQ(programLog(), selectionLog("Alpha", 0, aircraft.pos, "Alpha"));

    double lastDistM = 0;
    aircraft.flyTo(at("Alpha"), 5, [&] {
        if (Navigator.status == NAV_TO_DEPARTURE) {
            EXPECT_GE(rad2m(Navigator.distToTarget), 1000);
            lastDistM = distanceKm(aircraft.pos, at("Alpha")) * 1000;
            return true;
        }
        return false;
    });
    // Within the tolerance: the first leg at once, measured from this fix.
    const double distM = distanceKm(aircraft.pos, at("Alpha")) * 1000;
    EXPECT_LT(distM, 1000);
    EXPECT_GT(lastDistM, 1000);
    EXPECT_EQ(Navigator.status, NAV_TO_WAYPOINT);
    EXPECT_STREQ(flight::currentName(), "Bravo");
    EXPECT_EQ(Navigator.departure->passTime, aircraft.utc);
    EXPECT_NEAR(Navigator.alongTrack, alongLeg("Bravo", aircraft.pos), 1e-12);
    EXPECT_NEAR(rad2km(Navigator.distToTarget), legKm("Bravo") + distM * std::cos(deg2rad(10)) / 1000, 0.01);
}

TEST_F(Navigation, StartInFlightJoinsTheLegTheAircraftIsOn)
{
    load(ZIGZAG);
    Point start = move(at("Charlie"), courseTo(at("Charlie"), at("Delta")), 2);
    aircraft.pos = start;
    aircraft.altM = 700;
    aircraft.speedKmh = 100;
    aircraft.utc = 36000;
    startNavigation();
    EXPECT_EQ(Navigator.status, NAV_TO_WAYPOINT);
    EXPECT_STREQ(flight::currentName(), "Delta");
    EXPECT_EQ(programLog(), selectionLog("Charlie", 2, start, "Delta"));
    // The two legs before are counted as flown.
    EXPECT_DOUBLE_EQ(Navigator.doneDistance, rad2km(wayPoint("Bravo")->legDistance + wayPoint("Charlie")->legDistance));
    EXPECT_NEAR(Navigator.doneDistance,
                distanceKm(at("Alpha"), at("Bravo")) + distanceKm(at("Bravo"), at("Charlie")), 1e-9);
    // Charlie was left 2 km ago at cruise speed, and the departure the two
    // skipped legs before that.
    EXPECT_NEAR(wayPoint("Charlie")->passTime, 36000 - 2.0 / 100 * 3600, 0.01);
    EXPECT_NEAR(Navigator.departure->passTime, wayPoint("Charlie")->passTime - Navigator.doneDistance / 100 * 3600,
                1e-6);

    // So the first estimates already show the speed flown.
    aircraft.flyTo(at("Delta"), 10, [] { return false; });
    EXPECT_NEAR(Navigator.legSpeed, 100, 0.5);
    EXPECT_NEAR(Navigator.legDistToGo, distanceKm(aircraft.pos, at("Delta")), 0.01);
    EXPECT_NEAR(Navigator.legTimeToGo, Navigator.legDistToGo / Navigator.legSpeed, 1e-12);
    // And the route's: the average since the departure is the speed flown too.
    EXPECT_NEAR(Navigator.totSpeed, 100, 0.5);
    EXPECT_NEAR(Navigator.eta, Navigator.totDistToGo / Navigator.totSpeed + aircraft.utc / 3600.0, 1e-6);
}

TEST_F(Navigation, NearestWaypointTiesGoToTheLaterOne)
{
    // Bravo and Charlie lie symmetric about the meridian of the aircraft.
    const std::vector<RoutePoint> plan = {
        {"Alpha", 44.5, 0.0, 0}, {"Bravo", 45.0, -0.1, 0}, {"Charlie", 45.0, 0.1, 0}, {"Delta", 45.5, 0.0, 0},
    };
    struct Case {
        double lonEastDeg;
        const char* nearest;
        int seq;
    };
    for (const Case& c : {Case {0.0, "Charlie", 2}, Case {-0.0001, "Bravo", 1}, Case {0.0001, "Charlie", 2}}) {
        SCOPED_TRACE(c.lonEastDeg);
        load(plan);
        aircraft.pos = flight::fromDegrees(45.0, c.lonEastDeg);
        aircraft.utc = 1000;
        startNavigation();
        std::string log = programLog();
        std::string expected = nearestLine(c.nearest, c.seq, distanceKm(aircraft.pos, at(c.nearest)));
        EXPECT_EQ(log.substr(0, expected.size()), expected);
    }
}

TEST_F(Navigation, ClosedCircuitBeginsOnTheFieldAndEndsThereFromAway)
{
    const std::vector<RoutePoint> circuit = {
        {"Alpha", 45.00, 9.000, 100}, {"Bravo", 45.10, 9.000, 400},
        {"Charlie", 45.10, 9.142, 400}, {"Home", 45.00, 9.000, 100},
    };
    struct Case {
        double fromFieldKm; // back along the last leg
        NavStatus status;
        const char* next;
        double doneKm;
    };
    load(circuit);
    const double twoLegsKm = legKm("Bravo") + legKm("Charlie");
    const double lastLegBack = courseTo(at("Home"), at("Charlie"));
    for (const Case& c : {Case {0.4, NAV_TO_WAYPOINT, "Bravo", 0.0}, Case {3.0, NAV_TO_DESTINATION, "Home", twoLegsKm}}) {
        // A start asked for without a fix selects at the first fix by the same rule.
        for (bool withFix : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.fromFieldKm << " km, " << (withFix ? "with" : "without") << " a fix");
            load(circuit);
            aircraft.pos = move(at("Alpha"), lastLegBack, c.fromFieldKm);
            aircraft.utc = 20000;
            aircraft.fixMode = withFix ? 3 : 1;
            startNavigation();
            if (!withFix) {
                ASSERT_EQ(Navigator.status, NAV_WAIT_FIX);
                aircraft.fixMode = 3;
                aircraft.tick(1);
                aircraft.report();
            }
            EXPECT_EQ(Navigator.status, c.status);
            EXPECT_STREQ(flight::currentName(), c.next);
            EXPECT_NEAR(Navigator.doneDistance, c.doneKm, 1e-9);
            // Both ends are equally near; the later one is taken.
            EXPECT_EQ(programLog(), selectionLog("Home", 3, aircraft.pos, c.next));
        }
    }
}

// A take-off leaves the departure: within 5 km of it (or the departure
// tolerance when that is larger) the first leg is flown, however near the
// destination of a circuit or a later point of a loop lies; farther away the
// route is joined where the aircraft is, as a start asked for joins it.
TEST_F(Navigation, TakeOffNearTheDepartureFliesTheFirstLeg)
{
    // Home is the field again; the loop comes back to a point 1.6 km east of it.
    const std::vector<RoutePoint> circuit = {
        {"Alpha", 45.00, 9.000, 100}, {"Bravo", 45.10, 9.000, 400},
        {"Charlie", 45.10, 9.142, 400}, {"Home", 45.00, 9.000, 100},
    };
    const std::vector<RoutePoint> loop = {
        {"Alpha", 45.00, 9.000, 100}, {"Bravo", 45.10, 9.000, 400}, {"Charlie", 45.10, 9.060, 400},
        {"Delta", 45.03, 9.040, 300}, {"Echo", 45.00, 9.020, 100},
    };
    struct Case {
        const char* what;
        const std::vector<RoutePoint>* plan;
        double courseDeg;    // from the departure to the aircraft
        double fromFieldKm;
        double toleranceM;
        const char* nearest;
        int nearestSeq;
        NavStatus status;
        const char* next;
    };
    const Case cases[] = {
        {"circuit, climbing out", &circuit, 0, 0.5, 1000, "Home", 3, NAV_TO_WAYPOINT, "Bravo"},
        {"circuit, climbing out", &circuit, 0, 2, 1000, "Home", 3, NAV_TO_WAYPOINT, "Bravo"},
        {"circuit, climbing out", &circuit, 0, 4, 1000, "Home", 3, NAV_TO_WAYPOINT, "Bravo"},
        {"circuit, turning back", &circuit, 200, 4, 1000, "Home", 3, NAV_TO_WAYPOINT, "Bravo"},
        {"loop, over its last point", &loop, 90, 2, 1000, "Echo", 4, NAV_TO_WAYPOINT, "Bravo"},
        {"loop, near its last leg", &loop, 60, 4, 1000, "Delta", 3, NAV_TO_WAYPOINT, "Bravo"},
        // Farther than 5 km: joined where the aircraft is.
        {"circuit, far out on the last leg", &circuit, 45, 6, 1000, "Home", 3, NAV_TO_DESTINATION, "Home"},
        {"loop, far out", &loop, 30, 6, 1000, "Delta", 3, NAV_TO_WAYPOINT, "Delta"},
        // A larger tolerance counts as leaving the departure as far as it reaches.
        {"circuit, wide tolerance", &circuit, 180, 6, 7000, "Home", 3, NAV_TO_WAYPOINT, "Bravo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << c.fromFieldKm << " km at " << c.courseDeg << " deg");
        config.deptDistTolerance = c.toleranceM;
        load(*c.plan);
        aircraft.pos = move(at("Alpha"), deg2rad(c.courseDeg), c.fromFieldKm);
        aircraft.altM = 100;
        aircraft.speedKmh = 0;
        aircraft.utc = 30000;
        if (Navigator.groundAltitude == NAV_GROUND_ALT_UNKNOWN) {
            aircraft.report(); // the ground reference
        }
        ASSERT_EQ(Navigator.groundAltitude, 100);
        aircraft.altM = 170;
        aircraft.speedKmh = 150;
        aircraft.tick(5);
        aircraft.report();
        EXPECT_EQ(Navigator.status, c.status);
        EXPECT_STREQ(flight::currentName(), c.next);
        EXPECT_EQ(programLog(), selectionLog(c.nearest, c.nearestSeq, aircraft.pos, c.next));
        if (std::string(c.next) == "Bravo") {
            EXPECT_EQ(Navigator.doneDistance, 0);
            EXPECT_NEAR(Navigator.alongTrack, alongLeg("Bravo", aircraft.pos), 1e-12);
        }
    }
}

// ------------------------------------------------------------------ legs

TEST_F(Navigation, RightTurnIsPassedAtTheBisectorBeforeTheLegEnds)
{
    load(ZIGZAG);
    aircraft.pos = at("Alpha");
    aircraft.speedKmh = 120;
    aircraft.utc = 36000;
    startNavigation();
    aircraft.flyTo(onLeg("Bravo", legKm("Bravo") - 1), 10);
    ASSERT_STREQ(flight::currentName(), "Bravo");

    // Cut the corner towards a point 1 km down the next leg.
    const Point cut = move(at("Bravo"), courseTo(at("Bravo"), at("Charlie")), 1);
    Point passedAt {};
    float passedUtc = 0;
    aircraft.flyTo(cut, 1, [&] {
        if (Navigator.currentWayPoint == wayPoint("Bravo")) {
            return true;
        }
        passedAt = aircraft.pos;
        passedUtc = aircraft.utc;
        return false;
    });
    ASSERT_STREQ(flight::currentName(), "Charlie");
    EXPECT_EQ(Navigator.status, NAV_TO_WAYPOINT);
    // The diagonal meets the bisector half a kilometre short of Bravo's latitude.
    const double shortKm = legKm("Bravo") - rad2km(alongLeg("Bravo", passedAt));
    EXPECT_GT(shortKm, 0.45);
    EXPECT_LT(shortKm, 0.55);
    EXPECT_EQ(wayPoint("Bravo")->passTime, passedUtc);
    EXPECT_DOUBLE_EQ(Navigator.doneDistance, legKm("Bravo"));
    // The same fix already measured on the new leg: south of an eastbound leg is right of it.
    EXPECT_NEAR(Navigator.crossTrackError, 500, 40);
    EXPECT_NEAR(rad2km(Navigator.alongTrack), 0.5, 0.04);
}

TEST_F(Navigation, BehindTheLegStartNothingIsPassedAndAveragesStay)
{
    load(ZIGZAG);
    aircraft.pos = at("Alpha");
    aircraft.speedKmh = 100;
    aircraft.utc = 36000;
    startNavigation();
    aircraft.flyTo(onLeg("Bravo", 3), 10);
    ASSERT_NEAR(Navigator.legAvgSpeed, 100, 3);

    // Back over the field and beyond it, a little right of the leg's line.
    const Point behindField = move(at("Alpha"), wayPoint("Bravo")->initialCourse + deg2rad(160), 2);
    double legAvg = 0;
    double totalAvg = 0;
    int behind = 0;
    aircraft.flyTo(behindField, 10, [&] {
        EXPECT_EQ(Navigator.status, NAV_TO_WAYPOINT);
        EXPECT_STREQ(flight::currentName(), "Bravo");
        if (Navigator.alongTrack >= 0) {
            legAvg = Navigator.legAvgSpeed;
            totalAvg = Navigator.totalAvgSpeed;
        } else {
            ++behind;
            EXPECT_EQ(Navigator.legAvgSpeed, legAvg);
            EXPECT_EQ(Navigator.legSpeed, legAvg);
            EXPECT_EQ(Navigator.totalAvgSpeed, totalAvg);
            EXPECT_EQ(Navigator.totSpeed, totalAvg);
        }
        return true;
    });
    EXPECT_GT(behind, 5);
    EXPECT_EQ(wayPoint("Bravo")->passTime, 0);
    EXPECT_EQ(Navigator.doneDistance, 0);
    EXPECT_NEAR(rad2km(Navigator.alongTrack), -2 * std::cos(deg2rad(20)), 0.01);

    // Far out to the side behind the start, Bravo bears beyond its turn
    // bisector; still nothing is passed while the aircraft is behind the leg.
    aircraft.pos = move(at("Alpha"), wayPoint("Bravo")->initialCourse + deg2rad(107), 27);
    aircraft.tick(600);
    aircraft.report();
    ASSERT_LT(Navigator.alongTrack, 0);
    ASSERT_TRUE(bisectorPassed(wayPoint("Bravo")->finalCourse, Navigator.bearing, wayPoint("Bravo")->bisector1,
                               wayPoint("Bravo")->bisector2));
    EXPECT_STREQ(flight::currentName(), "Bravo");
    EXPECT_EQ(wayPoint("Bravo")->passTime, 0);
}

// Westbound legs have courses above 180 degrees: behind their start is east.
TEST_F(Navigation, WestboundLegsFlownTheWrongWayPassNothing)
{
    const Point alpha = flight::fromDegrees(45.0, 9.0);
    const Point bravo = move(alpha, deg2rad(250), 11);
    const Point charlie = move(bravo, WEST, 11);
    const Point delta = move(charlie, deg2rad(290), 11);
    load({named("Alpha", alpha, 100), named("Bravo", bravo, 400), named("Charlie", charlie, 400),
          named("Delta", delta, 100)});
    ASSERT_GT(wayPoint("Bravo")->initialCourse, PI);
    ASSERT_GT(wayPoint("Charlie")->initialCourse, PI);
    aircraft.pos = alpha;
    aircraft.speedKmh = 120;
    aircraft.utc = 36000;
    startNavigation();
    ASSERT_STREQ(flight::currentName(), "Bravo");

    // Off the field the wrong way, east, well beyond the first leg's length.
    int behind = 0;
    auto stillOn = [&](const char* name) {
        return [&, name] {
            EXPECT_STREQ(flight::currentName(), name) << "at " << aircraft.utc;
            EXPECT_EQ(Navigator.status, NAV_TO_WAYPOINT);
            behind += Navigator.alongTrack < 0;
            return true;
        };
    };
    aircraft.flyTo(onLeg("Bravo", -(legKm("Bravo") + 3)), 10, stillOn("Bravo"));
    EXPECT_GT(behind, 30);
    EXPECT_EQ(wayPoint("Bravo")->passTime, 0);
    EXPECT_NEAR(rad2km(Navigator.alongTrack), -(legKm("Bravo") + 3), 0.01);
    EXPECT_NEAR(rad2km(Navigator.distToTarget), 2 * legKm("Bravo") + 3, 0.01);

    // Back west along the leg and past Bravo, 2 km down the next leg.
    aircraft.flyTo(at("Bravo"), 10);
    aircraft.flyTo(onLeg("Charlie", 2), 10);
    ASSERT_STREQ(flight::currentName(), "Charlie");
    const float bravoPassed = wayPoint("Bravo")->passTime;
    EXPECT_GT(bravoPassed, 0);
    EXPECT_NEAR(rad2km(Navigator.alongTrack), 2, 0.01);
    EXPECT_DOUBLE_EQ(Navigator.doneDistance, legKm("Bravo"));

    // Then east again, back over Bravo and beyond it by more than the leg to Charlie.
    behind = 0;
    aircraft.flyTo(onLeg("Charlie", -(legKm("Charlie") + 3)), 10, stillOn("Charlie"));
    EXPECT_GT(behind, 30);
    EXPECT_EQ(wayPoint("Charlie")->passTime, 0);
    EXPECT_EQ(wayPoint("Bravo")->passTime, bravoPassed);
    EXPECT_DOUBLE_EQ(Navigator.doneDistance, legKm("Bravo"));
    EXPECT_NEAR(rad2km(Navigator.alongTrack), -(legKm("Charlie") + 3), 0.01);
}

// ------------------------------------------------------- passing waypoints

namespace {

// Legs of 300 m: north, a right turn to east, a left turn back to north.
std::vector<RoutePoint> shortLegs()
{
    const Point alpha = flight::fromDegrees(45.0, 9.0);
    const Point bravo = move(alpha, NORTH, 0.3);
    const Point charlie = move(bravo, EAST, 0.3);
    const Point delta = move(charlie, NORTH, 0.3);
    return {named("Alpha", alpha, 100), named("Bravo", bravo, 100), named("Charlie", charlie, 100),
            named("Delta", delta, 100)};
}

const std::vector<RoutePoint> SHORT_LEGS = shortLegs();
constexpr double NEAR_KM = NAV_PASS_NEAR_M / 1000;

// The point km along the leg into the named waypoint (negative: short of
// it), then sideKm to the right of the leg (negative: to the left).
Point besideLeg(const char* name, double alongKm, double sideKm)
{
    const Point p = onLeg(name, alongKm);
    const double course = wayPoint(name)->initialCourse;
    return sideKm >= 0 ? move(p, course + PI / 2, sideKm) : move(p, course - PI / 2, -sideKm);
}

} // namespace

// Beyond a waypoint (its turn bisector or abeam its end) the aircraft passes
// it only near it. On legs of 300 m a position two kilometres out lies beyond
// the bisectors of several points at once and passes none; on legs of 11 km
// a corner cut three kilometres wide still passes the corner.
TEST_F(Navigation, BeyondAWaypointTheAircraftPassesItOnlyNearIt)
{
    struct Case {
        const char* what;
        const std::vector<RoutePoint>* plan;
        double shortKm; // of the waypoint's along-track distance (negative: past it)
        double sideKm;  // right of the leg into it
        const char* next;
    };
    const Case cases[] = {
        {"short legs, beyond the bisector near", &SHORT_LEGS, 0.1, 0.25, "Charlie"},
        {"short legs, beyond the bisector far out", &SHORT_LEGS, 0.1, 4 * NEAR_KM, "Bravo"},
        {"short legs, abeam past it far out", &SHORT_LEGS, -0.1, -4 * NEAR_KM, "Bravo"},
        {"short legs, abeam past it near", &SHORT_LEGS, -0.1, -0.5 * NEAR_KM, "Charlie"},
        {"long legs, a corner cut wide", &ZIGZAG, 1, 3, "Charlie"},
        {"long legs, abeam past it wide", &ZIGZAG, -0.1, -3, "Charlie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(*c.plan);
        aircraft.pos = at("Alpha");
        aircraft.speedKmh = 150;
        aircraft.utc = 36000;
        startNavigation();
        ASSERT_STREQ(flight::currentName(), "Bravo");
        const Point p = besideLeg("Bravo", legKm("Bravo") - c.shortKm, c.sideKm);
        aircraft.pos = p;
        aircraft.tick(60);
        aircraft.report();
        EXPECT_EQ(Navigator.status, NAV_TO_WAYPOINT);
        EXPECT_STREQ(flight::currentName(), c.next) << distanceKm(p, at("Bravo")) << " km from Bravo";
        const bool passed = std::string(c.next) != "Bravo";
        EXPECT_EQ(wayPoint("Bravo")->passTime, passed ? aircraft.utc : 0);
        EXPECT_DOUBLE_EQ(Navigator.doneDistance, passed ? legKm("Bravo") : 0);
    }
}

// Abeam the destination, past the end of its leg, the flight ends only near
// it; on a leg of 11 km three kilometres to the side is near enough.
TEST_F(Navigation, TheDestinationIsReachedOnlyNearIt)
{
    struct Case {
        double legKm;
        double pastKm;
        double sideKm;
        bool ended;
    };
    for (const Case& c : {Case {0.3, 0.1, 4 * NEAR_KM, false}, Case {0.3, 0.1, 0.5 * NEAR_KM, true},
                          Case {0.3, 0.1, -4 * NEAR_KM, false}, Case {11, 0.1, 3, true}}) {
        SCOPED_TRACE(testing::Message() << c.legKm << " km leg, " << c.sideKm << " km to the side");
        const Point alpha = flight::fromDegrees(45.0, 9.0);
        load({named("Alpha", alpha, 100), named("Bravo", move(alpha, NORTH, c.legKm), 100)});
        aircraft.pos = alpha;
        aircraft.utc = 36000;
        startNavigation();
        ASSERT_EQ(Navigator.status, NAV_TO_DESTINATION);
        aircraft.pos = besideLeg("Bravo", c.legKm + c.pastKm, c.sideKm);
        aircraft.tick(60);
        aircraft.report();
        ASSERT_GE(Navigator.alongTrack, wayPoint("Bravo")->legDistance);
        EXPECT_EQ(Navigator.status, c.ended ? NAV_ENDED : NAV_TO_DESTINATION);
        EXPECT_EQ(wayPoint("Bravo")->passTime, c.ended ? aircraft.utc : 0);
    }
}

// The last waypoint approached from its far side, across the end of the
// plan: the aircraft passes it near it and is then beyond the destination,
// flying back towards it. It has not arrived until it comes along the last
// leg past the destination; standing beyond it (landed short of it from the
// far side) is arriving too.
TEST_F(Navigation, FlyingBackOverTheDestinationIsNotArriving)
{
    for (bool landsBeyond : {false, true}) {
        SCOPED_TRACE(landsBeyond ? "stops beyond the destination" : "turns and flies past it");
        load(SHORT_LEGS);
        aircraft.pos = at("Alpha");
        aircraft.speedKmh = 180; // 50 m a second
        aircraft.utc = 36000;
        startNavigation();
        aircraft.flyTo(besideLeg("Charlie", 0.1, 0), 1);
        ASSERT_STREQ(flight::currentName(), "Charlie");
        // From far north of the destination south along the last leg's line.
        aircraft.pos = besideLeg("Delta", legKm("Delta") + 2, 0);
        aircraft.tick(60);
        aircraft.report();
        ASSERT_STREQ(flight::currentName(), "Charlie");
        const Point stop = besideLeg("Delta", legKm("Delta") + 0.125, 0);
        aircraft.flyTo(landsBeyond ? stop : at("Charlie"), 1, [&] {
            EXPECT_NE(Navigator.status, NAV_ENDED) << distanceKm(aircraft.pos, at("Delta")) << " km from Delta";
            return Navigator.status != NAV_ENDED;
        });
        ASSERT_EQ(Navigator.status, NAV_TO_DESTINATION);
        EXPECT_GT(wayPoint("Charlie")->passTime, 0);
        if (landsBeyond) {
            aircraft.speedKmh = 0;
            aircraft.tick(1);
            aircraft.report();
            EXPECT_EQ(Navigator.status, NAV_ENDED);
            continue;
        }
        // North again along the leg: the flight ends as it passes the destination.
        Point endedAt {};
        aircraft.flyTo(besideLeg("Delta", legKm("Delta") + 1, 0), 1, [&] {
            endedAt = aircraft.pos;
            return Navigator.status != NAV_ENDED;
        });
        EXPECT_EQ(Navigator.status, NAV_ENDED);
        EXPECT_LT(distanceKm(endedAt, at("Delta")), 0.06); // within one fix past it
    }
}

// A point at the end of a leg of a few metres (a plan's duplicated point) has
// no direction to be beyond it by: within NAV_OVERHEAD_M of it the aircraft
// passes it whatever the tests of the leg say. Here, just past Bravo, the
// aircraft is behind the 5 m leg from Bravo back south-east to Back, and
// short of Back's turn west: over Back that passes it, farther out nothing.
TEST_F(Navigation, OverAPointAFewMetresOnTheAircraftPassesIt)
{
    const Point alpha = flight::fromDegrees(45.0, 9.0);
    const Point bravo = move(alpha, NORTH, 3);
    const Point back = move(bravo, deg2rad(150), 0.005);
    const std::vector<RoutePoint> plan = {named("Alpha", alpha, 100), named("Bravo", bravo, 100),
                                          named("Back", back, 100), named("Charlie", move(back, WEST, 3), 100)};
    struct Case {
        double northM; // of Bravo
        double eastM;
        const char* next;
    };
    for (const Case& c : {Case {30, 20, "Charlie"}, Case {200, 100, "Back"}}) {
        SCOPED_TRACE(testing::Message() << c.northM << " m north, " << c.eastM << " m east of Bravo");
        load(plan);
        aircraft.pos = alpha;
        aircraft.utc = 36000;
        startNavigation();
        ASSERT_STREQ(flight::currentName(), "Bravo");
        aircraft.pos = move(move(bravo, NORTH, c.northM / 1000), EAST, c.eastM / 1000);
        aircraft.tick(100);
        aircraft.report();
        ASSERT_LT(alongLeg("Back", aircraft.pos), 0);
        EXPECT_EQ(wayPoint("Bravo")->passTime, aircraft.utc);
        EXPECT_STREQ(flight::currentName(), c.next) << distanceKm(aircraft.pos, back) * 1000 << " m from Back";
        EXPECT_EQ(wayPoint("Back")->passTime, std::string(c.next) == "Back" ? 0 : aircraft.utc);
    }
}

// The take-off is seen some way into the climb-out, here two kilometres out,
// past a first waypoint 150 m from the field: that one was flown over and is
// passed at once, the next, 600 m on, is not. The same position reached on
// the first leg of a navigation started on the field passes nothing.
TEST_F(Navigation, ATakeOffPastAFirstWaypointNearTheFieldPassesIt)
{
    const Point alpha = flight::fromDegrees(45.0, 9.0);
    const Point bravo = move(alpha, SOUTH, 0.15);
    const Point charlie = move(bravo, WEST, 0.6);
    const std::vector<RoutePoint> loop = {named("Alpha", alpha, 100), named("Bravo", bravo, 100),
                                          named("Charlie", charlie, 100),
                                          named("Delta", move(charlie, NORTH, 0.6), 100),
                                          named("Echo", move(alpha, WEST, 0.1), 100)};
    const Point climbOut = move(alpha, SOUTH, 2);
    for (bool takeOff : {true, false}) {
        SCOPED_TRACE(takeOff ? "take-off seen there" : "started on the field");
        load(loop);
        aircraft.pos = alpha;
        aircraft.altM = 100;
        aircraft.speedKmh = 0;
        aircraft.utc = 30000;
        if (takeOff) {
            aircraft.report(); // the ground reference
        } else {
            startNavigation();
        }
        ASSERT_STREQ(flight::currentName(), "Bravo");
        aircraft.pos = climbOut;
        aircraft.altM = 170;
        aircraft.speedKmh = 150;
        aircraft.tick(60);
        aircraft.report();
        EXPECT_EQ(Navigator.status, NAV_TO_WAYPOINT);
        EXPECT_STREQ(flight::currentName(), takeOff ? "Charlie" : "Bravo");
        EXPECT_EQ(wayPoint("Bravo")->passTime, takeOff ? aircraft.utc : 0);
        EXPECT_EQ(wayPoint("Charlie")->passTime, 0);
    }
}

TEST_F(Navigation, DesiredTrackIsTheBearingOnlyWithinTheTrackTolerance)
{
    load(ZIGZAG);
    // On the leg from Bravo to Charlie (east).
    const Point bravo = at("Bravo");
    const double legCourse = courseTo(bravo, at("Charlie"));
    aircraft.pos = move(bravo, legCourse, 2);
    aircraft.utc = 36000;
    startNavigation();
    ASSERT_STREQ(flight::currentName(), "Charlie");

    const Point abeam = move(bravo, legCourse, 5);
    const double abeamCourse = courseTo(abeam, at("Charlie"));
    struct Case {
        double offsetM; // right of the leg
        bool direct;
    };
    for (const Case& c : {Case {3, true}, Case {-3, true}, Case {500, false}, Case {-500, false}}) {
        SCOPED_TRACE(c.offsetM);
        aircraft.pos = move(abeam, courseTo(abeam, at("Charlie")) + PI / 2, c.offsetM / 1000);
        aircraft.tick(1);
        aircraft.report();
        EXPECT_NEAR(Navigator.crossTrackError, c.offsetM, 0.5);
        EXPECT_NEAR(Navigator.bearing, courseTo(aircraft.pos, at("Charlie")), 1e-12);
        if (c.direct) {
            EXPECT_EQ(Navigator.desiredTrack, Navigator.bearing);
        } else {
            EXPECT_NEAR(Navigator.desiredTrack, abeamCourse, 1e-5);
            EXPECT_GT(std::fabs(Navigator.desiredTrack - Navigator.bearing), deg2rad(3));
        }
    }
}

TEST_F(Navigation, AnErrorExactlyAtTheToleranceIsDirectOnlyBeforeTheLastLeg)
{
    struct Case {
        const char* from;
        const char* to;
        bool direct;
    };
    for (const Case& c : {Case {"Bravo", "Charlie", true}, Case {"Delta", "Echo", false}}) {
        SCOPED_TRACE(c.to);
        load(ZIGZAG);
        config.trackErrorTolerance = 5;
        const Point from = at(c.from);
        const Point abeam = move(from, courseTo(from, at(c.to)), 3);
        aircraft.pos = move(abeam, courseTo(abeam, at(c.to)) - PI / 2, 0.2);
        aircraft.utc = 36000;
        startNavigation();
        ASSERT_STREQ(flight::currentName(), c.to);
        config.trackErrorTolerance = std::fabs(Navigator.crossTrackError);
        aircraft.tick(1);
        aircraft.report();
        if (c.direct) {
            EXPECT_EQ(Navigator.desiredTrack, Navigator.bearing);
        } else {
            EXPECT_NE(Navigator.desiredTrack, Navigator.bearing);
            EXPECT_NEAR(Navigator.desiredTrack, courseTo(abeam, at(c.to)), 1e-4);
        }
    }
}

// ---------------------------------------------------------- whole flights

TEST_F(Navigation, FlightFromTheFieldToTheEnd)
{
    load(ZIGZAG);
    const Point field = at("Alpha");
    aircraft.pos = field;
    aircraft.altM = 100;
    aircraft.utc = 36000;
    aircraft.report(); // on the ground
    aircraft.speedKmh = 100;
    aircraft.altM = 170;
    aircraft.pos = onLeg("Bravo", 0.1);
    aircraft.tick(5);
    aircraft.report(); // airborne
    ASSERT_EQ(Navigator.status, NAV_TO_WAYPOINT);
    const float takeOff = aircraft.utc;
    // 100 m along the first leg at 100 km/h: the departure 3.6 s before
    // (to 3 cm: the along-track distance goes through the C library's
    // trigonometry, which differs in its last bits from CPU to CPU).
    EXPECT_NEAR(Navigator.departure->passTime, takeOff - 3.6, 1e-3);

    std::vector<std::string> order;
    auto track = [&] {
        std::string name = Navigator.status == NAV_ENDED ? "ended" : flight::currentName();
        if (order.empty() || order.back() != name) {
            order.push_back(name);
        }
        return true;
    };
    for (const char* w : {"Bravo", "Charlie", "Delta", "Echo"}) {
        aircraft.flyTo(at(w), 5, track);
    }
    // Over the destination the along-track distance may fall a hair short; beyond it, it does not.
    aircraft.flyTo(beyond("Echo", 1), 5, track);
    EXPECT_EQ(order, (std::vector<std::string> {"Bravo", "Charlie", "Delta", "Echo", "ended"}));
    EXPECT_EQ(Navigator.status, NAV_ENDED);

    // Each waypoint is dated in order; the legs add up.
    double previous = takeOff;
    for (const char* w : {"Bravo", "Charlie", "Delta", "Echo"}) {
        EXPECT_GT(wayPoint(w)->passTime, previous) << w;
        previous = wayPoint(w)->passTime;
    }
    EXPECT_NEAR(Navigator.doneDistance, Navigator.totalDistance - legKm("Echo"), 1e-9);
    // At 100 km/h the estimates came close to the truth on the last leg.
    EXPECT_NEAR(Navigator.legSpeed, 100, 2);
    EXPECT_NEAR(Navigator.totSpeed, 100, 5);

    // After arrival the navigator points back at the destination.
    aircraft.pos = beyond("Echo", 3);
    aircraft.tick(60);
    aircraft.report();
    EXPECT_EQ(Navigator.status, NAV_ENDED);
    EXPECT_NEAR(rad2km(Navigator.distToTarget), 3, 1e-6);
    EXPECT_NEAR(Navigator.bearing, courseTo(aircraft.pos, at("Echo")), 1e-9);
    EXPECT_NEAR(Navigator.bearing, mod2pi(wayPoint("Echo")->finalCourse + PI), deg2rad(0.1));
}

TEST_F(Navigation, OneFixCanPassSeveralWaypoints)
{
    // Legs of a few metres, including two coincident waypoints.
    const std::vector<RoutePoint> plan = {
        {"Alpha", 45.0, 9.0, 0},      {"Bravo", 45.00002, 9.0, 0}, {"Twin", 45.00002, 9.0, 0},
        {"Charlie", 45.00004, 9.0, 0}, {"Delta", 45.1, 9.0, 0},
    };
    load(plan);
    // Short of the field, not yet over the points a few metres apart.
    aircraft.pos = move(at("Alpha"), SOUTH, 0.1);
    aircraft.utc = 36000;
    startNavigation();
    ASSERT_EQ(Navigator.status, NAV_TO_WAYPOINT);
    ASSERT_STREQ(flight::currentName(), "Bravo");
    aircraft.pos = move(at("Alpha"), NORTH, 0.5);
    aircraft.tick(10);
    aircraft.report();
    EXPECT_EQ(Navigator.status, NAV_TO_DESTINATION);
    EXPECT_STREQ(flight::currentName(), "Delta");
    for (const char* w : {"Bravo", "Twin", "Charlie"}) {
        EXPECT_EQ(wayPoint(w)->passTime, aircraft.utc) << w;
    }
    EXPECT_NEAR(rad2km(Navigator.alongTrack), 0.5 - distanceKm(at("Alpha"), at("Charlie")), 1e-3);
}

TEST_F(Navigation, RouteOnOneSpotEndsWithinOneFix)
{
    load({{"Here", 45.0, 9.0, 0}, {"Again", 45.0, 9.0, 0}, {"Still", 45.0, 9.0, 0}});
    aircraft.pos = at("Here");
    aircraft.utc = 36000;
    startNavigation();
    EXPECT_EQ(Navigator.status, NAV_ENDED);
    EXPECT_EQ(wayPoint("Again")->passTime, 36000);
    EXPECT_EQ(wayPoint("Still")->passTime, 36000);
}

TEST_F(Navigation, FixWithoutNumbersChangesNothing)
{
    load(ZIGZAG);
    aircraft.pos = onLeg("Bravo", 2);
    aircraft.utc = 36000;
    startNavigation();
    ASSERT_STREQ(flight::currentName(), "Bravo");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    aircraft.pos = {nan, nan};
    aircraft.tick(1);
    aircraft.report();
    EXPECT_EQ(Navigator.status, NAV_TO_WAYPOINT);
    EXPECT_STREQ(flight::currentName(), "Bravo");
    EXPECT_EQ(Navigator.doneDistance, 0);
}

TEST_F(Navigation, SingleWaypointIsFlownDirectOverItAndBeyond)
{
    load({{"Lonely", 46.0, 8.0, 500}});
    const Point lonely = at("Lonely");
    aircraft.pos = move(lonely, SOUTH, 10);
    aircraft.speedKmh = 0;
    aircraft.utc = 36000;
    startNavigation();
    EXPECT_EQ(Navigator.status, NAV_DIRECT_DESTINATION);
    EXPECT_STREQ(flight::currentName(), "Lonely");
    EXPECT_EQ(programLog(), "");
    // Standing still: no time to go can be given.
    EXPECT_NEAR(Navigator.legDistToGo, 10, 1e-6);
    EXPECT_EQ(Navigator.legTimeToGo, std::numeric_limits<double>::infinity());
    EXPECT_EQ(Navigator.eta, std::numeric_limits<double>::infinity());
    EXPECT_EQ(Navigator.legSpeed, -1.0);
    EXPECT_EQ(Navigator.totSpeed, -1.0);

    aircraft.speedKmh = 120;
    aircraft.flyTo(lonely, 10);
    aircraft.flyTo(move(lonely, NORTH, 2), 10);
    EXPECT_EQ(Navigator.status, NAV_DIRECT_DESTINATION);
    EXPECT_NEAR(Navigator.legDistToGo, 2, 1e-6);
    EXPECT_NEAR(Navigator.legTimeToGo, 2.0 / 120, 1e-9);
    EXPECT_NEAR(Navigator.bearing, SOUTH, deg2rad(0.01));
    EXPECT_DOUBLE_EQ(Navigator.eta, Navigator.legTimeToGo + static_cast<double>(aircraft.utc / 3600.0f));
}

TEST_F(Navigation, EstimatesPauseAcrossUtcMidnight)
{
    load(ZIGZAG);
    aircraft.pos = at("Alpha");
    aircraft.speedKmh = 100;
    aircraft.utc = 86400 - 120;
    startNavigation();
    // Two minutes to midnight, then past it.
    aircraft.flyTo(onLeg("Bravo", 3.2), 10);
    ASSERT_LT(aircraft.utc, 100);
    ASSERT_STREQ(flight::currentName(), "Bravo");
    const NavigatorRecord before = Navigator;
    aircraft.flyTo(onLeg("Bravo", 5), 10);
    EXPECT_GT(Navigator.alongTrack, before.alongTrack);
    EXPECT_EQ(Navigator.legDistToGo, before.legDistToGo);
    EXPECT_EQ(Navigator.legSpeed, before.legSpeed);
    EXPECT_EQ(Navigator.legTimeToGo, before.legTimeToGo);
    EXPECT_EQ(Navigator.totDistToGo, before.totDistToGo);
    EXPECT_EQ(Navigator.totSpeed, before.totSpeed);
    EXPECT_EQ(Navigator.eta, before.eta);
}

TEST_F(Navigation, EstimatesFollowTheLegAndTheRoute)
{
    load(ZIGZAG);
    aircraft.pos = at("Alpha");
    aircraft.speedKmh = 90;
    aircraft.utc = 36000;
    startNavigation();
    aircraft.flyTo(at("Bravo"), 10);
    ASSERT_STREQ(flight::currentName(), "Charlie");
    aircraft.speedKmh = 150;
    aircraft.flyTo(move(at("Bravo"), courseTo(at("Bravo"), at("Charlie")), 5), 10);
    const double t = aircraft.utc;
    const double sinceBravo = t - wayPoint("Bravo")->passTime;
    const double flownKm = legKm("Bravo") + rad2km(Navigator.alongTrack);
    EXPECT_NEAR(Navigator.legSpeed, 150, 1);
    EXPECT_DOUBLE_EQ(Navigator.legAvgSpeed, Navigator.legSpeed);
    EXPECT_NEAR(Navigator.legSpeed, rad2km(Navigator.alongTrack) / sinceBravo * 3600, 1e-9);
    EXPECT_NEAR(Navigator.legDistToGo, legKm("Charlie") - 5, 0.01);
    EXPECT_NEAR(Navigator.totSpeed, flownKm / (t - 36000) * 3600, 1e-9);
    EXPECT_NEAR(Navigator.totDistToGo, Navigator.totalDistance - flownKm, 1e-9);
    EXPECT_NEAR(Navigator.eta, Navigator.totDistToGo / Navigator.totSpeed + t / 3600, 1e-6);
}

// ------------------------------------------------------------ on screen

namespace {

// The renderer on a screen file under the device tree, with the navigation
// screen current while it lives.
class NavigationScreen {
public:
    explicit NavigationScreen(const testutil::DeviceRoot& root)
    {
        testutil::writeFile(root.path() + "/dev/fb", std::string(480 * 272 * 2, '\0'));
        started_ = FbInit() == FB_STARTED;
        setCurrentScreen(SCREEN_HSI);
    }
    ~NavigationScreen()
    {
        setCurrentScreen(SCREEN_NONE);
        FbClose();
    }
    NavigationScreen(const NavigationScreen&) = delete;
    NavigationScreen& operator=(const NavigationScreen&) = delete;
    bool started() const { return started_; }

    // The pixels of the navigation status row of the data fields.
    static std::vector<Color> statusRow()
    {
        std::vector<Color> pixels;
        for (int y = 52; y < 60; ++y) {
            const Color* row = FbBackBuffer() + static_cast<std::ptrdiff_t>(y) * FbStridePixels();
            pixels.insert(pixels.end(), row + screen.height + 28, row + screen.width);
        }
        return pixels;
    }

private:
    bool started_ = false;
};

} // namespace

TEST_F(Navigation, FirstFixAfterWaitingShowsTheNewStatus)
{
    load(ZIGZAG);
    NavigationScreen display(root);
    ASSERT_TRUE(display.started());
    // How the status row reads while waiting, and once on the leg.
    ShowNavStatus(NAV_TO_WAYPOINT, "Bravo");
    const std::vector<Color> onLeg = NavigationScreen::statusRow();
    ShowNavStatus(NAV_WAIT_FIX, "Bravo");
    const std::vector<Color> waiting = NavigationScreen::statusRow();
    if (waiting == onLeg) {
        GTEST_SKIP() << "the data fields draw nothing in this build";
    }

    aircraft.pos = at("Alpha");
    aircraft.utc = 36000;
    aircraft.fixMode = 1;
    startNavigation();
    ASSERT_EQ(Navigator.status, NAV_WAIT_FIX);
    EXPECT_EQ(NavigationScreen::statusRow(), waiting);
    aircraft.fixMode = 3;
    aircraft.tick(1);
    aircraft.report();
    ASSERT_EQ(Navigator.status, NAV_TO_WAYPOINT);
    EXPECT_EQ(NavigationScreen::statusRow(), onLeg);
}

TEST_F(Navigation, FlightDrawnOnTheNavigationScreen)
{
    // Every drawing path of a flight, including infinite and undefined values.
    load(ZIGZAG);
    NavigationScreen display(root);
    ASSERT_TRUE(display.started());
    aircraft.pos = move(at("Alpha"), SOUTH, 3);
    aircraft.altM = 100;
    aircraft.utc = 36000;
    aircraft.report();
    startNavigation();
    aircraft.speedKmh = 0;
    aircraft.report();
    aircraft.speedKmh = 200;
    for (const char* w : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}) {
        aircraft.flyTo(at(w), 10);
    }
    aircraft.flyTo(beyond("Echo", 1), 10);
    EXPECT_EQ(Navigator.status, NAV_ENDED);

    load({{"Lonely", 46.0, 8.0, 500}});
    aircraft.speedKmh = 0;
    startNavigation();
    EXPECT_EQ(Navigator.status, NAV_DIRECT_DESTINATION);
    // Shown as unknown on screen, but the record keeps the last measured speeds.
    EXPECT_GT(Navigator.legSpeed, 0);
    EXPECT_GT(Navigator.totSpeed, 0);
}
