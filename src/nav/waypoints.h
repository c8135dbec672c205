// SPDX-License-Identifier: GPL-2.0-or-later
// The waypoints of the card's Waypoints/ folder (SeeYou CUP files and GPX
// files with <wpt> elements), read once at start-up, and the query of the
// places nearest to a position.
//
// Loading runs on the main thread before the receiver starts; afterwards the
// store is read-only until WaypointsRelease, so the GPS thread and the main
// thread may query it at the same time without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// One waypoint as its file gave it. Angles are radians (latitude north
// positive, longitude WEST positive, as everywhere in the program).
struct CardWaypoint {
    const char* name = nullptr;              // UTF-8 as in the file, in the store's name pool
    double latitude = 0;                     // radians
    double longitude = 0;                    // radians, west positive
    std::optional<float> elevationM;         // metres above sea level; none when the file leaves it empty
    std::optional<float> runwayLengthM;      // metres; none when not given
    std::optional<std::int16_t> runwayDirectionDeg; // degrees as in the file (0 to 360); none when not given
    std::uint8_t style = 0;                  // the CUP style number; 0 (unknown) for GPX waypoints
    bool landable = false;                   // CUP styles 2 to 5; GPX <type> naming an airport or airfield
};

// CUP styles of landing places: grass airfield, outlanding field, gliding
// airfield, airfield with a solid runway.
inline constexpr std::uint8_t WPT_STYLE_FIRST_LANDABLE = 2;
inline constexpr std::uint8_t WPT_STYLE_LAST_LANDABLE = 5;

// The most waypoints the store takes: with their names some 70 bytes each,
// this is a few megabytes of the unit's 32.
inline constexpr std::size_t WPT_MAX_WAYPOINTS = 50000;
// A GPX file is held whole, with its document, while it is read: larger ones
// are not read (a CUP file is read a piece at a time, at any size).
inline constexpr long long WPT_MAX_GPX_BYTES = 4LL * 1024 * 1024;
// A CUP line longer than this cannot be a waypoint; it is skipped as bad.
inline constexpr std::size_t WPT_MAX_LINE_BYTES = 4096;
// Names are cut to this many bytes (at a character's start): the screen
// shows far fewer, and a runaway field cannot fill the memory.
inline constexpr std::size_t WPT_MAX_NAME_BYTES = 63;

enum WaypointFilter : int { WPT_ALL = 0, WPT_LANDABLE = 1 };

// Reads every .cup and .gpx file of the card's Waypoints/ folder, in the
// order of their names, into the store (emptied first). Lines and waypoints
// that cannot be read are skipped; the log names each file with such lines,
// how many and the first. Returns the number of waypoints loaded.
int WaypointsLoad();
// Empties the store.
void WaypointsRelease();

// Every waypoint of the store, in order of latitude (south first); the
// records and their names stay valid until the next load or release.
std::span<const CardWaypoint> WaypointsAll();
// The waypoints the filter lets through.
int WaypointsCount(WaypointFilter filter);

// A waypoint found near a position, with the way to it.
struct NearestWaypoint {
    const CardWaypoint* waypoint = nullptr;
    double distanceKm = 0;  // great circle
    double bearingDeg = 0;  // true, [0, 360)
};

// The waypoints that the filter lets through, ordered by their distance from
// (latitude, longitude) (radians, west positive): those from place first
// (0 = the nearest) on, at most count of them, into out. Returns how many
// were written: fewer near the end of the list, 0 for a position that is no
// place (NaN, out of range). Allocates only when a query asks for more places
// than any before it on the same thread.
int WaypointsNearest(double latitude, double longitude, WaypointFilter filter, int first, int count,
                     NearestWaypoint* out);
