// SPDX-License-Identifier: GPL-2.0-or-later
// Airspace: the OpenAir files of the card's "Airspace/" folder, read at
// start-up, and the two questions asked of them: which airspaces the
// aircraft is in or about to enter (with each fix), and which ones a planned
// leg crosses or passes close to (for the route log).
//
// Loading and the leg query run on the main thread; AirspaceCheckFix runs
// on one thread at a time (the receiver's, with the gps lock held) and keeps
// its own state between fixes. Loading is done before the receiver starts.
#pragma once

#include "config/config.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a vertical limit is measured from.
enum AirspaceRef : std::uint8_t {
    ASP_REF_MSL = 0, // above mean sea level
    ASP_REF_AGL = 1, // above the ground
    ASP_REF_FL = 2,  // flight level (pressure altitude in hundreds of feet)
    ASP_REF_GND = 3, // the ground itself (a floor of GND or SFC)
    ASP_REF_UNL = 4, // unlimited
};

// A floor or ceiling as the file gives it.
struct AirspaceLimit {
    AirspaceRef ref = ASP_REF_GND;
    bool metres = false;    // value in metres, else feet (not used for FL, GND, UNL)
    std::int32_t value = 0; // feet or metres, or the flight level
};

// The height of a limit in metres above sea level. Heights above ground are
// counted from groundM (the take-off field, or 0 for sea level); a flight
// level is its standard-atmosphere altitude (FL65 = 6,500 ft). GND gives
// groundM, UNL a very large value.
double airspaceLimitMetres(const AirspaceLimit& limit, double groundM);
// The limit as a short text: "FL65", "1500 ft", "300 m", "1000 ft AGL",
// "GND", "UNL". Returns the length written (out always terminated).
int airspaceLimitText(const AirspaceLimit& limit, char* out, std::size_t size);

// A point of an outline in millionths of a degree, north and EAST positive
// as the files write them.
struct AirspacePoint {
    std::int32_t latE6 = 0;
    std::int32_t lonE6 = 0;
};

// One airspace as AirspaceGet shows it. The texts and points belong to the
// module and stay valid until the airspaces are cleared or loaded again.
struct Airspace {
    const char* name = "";      // AN, as written (UTF-8)
    const char* frequency = ""; // AF (or AR), "" when none
    const char* station = "";   // AG, "" when none
    int classWord = AIRSPACE_WORD_OTHER; // AC: index of AIRSPACE_WORDS, AIRSPACE_WORD_OTHER for others
    int typeWord = -1;          // AY: index of AIRSPACE_WORDS, AIRSPACE_WORD_OTHER for others, -1 when none
    AirspaceLimit floor;
    AirspaceLimit ceiling;
    const AirspacePoint* points = nullptr; // the closed outline, arcs and circles as points
    int pointCount = 0;
};

// What the reading of one file found.
struct AirspaceFileReport {
    int error = 0;          // 0, else why the file could not be read (readFileErrorText)
    int loaded = 0;         // airspaces read
    int skipped = 0;        // airspaces that could not be read
    int badLines = 0;       // lines that could not be read (those of skipped airspaces among them)
    int firstBadLine = 0;   // line number of the first of them, 0 when none
    std::string firstBadText; // that line, shortened, printable ASCII only
    std::string date;       // the date the file's header comments give, "" when none
};

// Reads every ".txt" and ".openair" file (any case) of the card's
// "Airspace/" folder, in name order, after clearing what was loaded. Logs
// each file (name, date, counts, the first bad line) and puts the result on
// the status line: "Airspace: 1,611 areas loaded", a warning when areas were
// skipped, an error when files gave none. Without the folder or its files
// the log says so and the status line says nothing. Returns the areas loaded.
int AirspaceLoadCard();
// Reads one file and adds its airspaces to those loaded; logs nothing.
AirspaceFileReport AirspaceLoadFile(const char* path);
// Forgets every airspace and the warnings' state.
void AirspaceClear();

int AirspaceCount();
// Airspace id (0 to AirspaceCount() - 1); false for an id out of range.
bool AirspaceGet(int id, Airspace& out);
// Whether an airspace of id warns with the words of warnWords (its class or type).
bool AirspaceWarns(int id, std::uint32_t warnWords);
// The status text of the last AirspaceLoadCard ("" before one).
const char* AirspaceStatusText();
// Bytes held for the airspaces loaded: outlines, names, index, warning state.
std::size_t AirspaceMemoryBytes();

// One fix as the check needs it.
struct AirspaceFix {
    double lat = 0;          // radians, north positive
    double lon = 0;          // radians, WEST positive (the program's convention)
    double altitudeM = 0;    // GPS altitude above mean sea level, metres
    double groundM = -1000;  // take-off field elevation, metres; <= -1000 when not known
    double trackRad = 0;     // ground track, true, radians
    double speedMs = 0;      // ground speed, m/s
    double verticalMs = 0;   // climb (+) or descent (-), m/s; 0 when not known
    double timeS = 0;        // time of the fix, seconds (UTC of day; midnight is allowed for)
};

enum AirspaceProximity : int { AIRSPACE_NEAR = 1, AIRSPACE_INSIDE = 2 };
// The id of the warning of the ceiling setting (AirspaceSettings::ceilingFt).
inline constexpr int AIRSPACE_CEILING_ID = -1;
inline constexpr int AIRSPACE_MAX_WARNINGS = 8;
// A warning ends only when the airspace has been clear for this long, so that
// flying along a boundary does not make it come and go.
inline constexpr double AIRSPACE_HOLD_S = 10;

struct AirspaceWarning {
    int id = 0;                 // airspace id, or AIRSPACE_CEILING_ID
    AirspaceProximity proximity = AIRSPACE_NEAR;
    double entryS = -1;         // seconds until the path enters the airspace itself; 0 inside; -1 not within the look-ahead
    double nearS = 0;           // seconds until the path comes within its margins (0: now)
    double distanceM = 0;       // horizontal distance along the track to its outline; 0 when over or under it
    double verticalM = 0;       // + above its ceiling, - below its floor, 0 between them
    bool held = false;          // clear now, kept until it has been clear for AIRSPACE_HOLD_S
};

struct AirspaceWarnings {
    int count = 0;              // warnings in items, most urgent first
    int total = 0;              // warnings in all, some of which may not fit in items
    bool groundFromSeaLevel = false; // heights above ground were counted from sea level (no field elevation)
    AirspaceWarning items[AIRSPACE_MAX_WARNINGS];
};

// The airspaces (of the classes or types in settings.warnWords) that the
// aircraft is in, or that the straight path of the next settings.lookaheadS
// seconds (track, ground speed, climb) enters, or enters the vertical margin
// of (settings.marginM, settings.flMarginM for flight levels); and the
// ceiling setting, warned of as a floor above which the aircraft must not
// climb. Inside first, then by the time until entry. A warning goes down
// (inside to near, near to none) only after AIRSPACE_HOLD_S seconds.
void AirspaceCheckFix(const AirspaceFix& fix, const AirspaceSettings& settings, AirspaceWarnings& out);
// The pilot has seen the warnings shown (their ids): each of them stays out
// of the warnings until its airspace has been clear (no warning, the hold
// included) for AIRSPACE_ACK_CLEAR_S; coming near it again before that
// starts the wait anew. Called where AirspaceCheckFix is, or under the
// lock that the check runs under (the gps lock).
void AirspaceAcknowledge(const AirspaceWarnings& shown);
inline constexpr double AIRSPACE_ACK_CLEAR_S = 300;
// Forgets the warnings' state (a new flight).
void AirspaceResetWarnings();

// One end of a planned leg.
struct AirspaceLegPoint {
    double lat = 0;       // radians, north positive
    double lon = 0;       // radians, WEST positive
    double altitudeM = 0; // planned altitude above sea level, metres
};

enum AirspaceLegRelation : int {
    ASP_LEG_CROSSES = 0,  // the leg flies through it
    ASP_LEG_BELOW = 1,    // under it, closer than the margin to its floor
    ASP_LEG_ABOVE = 2,    // over it, closer than the margin to its ceiling
};

struct AirspaceLegHit {
    int id = 0;
    AirspaceLegRelation relation = ASP_LEG_CROSSES;
    double entryM = 0;    // metres from the leg's start where it enters (crosses) or comes over or under it
    double exitM = 0;     // where that ends
    double verticalM = 0; // below/above: the closest separation, - below the floor, + above the ceiling; 0 when crossing
};

// Every airspace (whatever its class) that the straight climb or descent
// from "from" to "to" crosses, and those it passes under or over within the
// margins, ordered by entryM. Heights above ground are counted from groundM
// (<= -1000: sea level).
std::vector<AirspaceLegHit> AirspaceAlongLeg(const AirspaceLegPoint& from, const AirspaceLegPoint& to,
                                             double groundM, const AirspaceSettings& settings);
