// The navigator record, its waypoint list and the flight-plan loader.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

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

// The navigator's status. The GPS thread changes it under the gps lock; the
// main thread reads it without (the menu, NavGetStatus), so it is atomic. It
// copies and assigns as a plain value, like the rest of the record.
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
    double groundAltitude = -1000.0; // metres; -1000 = not yet known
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
};

extern NavigatorRecord Navigator;

void NavInit();
// Waypoints loaded (> 0), or 0 or a negative code on failure.
int NavLoadFlightPlan(const char* path);
void NavAddWayPoint(double latitude, double longitude, double altitude, const char* name);
void NavFreeRoute();
void NavRelease();
NavStatus NavGetStatus();
