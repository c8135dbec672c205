// SPDX-License-Identifier: GPL-2.0-or-later
// The waypoints of the card: loading a generated CUP file of 10,000 places
// (Europe, a fifth of them landable, lines as national files have them:
// quoted names, runways, frequencies, descriptions), and one update of the
// nearest six as the aircraft flies across them at 150 km/h, a fix a second.
//
// Under callgrind, collect inside WaypointsLoad or WaypointsNearest (see
// bench/README.md).
#include "base/log.h"
#include "geo/units.h"
#include "nav/waypoints.h"

#include "bench_root.h"
#include "exact_runs.h"
#include "support/xorshift.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int WAYPOINTS = 10000;

std::string coordinate(double deg, int degreeDigits, char positive, char negative)
{
    const long milliMinutes = std::lround(std::fabs(deg) * 60000);
    char text[32];
    std::snprintf(text, sizeof text, "%0*ld%02ld.%03ld%c", degreeDigits, milliMinutes / 60000, milliMinutes / 1000 % 60,
                  milliMinutes % 1000, deg < 0 ? negative : positive);
    return text;
}

std::string generatedCup()
{
    testutil::XorShift random(10000);
    std::string cup = "name,code,country,lat,lon,elev,style,rwdir,rwlen,rwwidth,freq,desc,userdata,pics\r\n";
    char line[256];
    for (int i = 0; i < WAYPOINTS; ++i) {
        const double lat = 43 + 12 * random.unit();
        const double lon = -5 + 25 * random.unit();
        const bool field = random.next() % 5 == 0;
        const int style = field ? 2 + static_cast<int>(random.next() % 4) : 1;
        const int elevation = static_cast<int>(random.next() % 2500);
        if (field) {
            std::snprintf(line, sizeof line,
                          "\"Field %d, grass %d\",\"F%04d\",DE,%s,%s,%d.0m,%d,%03d,%d.0m,%dm,\"12%d.%03d\",\"Runway %d, PPR\",,\r\n",
                          i, i % 7, i % 10000, coordinate(lat, 2, 'N', 'S').c_str(), coordinate(lon, 3, 'E', 'W').c_str(),
                          elevation, style, static_cast<int>(random.next() % 36) * 10,
                          400 + static_cast<int>(random.next() % 2000), 20 + static_cast<int>(random.next() % 30),
                          static_cast<int>(random.next() % 10), static_cast<int>(random.next() % 200) * 5,
                          static_cast<int>(random.next() % 36));
        } else {
            std::snprintf(line, sizeof line, "\"Point %d\",\"P%04d\",DE,%s,%s,%dft,%d,,,,,\"Church\",,\r\n", i, i % 10000,
                          coordinate(lat, 2, 'N', 'S').c_str(), coordinate(lon, 3, 'E', 'W').c_str(), elevation, style);
        }
        cup += line;
    }
    return cup;
}

std::size_t fileBytes = 0;

BenchRoot& benchRoot()
{
    static BenchRoot root(false);
    static bool written = [] {
        std::filesystem::create_directories(root.card("Waypoints"));
        const std::string cup = generatedCup();
        fileBytes = cup.size();
        std::ofstream(root.card("Waypoints/generated.cup"), std::ios::binary) << cup;
        return logOpen();
    }();
    (void)written;
    return root;
}

void BM_WaypointsLoad(benchmark::State& state)
{
    benchRoot();
    for (auto _ : state) {
        if (WaypointsLoad() != WAYPOINTS) {
            state.SkipWithError("the generated file did not load whole");
            break;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(fileBytes);
}

// The aircraft flies east-north-east across the middle of the places, 150
// km/h, one fix a second; each fix asks for the six nearest places of the
// filter.
void nearest(benchmark::State& state, WaypointFilter filter)
{
    benchRoot();
    if (WaypointsLoad() != WAYPOINTS) {
        state.SkipWithError("the generated file did not load whole");
        return;
    }
    constexpr double STEP_DEG = 150.0 / 3600 / 111.2; // a second at 150 km/h, in degrees of a great circle
    double lat = 48.0;
    double lon = 3.0;
    NearestWaypoint out[6];
    double sum = 0;
    for (auto _ : state) {
        lat += STEP_DEG * 0.4;
        lon += STEP_DEG * 0.9 / std::cos(deg2rad(lat));
        if (lon > 17) {
            lon = 3.0;
            lat = 48.0;
        }
        if (WaypointsNearest(deg2rad(lat), deg2rad(-lon), filter, 0, 6, out) != 6) {
            state.SkipWithError("fewer than six places");
            break;
        }
        sum += out[5].distanceKm;
    }
    benchmark::DoNotOptimize(sum);
}

void BM_WaypointsNearestAll(benchmark::State& state) { nearest(state, WPT_ALL); }
void BM_WaypointsNearestLandable(benchmark::State& state) { nearest(state, WPT_LANDABLE); }

} // namespace

// --iterations=N runs each case exactly N times, once (exact_runs.h).
int main(int argc, char** argv)
{
    const int status = runExactly(argc, argv, "--iterations=",
                                     {{"BM_WaypointsLoad", &BM_WaypointsLoad},
                                      {"BM_WaypointsNearestAll", &BM_WaypointsNearestAll},
                                      {"BM_WaypointsNearestLandable", &BM_WaypointsNearestLandable}});
    logClose();
    WaypointsRelease();
    return status;
}
