// SPDX-License-Identifier: GPL-2.0-or-later
// The one configuration record, statically initialised with the built-in defaults.
#pragma once

#include "config/airspace_words.h"

#include <cstdint>
#include <string>

using Color = std::uint16_t;

enum DistanceUnit : std::int32_t { KM = 0, NM = 1, MI = 2, M = 3, FT = 4 };
enum SpeedUnit : std::int32_t { KMH = 0, KNOTS = 1, MPH = 2, FT_MIN = 3, M_S = 4 };
// When the track recorder starts without the pilot's "Start Track Recorder".
enum TrackAutoStart : std::int32_t { AUTO_START_NEVER = 0, AUTO_START_TAKEOFF = 1 };
// What the courses shown and written are measured from: true north, or
// magnetic north by the receiver's variation or the magnetic model.
enum CourseReference : std::int32_t { COURSES_TRUE = 0, COURSES_MAGNETIC = 1 };

struct ColorSchema {
    Color background = 0x0000;
    Color compassRose = 0xFFFF;
    Color dirMarker = 0xF000;
    Color magneticDir = 0x00F0;
    Color routeIndicator = 0x0F00;
    Color cdi = 0xFF00;
    Color cdiScale = 0xFFFF;
    Color bearing = 0xF0F0;
    Color altScale = 0xFFFF;
    Color vsi = 0xFFFF;
    Color altMarker = 0xFFFF;
    Color text = 0x0F00;
    Color ok = 0x0F00;
    Color warning = 0xFF00;
    Color caution = 0xF000;
    Color airplaneSymbol = 0xFA00;
    Color buttonEnabled = 0x00F0;
    Color buttonDisabled = 0x00B0;
    Color buttonLabelEnabled = 0xFFF0;
    Color buttonLabelDisabled = 0xDDD0;
};

// Which airspaces warn and how far ahead, from the <airspace> element.
struct AirspaceSettings {
    // One bit per word of AIRSPACE_WORDS (and AIRSPACE_WORD_OTHER): an airspace
    // warns when its class or its type is one of them.
    std::uint32_t warnWords = AIRSPACE_DEFAULT_WARN_WORDS;
    double lookaheadS = 120;   // seconds of the straight path ahead that is checked
    double marginM = 100;      // vertical margin of limits above sea level or ground, metres
    double flMarginM = 300;    // vertical margin of flight levels, metres
    double ceilingFt = -1;     // altitude above sea level not to climb through, feet; below 0: none
};

struct Config {
    DistanceUnit distUnit = KM;
    DistanceUnit trackErrUnit = M;
    SpeedUnit speedUnit = KMH;
    SpeedUnit vertSpeedUnit = FT_MIN;
    CourseReference courseReference = COURSES_TRUE;
    double cruiseSpeed = 100;          // km/h
    double stallSpeed = 55;            // km/h
    double fuelConsumption = 15;       // litres per hour
    double takeOffDiffAlt = 60;        // metres
    double trackErrorTolerance = 5;    // metres
    double deptDistTolerance = 1000;   // metres
    double sunZenith = 96;             // degrees
    double recordTimeInterval = 5;     // seconds
    double recordDistInterval = 10;    // metres
    TrackAutoStart recordAutoStart = AUTO_START_NEVER;
    char* gpsDevName = nullptr;        // heap string or none
    std::int32_t gpsBaudRate = 115200;
    std::int16_t gpsDataBits = 8;
    std::int16_t gpsStopBits = 1;
    std::int16_t gpsParity = 0;
    char* tomtomModel = nullptr;       // heap string, set at start-up
    char* tomtomSerialId = nullptr;    // heap string, set at start-up
    ColorSchema colors;
    // For the header of the IGC flight log; empty when not configured.
    std::string pilotName;
    std::string aircraftType;
    std::string aircraftRegistration;
    AirspaceSettings airspace;
};

extern Config config;

// A distance in a unit of distances (KM, NM, MI), with the name the screen
// and the logs give it: "Km", "NM", "Mi".
struct DistanceInUnit {
    double value;
    const char* name;
};
DistanceInUnit distanceInUnit(double km, DistanceUnit unit);
