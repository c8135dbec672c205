// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz_inputs.h"

#include "base/log.h"
#include "config/config.h"
#include "config/config_reader.h"
#include "fix/fanout.h"
#include "geo/units.h"
#include "gps/geoid.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "gps/nmea_fixture.h"
#include "nav/airspace.h"
#include "nav/navigator.h"
#include "nav/navstart.h"
#include "nav/route.h"
#include "nav/waypoints.h"
#include "platform/platform.h"
#include "support/testutil.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace fuzzinput {

// Feeds raw bytes to the NMEA parser, the flight-plan and config readers and the airspace and
// waypoint stores, and aborts when a result breaks an invariant. The entry points share one
// FuzzRoot, made on first use, whose card receives the file inputs before the normal loaders read
// them. NMEA bytes go straight to the parser, twice, and the two runs are compared with each
// other. The parts under test keep global state, so each entry point clears what it used, and
// calls must not overlap.
constexpr double HALF_PI_FOR_FUZZ = PI / 2;

namespace {

// 2014-06-20 12:00 UTC: the clock of every run, so planning and the start of
// navigation do the same on each replay of an input.
constexpr std::time_t FIXED_NOW = 1403265600;

// The process's device tree: the card with its folders, the program log
// (written, but to /dev/null: a long run would fill the disk), and the fine
// geoid grid when the real data is there.
struct FuzzRoot {
    // A member, so the card's folders exist before the constructor body links and copies files
    // into them.
    testutil::DeviceRoot root;

    FuzzRoot()
    {
        // tzset makes the C library read the new zone, so local time equals UTC on whatever
        // machine replays an input.
        setenv("TZ", "UTC0", 1);
        tzset();
        platformSetFixedNow(FIXED_NOW);
        // The link must be in place before logOpen, or the log would grow as a real file.
        std::filesystem::create_symlink("/dev/null", root.card("log.txt"));
        if (!logOpen()) {
            fail("the program log does not open");
        }
        const std::string grid = testutil::testdataDir() + "/egm96s.dem";
        // Without the grid file the run still goes on, so geoid heights, and with them the
        // records, can differ between machines with and without the data.
        if (std::filesystem::exists(grid)) {
            std::filesystem::copy_file(grid, root.card("egm96s.dem"));
        }
        loadEgm96Grid();
    }

    [[noreturn]] static void fail(const char* what)
    {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
};

FuzzRoot& fuzzRoot()
{
    // Lives until the process ends; later inputs overwrite the same files on its card.
    static FuzzRoot r;
    return r;
}

// Unlike assert, this stays active in release builds. Callers rely on that, since some pass calls
// that do the work, such as NavCalculateRoute and NavReverseRoute.
void check(bool holds, const char* what)
{
    if (!holds) {
        FuzzRoot::fail(what);
    }
}

std::string text(const std::uint8_t* data, std::size_t size)
{
    // An empty input may come with a null pointer, which is kept away from the string constructor.
    // The explicit size preserves zero bytes within the input.
    return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
}

// --- NMEA ------------------------------------------------------------------

struct RoutePoint {
    double latDeg;
    double lonDegEast;
    double altitude;
    const char* name;
};

// Around Reno, where the longest of the real logs drives and climbs: the
// logs' own fixes take off, join legs and arrive.
constexpr std::array<RoutePoint, 3> ROUTE {{
    {39.4328, -119.7656, 1378, "START"},
    {39.3900, -119.7800, 1500, "TURN"},
    {39.3468, -119.8488, 1964, "END"},
}};

// Read sizes of the short-read pass, taken in turn: single bytes, sizes
// about the eight-byte steps of the framing, and whole lines.
constexpr std::array<std::size_t, 11> READ_SIZES {1, 2, 3, 7, 8, 9, 16, 31, 64, 100, 255};

// The batch hook takes no argument, so this pointer tells it where to store. It must point to a
// live vector for as long as the hook is installed.
std::vector<std::string>* batchRecords = nullptr;

void recordBatch() { batchRecords->push_back(gpstest::recordText()); }

void startNavigation()
{
    Navigator = NavigatorRecord {};
    NavInit();
    for (const RoutePoint& p : ROUTE) {
        // The navigator takes radians with west positive, so START, at -119.7656 degrees east,
        // becomes about +2.0903.
        NavAddWayPoint(deg2rad(p.latDeg), -deg2rad(p.lonDegEast), p.altitude, p.name);
    }
    check(NavCalculateRoute() == 1, "the navigator's route does not plan");
    NavStartNavigation();
}

// The end record shows changes made by bytes after the last complete batch, which the batch list
// cannot.
struct Replay {
    std::vector<std::string> batches; // the record as each batch is complete
    std::string end;                  // the record after the last read
};

// Each replay resets the gps record and plans the route anew, so two replays of the same bytes
// differ in where the reads are cut and nothing else.
Replay replay(const char* bytes, std::size_t size, bool shortReads)
{
    installFixFanOut();
    gpstest::resetGps();
    startNavigation();
    Replay r;
    batchRecords = &r.batches;
    setNmeaBatchDoneHook(recordBatch);
    std::size_t turn = 0;
    for (std::size_t at = 0; at < size;) {
        // The last read is cut to what is left: 20 bytes in short reads go as 1, 2, 3, 7 and then
        // 7 instead of 8. An empty input makes no read at all.
        std::size_t n = shortReads ? std::min(READ_SIZES[turn++ % READ_SIZES.size()], size - at) : size - at;
        parseNmeaBuffer(bytes + at, static_cast<long>(n));
        at += n;
    }
    // The hook's target lies inside the local result, so the hook is taken out before the function
    // returns.
    setNmeaBatchDoneHook(nullptr);
    batchRecords = nullptr;
    r.end = gpstest::recordText();
    // Released before the record is blanked, because the record holds the ends of the waypoint
    // list.
    NavRelease();
    Navigator = NavigatorRecord {};
    return r;
}

// --- flight plans ------------------------------------------------------------

// The waypoint list is whole: linked both ways in order, ends where the
// record says, as long as the count.
void checkRoute(int count)
{
    const NavigatorRecord& nav = Navigator;
    check(nav.numWayPoints == count, "the waypoint count is not what the loader returned");
    int seen = 0;
    const WayPoint* last = nullptr;
    // Starting with a null predecessor also demands that the departure has no back link.
    for (const WayPoint* w = nav.departure; w != nullptr; w = w->next) {
        check(w->prev == last, "a waypoint's back link is wrong");
        // Places count from 0, so three waypoints carry 0, 1 and 2. This also ends the walk on a
        // circular list: a waypoint met again has a place lower than the running count.
        check(w->seq == seen, "a waypoint's place in the list is wrong");
        check(w->name != nullptr, "a waypoint has no name");
        last = w;
        ++seen;
    }
    check(seen == count, "the list is not as long as the count");
    check(nav.destination == last, "the destination is not the last waypoint");
}

} // namespace

void nmea(const std::uint8_t* data, std::size_t size)
{
    // Called for its set-up: the fixed clock, the zone and the geoid grid must be there before the
    // first parse.
    fuzzRoot();
    const std::string bytes = text(data, size);
    const Replay whole = replay(bytes.data(), bytes.size(), false);
    const Replay split = replay(bytes.data(), bytes.size(), true);
    if (split.batches != whole.batches || split.end != whole.end) {
        std::fprintf(stderr, "fuzz: %zu batches in one read, %zu in short reads\n", whole.batches.size(),
                     split.batches.size());
        // Compares the batches both runs have. If one list is merely longer, no batch is printed
        // and the counts above tell the difference.
        for (std::size_t i = 0; i < std::min(whole.batches.size(), split.batches.size()); ++i) {
            if (whole.batches[i] != split.batches[i]) {
                std::fprintf(stderr, "fuzz: batch %zu\n  one read:    %s\n  short reads: %s\n", i,
                             whole.batches[i].c_str(), split.batches[i].c_str());
                break;
            }
        }
        if (split.end != whole.end) {
            std::fprintf(stderr, "fuzz: after the last read\n  one read:    %s\n  short reads: %s\n", whole.end.c_str(),
                         split.end.c_str());
        }
        FuzzRoot::fail("the gps record depends on how the reads fell");
    }
}

void flightPlan(const std::uint8_t* data, std::size_t size)
{
    FuzzRoot& r = fuzzRoot();
    const std::string path = r.root.card("Routes/plan.gpx");
    testutil::writeFile(path, text(data, size));
    Navigator = NavigatorRecord {};
    const int loaded = NavLoadFlightPlan(path.c_str());
    // Holds after a failed load as well as a good one.
    check(Navigator.routeLog == nullptr, "the route log is left open");
    if (loaded > 0) {
        check(Navigator.status == NAV_READY, "a loaded plan is not ready");
        checkRoute(loaded);
        // A plan of a single waypoint counts as loaded but is not reversed.
        if (loaded > 1) {
            check(NavReverseRoute() == 1, "a route of two or more waypoints does not reverse");
            check(Navigator.status == NAV_READY, "a reversed plan is not ready");
            // Reversing must keep the count and renumber the places from 0, so the same check
            // applies again.
            checkRoute(loaded);
        }
    } else {
        check(Navigator.departure == nullptr && Navigator.numWayPoints == 0, "a failed load leaves waypoints");
    }
    NavRelease();
    Navigator = NavigatorRecord {};
}

void config(const std::uint8_t* data, std::size_t size)
{
    FuzzRoot& r = fuzzRoot();
    testutil::writeFile(r.root.card("config.xml"), text(data, size));
    // No result is checked here; the input passes if reading it neither crashes nor trips a
    // sanitizer.
    loadConfig();
    // The device name is heap memory held by the settings, so it is freed before they are reset,
    // or each input would leak one. The leading colons are needed because this function hides the
    // global of the same name.
    std::free(::config.gpsDevName);
    ::config = Config {};
}

void airspace(const std::uint8_t* data, std::size_t size)
{
    FuzzRoot& r = fuzzRoot();
    testutil::makeDirs(r.root.card("Airspace"));
    const std::string path = r.root.card("Airspace/fuzz.txt");
    testutil::writeFile(path, text(data, size));
    // Emptied first, so that the count below is this file's alone.
    AirspaceClear();
    const AirspaceFileReport report = AirspaceLoadFile(path.c_str());
    check(report.error == 0, "a written file cannot be read");
    check(report.loaded == AirspaceCount(), "the areas read are not the areas held");
    check((report.firstBadLine > 0) == (report.badLines > 0), "bad lines without the first of them");
    for (char c : report.firstBadText) {
        check(c >= 0x20 && c < 0x7F, "the quoted bad line holds a character the log should not");
    }
    for (int id = 0; id < AirspaceCount(); ++id) {
        Airspace a;
        check(AirspaceGet(id, a), "an airspace of the count cannot be had");
        check(a.pointCount >= 3, "an outline of fewer than three points");
        for (int i = 0; i < a.pointCount; ++i) {
            // Coordinates are millionths of a degree. The limits are 92 degrees of latitude and
            // 360 of longitude, so an outline may run a little past a pole or across the
            // antimeridian without being wrapped.
            check(a.points[i].latE6 >= -92000000 && a.points[i].latE6 <= 92000000 && a.points[i].lonE6 >= -360000000 &&
                      a.points[i].lonE6 <= 360000000,
                  "an outline point off the earth");
        }
    }
    if (AirspaceCount() > 0) {
        Airspace a;
        AirspaceGet(0, a);
        const double lat = deg2rad(a.points[0].latE6 / 1e6);
        // The outline has east positive while the fix has west positive, hence the sign. The fix
        // stands exactly on a corner of the outline, a boundary case for the inside test.
        const double lon = -deg2rad(a.points[0].lonE6 / 1e6);
        AirspaceSettings settings;
        // Sets every bit, so no kind of airspace is left out by the warning mask.
        settings.warnWords = ~0u;
        settings.ceilingFt = 3000;
        AirspaceFix fix;
        fix.lat = lat;
        fix.lon = lon;
        fix.altitudeM = 500;
        fix.speedMs = 50;
        fix.verticalMs = 2;
        AirspaceWarnings w;
        AirspaceCheckFix(fix, settings, w);
        // The total may exceed the count, which is capped at the size of the warning list.
        check(w.count >= 0 && w.count <= AIRSPACE_MAX_WARNINGS && w.total >= w.count, "a warning count out of range");
        // The leg runs through the same corner, from 0.001 radians on one side to 0.001 on the
        // other, about 6.4 km each way in latitude. Its result is not examined.
        AirspaceAlongLeg({lat + 0.001, lon + 0.001, 0}, {lat - 0.001, lon - 0.001, 3000}, 100, settings);
    }
    AirspaceClear();
}

void waypoints(const std::uint8_t* data, std::size_t size)
{
    FuzzRoot& r = fuzzRoot();
    testutil::makeDirs(r.root.card("Waypoints"));
    testutil::writeFile(r.root.card("Waypoints/fuzz.cup"), text(data, size));
    const int loaded = WaypointsLoad();
    const std::span<const CardWaypoint> all = WaypointsAll();
    // The sign is tested before the cast, which would turn a negative count into a huge one.
    check(loaded >= 0 && static_cast<std::size_t>(loaded) == all.size(), "the waypoints read are not the waypoints held");
    check(WaypointsCount(WPT_LANDABLE) <= WaypointsCount(WPT_ALL), "more landing places than places");
    // Starts at the south pole, the lowest latitude allowed, so the first waypoint passes; equal
    // latitudes pass too.
    double south = -HALF_PI_FOR_FUZZ;
    for (const CardWaypoint& w : all) {
        check(w.name != nullptr && std::strlen(w.name) <= WPT_MAX_NAME_BYTES, "a name too long or none");
        check(std::isfinite(w.latitude) && std::fabs(w.latitude) <= HALF_PI_FOR_FUZZ, "a latitude off the earth");
        check(std::isfinite(w.longitude) && std::fabs(w.longitude) <= PI, "a longitude off the earth");
        check(w.latitude >= south, "the store is not in order of latitude");
        south = w.latitude;
        // Elevation and runway data are optional: an absent value passes, a present one must be
        // sensible.
        check(!w.elevationM || std::isfinite(*w.elevationM), "an elevation that is no number");
        check(!w.runwayLengthM || (std::isfinite(*w.runwayLengthM) && *w.runwayLengthM >= 0), "a runway length that is no length");
        check(!w.runwayDirectionDeg || (*w.runwayDirectionDeg >= 0 && *w.runwayDirectionDeg <= 360), "a runway direction off the circle");
        check(w.landable == (w.style >= WPT_STYLE_FIRST_LANDABLE && w.style <= WPT_STYLE_LAST_LANDABLE), "a landing place by the wrong style");
    }
    // The nearest places, from a place of the file and from the poles and the antimeridian.
    std::vector<std::pair<double, double>> from = {{HALF_PI_FOR_FUZZ, 0}, {-HALF_PI_FOR_FUZZ, PI}, {0, PI}, {0.8, -0.1}};
    // Adds the middle place of the store, index 2 of 5, as a start at distance zero. With an empty
    // store the fixed positions are still asked and must yield no rows.
    if (!all.empty()) {
        from.emplace_back(all[all.size() / 2].latitude, all[all.size() / 2].longitude);
    }
    for (const auto& [lat, lon] : from) {
        for (WaypointFilter filter : {WPT_ALL, WPT_LANDABLE}) {
            std::array<NearestWaypoint, 6> rows {};
            const int n = WaypointsNearest(lat, lon, filter, 0, static_cast<int>(rows.size()), rows.data());
            check(n >= 0 && n <= static_cast<int>(rows.size()) && n <= WaypointsCount(filter), "a count of rows out of range");
            for (int i = 0; i < n; ++i) {
                const NearestWaypoint& row = rows[static_cast<std::size_t>(i)];
                check(row.waypoint != nullptr, "a row without its waypoint");
                check(std::isfinite(row.distanceKm) && row.distanceKm >= 0, "a distance that is no distance");
                check(row.bearingDeg >= 0 && row.bearingDeg < 360, "a bearing off the circle");
                // The margin of 1e-9 km, a micrometre, lets equal distances that round differently
                // stand in either order.
                check(i == 0 || rows[static_cast<std::size_t>(i - 1)].distanceKm <= row.distanceKm + 1e-9, "rows not nearest first");
            }
        }
    }
    // Comes last, since the span and the rows refer to waypoints in the store.
    WaypointsRelease();
}

} // namespace fuzzinput
