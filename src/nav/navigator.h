// SPDX-License-Identifier: GPL-2.0-or-later
// The navigator record, its waypoint list and the flight-plan loader, which
// builds the list from what a flight-plan reader (gpx_route.h) found.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

using NavStatus = std::uint32_t;
inline constexpr NavStatus NAV_NOT_SET = 0;
inline constexpr NavStatus NAV_NO_ROUTE = 1;
inline constexpr NavStatus NAV_BUSY = 2;
inline constexpr NavStatus NAV_READY = 3;
inline constexpr NavStatus NAV_WAIT_FIX = 4;
inline constexpr NavStatus NAV_TO_DEPARTURE = 5;
inline constexpr NavStatus NAV_TO_WAYPOINT = 6;
inline constexpr NavStatus NAV_TO_DESTINATION = 7;
inline constexpr NavStatus NAV_DIRECT_DESTINATION = 8;
inline constexpr NavStatus NAV_ENDED = 9;

struct WayPoint {
    int seq = 0;                 // position in the list, 0 = departure
    char* name = nullptr;        // heap string owned by the record
    double latitude = 0;         // radians, north positive
    double longitude = 0;        // radians, WEST positive
    double altitude = 0;         // metres
    double legDistance = 0;      // central angle of the leg from the previous waypoint
    double initialCourse = 0;    // radians, at the start of that leg
    double finalCourse = 0;      // radians, on arrival here
    double bisector1 = 0;        // radians
    double bisector2 = 0;        // radians
    double passTime = 0;         // seconds of the day; for the departure, the start of navigation
    WayPoint* prev = nullptr;
    WayPoint* next = nullptr;
};

// The reference altitude for take-off detection before the first one is taken.
inline constexpr double NAV_GROUND_ALT_UNKNOWN = -1000.0; // metres

// The navigator's status. The GPS thread changes it under the fix-and-drawing
// lock; the main thread reads it without (the menu, NavGetStatus), so it is
// atomic. It copies and assigns as a plain value, like the rest of the record.
class NavStatusCell {
public:
    NavStatusCell(NavStatus status = NAV_NOT_SET) : value_(status) {}
    NavStatusCell(const NavStatusCell& other) : value_(other.load()) {}
    NavStatusCell& operator=(const NavStatusCell& other)
    {
        value_.store(other.load());
        return *this;
    }
    NavStatusCell& operator=(NavStatus status)
    {
        value_.store(status);
        return *this;
    }
    operator NavStatus() const { return load(); }
    NavStatus load() const { return value_.load(); }

private:
    std::atomic<NavStatus> value_;
};

struct NavigatorRecord {
    NavStatusCell status;
    int numWayPoints = 0;
    double desiredTrack = 0.0;     // radians
    double distToTarget = 0.0;     // central angle; -1 = unset
    double groundAltitude = NAV_GROUND_ALT_UNKNOWN; // metres
    double totalDistance = 0.0;    // km
    double doneDistance = 0.0;     // km
    double legAvgSpeed = 0.0;      // km/h
    double totalAvgSpeed = 0.0;    // km/h
    WayPoint* departure = nullptr;
    WayPoint* currentWayPoint = nullptr;
    WayPoint* destination = nullptr;
    char* routeLogPath = nullptr;  // heap string
    std::FILE* routeLog = nullptr;
    double sunZenithRad = 0.0;
    double alongTrack = 0.0;       // central angle; -1 = unset
    double crossTrackError = 0.0;  // metres, positive to the right
    double bearing = 0.0;          // radians
    double legDistToGo = 0.0;      // km; -1 = unset
    double legSpeed = 0.0;         // km/h; -1 = none
    double legTimeToGo = 0.0;      // hours
    double totDistToGo = 0.0;      // km; -1 = unset
    double totSpeed = 0.0;         // km/h; -1 = none
    double eta = 0.0;              // hours since midnight, may exceed 24
    bool etaFromClock = false;     // the planned eta counts from the unit's clock: no GPS time yet
};

extern NavigatorRecord Navigator;

void NavInit();
// What NavLoadFlightPlan returns instead of the number of waypoints loaded.
inline constexpr int NAV_LOAD_NO_WAYPOINTS = 0;    // the route has no element children
inline constexpr int NAV_LOAD_BAD_PATH = -1;       // no path, or one too short to name the route log
inline constexpr int NAV_LOAD_NOT_INITIALISED = -2;
inline constexpr int NAV_LOAD_NO_ROUTE_LOG = -3;   // the route log cannot be written
inline constexpr int NAV_LOAD_NOT_PLANNED = -3;    // the route calculation failed
inline constexpr int NAV_LOAD_NO_FILE = -4;        // no file, or not a well-formed document
inline constexpr int NAV_LOAD_NO_ROUTE = -5;       // the document holds no route
inline constexpr int NAV_LOAD_TOO_BIG = -6;        // more route points than the unit can hold
inline constexpr int NAV_LOAD_NO_MEMORY = -7;      // memory ran out while the plan was loaded
// The most route points a plan may have: the unit has 32 MB of memory or
// less, and the file is held whole, with its document, while it is read.
inline constexpr int NAV_MAX_PLAN_POINTS = 2000;
// What a flight-plan reader returns when it found a route to plan; never
// returned by NavLoadFlightPlan.
inline constexpr int NAV_LOAD_READ = 1;

// One point of a flight plan as a reader found it in its file, before the
// loader puts it into the waypoint list.
struct PlanPoint {
    double latitude = 0;   // radians, north positive
    double longitude = 0;  // radians, WEST positive
    double altitude = 0;   // metres
    std::string name;
};

// Waypoints loaded (> 0), or one of the codes above.
int NavLoadFlightPlan(const char* path);
// Why the last NavLoadFlightPlan refused its plan, as the pilot reads it
// (with the file's name, not its folder); empty after a success, and for a
// refusal without a file to speak of (no path, no navigator).
const char* NavLoadProblem();
// What the pilot is told when memory runs out while a plan is loaded.
inline constexpr const char* NAV_NO_MEMORY_PROBLEM = "ERROR: not enough memory to load the flight plan.";
// The distance from the aircraft to the departure of the planned route, km;
// -1 without a route or without a position fix. Takes the fix-and-drawing lock.
double NavDepartureDistanceKm();
// Farther than this from the aircraft, a plan just loaded is worth a word.
inline constexpr double NAV_FAR_DEPARTURE_KM = 100.0;
void NavAddWayPoint(double latitude, double longitude, double altitude, const char* name);
void NavFreeRoute();
void NavRelease();
NavStatus NavGetStatus();
