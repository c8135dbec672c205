// SPDX-License-Identifier: GPL-2.0-or-later
// Flights for the navigator tests: a planned route loaded from a GPX file and
// an aircraft that reports fixes along it the way the GPS side does (fields
// set under the fix-and-drawing lock, then the per-fix update with the lock
// still held).
#pragma once

#include "geo/geodesy.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "nav/navigator.h"
#include "nav/navstart.h"
#include "nav/navupdate.h"
#include "plan_fixture.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace flight {

// A position in the program's convention: radians, north and WEST positive.
struct Point {
    double lat = 0;
    double lon = 0;
};

inline Point fromDegrees(double latDeg, double lonEastDeg) { return {deg2rad(latDeg), deg2rad(-lonEastDeg)}; }

// The point distKm from p on the great circle leaving p on courseRad (true).
inline Point move(Point p, double courseRad, double distKm)
{
    double d = km2rad(distKm);
    double lat = std::asin(std::sin(p.lat) * std::cos(d) + std::cos(p.lat) * std::sin(d) * std::cos(courseRad));
    double dlon = std::atan2(std::sin(courseRad) * std::sin(d) * std::cos(p.lat),
                             std::cos(d) - std::sin(p.lat) * std::sin(lat));
    double lon = std::fmod(p.lon - dlon + PI, TWO_PI);
    if (lon < 0) {
        lon += TWO_PI;
    }
    return {lat, lon - PI};
}

inline double distanceKm(Point a, Point b) { return rad2km(gcDistance(a.lat, a.lon, b.lat, b.lon)); }
inline double courseTo(Point a, Point b) { return gcInitialCourse(a.lat, a.lon, b.lat, b.lon); }

using synthetic::RoutePoint;

inline std::string planGpx(const std::vector<RoutePoint>& points)
{
    return plantest::gpx(synthetic::rtepts(points, 9, 1));
}

inline const WayPoint* wayPoint(const char* name)
{
    for (const WayPoint* w = Navigator.departure; w != nullptr; w = w->next) {
        if (std::string(w->name) == name) {
            return w;
        }
    }
    return nullptr;
}

inline const char* currentName()
{
    return Navigator.currentWayPoint != nullptr ? Navigator.currentWayPoint->name : "(none)";
}

// The aircraft as the receiver sees it. Time is UTC seconds of the day and
// wraps at midnight as the receiver's does.
class Aircraft {
public:
    Point pos;
    double altM = 0;
    double speedKmh = 0;
    float utc = 0;
    int fixMode = 3;

    // Puts the values into gps as one batch step would, without the update.
    void publish() const
    {
        std::lock_guard lock(gps.mutex);
        store();
    }

    // One fix: gps updated and the navigator run under the same lock.
    void report() const
    {
        std::lock_guard lock(gps.mutex);
        store();
        NavUpdatePosition(gps.latitude, gps.longitude, gps.mslAltitudeMeters, gps.speedKmh, gps.time);
    }

    // The fix into gps; the caller holds the fix-and-drawing lock.
    void store() const
    {
        gps.latitude = pos.lat;
        gps.longitude = pos.lon;
        gps.mslAltitudeMeters = altM;
        gps.speedKmh = speedKmh;
        gps.time = utc;
        gps.fix = fixMode;
    }

    void tick(double seconds)
    {
        double t = utc + seconds;
        if (t >= 86400) {
            t -= 86400;
        }
        utc = static_cast<float>(t);
    }

    // Flies straight at the current speed towards p, one fix every `seconds`,
    // the last one exactly over p. `each` runs after every fix; returning
    // false stops the flight there.
    void flyTo(Point p, double seconds = 5, const std::function<bool()>& each = {})
    {
        const double stepKm = speedKmh * seconds / 3600;
        for (int guard = 0; guard < 100000; ++guard) {
            double left = distanceKm(pos, p);
            pos = stepKm <= 0 || left <= stepKm ? p : move(pos, courseTo(pos, p), stepKm);
            tick(seconds);
            report();
            if ((each && !each()) || (pos.lat == p.lat && pos.lon == p.lon)) {
                return;
            }
        }
        ADD_FAILURE() << "flight did not arrive";
    }
};

// A test with a device tree, the program log, a pinned clock and the gps
// record as the receiver leaves it before its first sentence.
class FlightTest : public plantest::PlanTest {
protected:
    Aircraft aircraft;

    void SetUp() override
    {
        plantest::PlanTest::SetUp();
        resetGps();
    }

    void TearDown() override
    {
        plantest::PlanTest::TearDown();
        resetGps();
    }

    // The record and the parser as the program starts with them.
    static void resetGps()
    {
        std::lock_guard lock(gps.mutex);
        static_cast<GpsFix&>(gps) = GpsFix {};
        resetNmeaParser();
    }

    // Loads the plan from Routes/ as the chooser does; ready to fly.
    void load(const std::vector<RoutePoint>& points, const std::string& file = "flight.gpx")
    {
        std::string path = route(file, planGpx(points));
        ASSERT_EQ(NavLoadFlightPlan(path.c_str()), static_cast<int>(points.size()));
        ASSERT_EQ(Navigator.status, NAV_READY);
        programLog(); // the tests read only what the flight itself logs
    }

    void startNavigation()
    {
        aircraft.publish();
        NavStartNavigation();
    }
};

} // namespace flight
