// SPDX-License-Identifier: GPL-2.0-or-later
// A flight along a GPX route, written as the NMEA a receiver would send: the
// aircraft stands at the departure, rolls, climbs, flies each leg and lands
// at the destination. The same route and settings always give the same bytes.
#pragma once

#include <string>
#include <vector>

struct FlyPoint {
    double latDeg = 0;  // north positive
    double lonDeg = 0;  // east positive
    double altM = 0;    // metres above mean sea level, 0 when the plan has none
    std::string name;
};

struct FlySettings {
    double cruiseKmh = 180.0;   // true airspeed on the legs
    double climbMps = 3.0;      // rate of climb and of descent
    double windFromDeg = 0.0;   // where the wind blows from, degrees true
    double windKnots = 0.0;
};

// What the flight did, for tests and for messages.
struct FlySummary {
    int epochs = 0;              // seconds of receiver output
    int takeOffSecond = -1;      // first second in the air, from the start
    int landingSecond = -1;      // touchdown at the destination
    int stopSecond = -1;         // standing still after the roll-out
    std::vector<int> waypointSeconds; // when each point of the route was overflown
};

// Reads the first route of a GPX file as the navigator does (root's first
// "rte", its "rtept" children, "lat", "lon", "ele", "name"). False with the
// path and the reason in error when it cannot be flown.
bool loadFlyRoute(const std::string& path, std::vector<FlyPoint>& route, std::string& error);

// Parses "DEG/KT" (wind from DEG degrees true at KT knots).
bool parseWind(const std::string& text, double& fromDeg, double& knots);

// Generates the flight; false with the reason in error when the settings or
// the route cannot make one.
bool generateFlight(const std::vector<FlyPoint>& route, const FlySettings& settings, std::string& nmea,
                    FlySummary& summary, std::string& error);
