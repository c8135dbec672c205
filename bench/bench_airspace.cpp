// SPDX-License-Identifier: GPL-2.0-or-later
// Airspace: loading the French national file, and the per-fix check along a
// generated two-hour flight across France with that file loaded.
#include "nav/airspace.h"

#include "geo/units.h"

#include "exact_runs.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* const FRANCE = PELMARINDOVE_TESTDATA_DIR "/airspace/france.txt";
constexpr int FLIGHT_SECONDS = 7200;
constexpr double SPEED_MS = 62.5; // 225 km/h: 450 km in the two hours

void loadFrance()
{
    AirspaceClear();
    const AirspaceFileReport r = AirspaceLoadFile(FRANCE);
    if (r.error != 0 || r.loaded == 0) {
        std::fprintf(stderr, "cannot read %s\n", FRANCE);
        std::exit(1);
    }
}

void BM_AirspaceLoad(benchmark::State& state)
{
    for (auto _ : state) {
        loadFrance();
    }
    state.counters["areas"] = AirspaceCount();
    state.counters["bytes"] = static_cast<double>(AirspaceMemoryBytes());
}

// South of Paris by Orleans, Bourges and Clermont-Ferrand to Lyon, one fix a
// second: the track weaves 10 degrees either way each minute about the course
// to the next point, the altitude rises and falls between 500 and 2,500 m
// every 20 minutes.
std::vector<AirspaceFix> flightAcrossFrance()
{
    struct Point {
        double latDeg;
        double lonDeg;
    };
    const Point route[] = {{48.55, 2.30}, {47.90, 1.90}, {47.08, 2.40}, {45.78, 3.10}, {45.72, 4.90}};
    std::vector<AirspaceFix> fixes;
    double lat = deg2rad(route[0].latDeg);
    double lonEast = deg2rad(route[0].lonDeg);
    std::size_t next = 1;
    for (int t = 0; t < FLIGHT_SECONDS; ++t) {
        const Point& target = route[next];
        double course = std::atan2((deg2rad(target.lonDeg) - lonEast) * std::cos(lat), deg2rad(target.latDeg) - lat);
        if (std::hypot((deg2rad(target.lonDeg) - lonEast) * std::cos(lat), deg2rad(target.latDeg) - lat) <
                m2rad(2000) &&
            next + 1 < std::size(route)) {
            ++next;
        }
        const double track = mod2pi(course + deg2rad(10) * std::sin(2 * PI * t / 60));
        AirspaceFix f;
        f.lat = lat;
        f.lon = -lonEast;
        f.altitudeM = 1500 - 1000 * std::cos(2 * PI * t / 1200);
        f.verticalMs = 1000 * 2 * PI / 1200 * std::sin(2 * PI * t / 1200);
        f.groundM = 100;
        f.trackRad = track;
        f.speedMs = SPEED_MS;
        f.timeS = 32400 + t;
        fixes.push_back(f);
        lat += m2rad(SPEED_MS) * std::cos(track);
        lonEast += m2rad(SPEED_MS) * std::sin(track) / std::cos(lat);
    }
    return fixes;
}

void BM_AirspaceFix(benchmark::State& state)
{
    loadFrance();
    const std::vector<AirspaceFix> fixes = flightAcrossFrance();
    const AirspaceSettings settings;
    std::size_t next = 0;
    long warned = 0;
    long inside = 0;
    for (auto _ : state) {
        AirspaceWarnings w;
        AirspaceCheckFix(fixes[next], settings, w);
        benchmark::DoNotOptimize(w);
        warned += w.count > 0 ? 1 : 0;
        inside += w.count > 0 && w.items[0].proximity == AIRSPACE_INSIDE ? 1 : 0;
        if (++next == fixes.size()) {
            next = 0;
            AirspaceResetWarnings();
        }
    }
    state.counters["warned"] = static_cast<double>(warned);
    state.counters["inside"] = static_cast<double>(inside);
}

} // namespace

// --runs=N runs each case for exactly N iterations (loads or fixes), once:
// the difference of the instruction counts of two such runs divided by the
// difference of N is the cost of one (scripts/bench-arm, bench/README.md).
int main(int argc, char** argv)
{
    return runExactly(argc, argv, "--runs=", {{"BM_AirspaceLoad", &BM_AirspaceLoad}, {"BM_AirspaceFix", &BM_AirspaceFix}});
}
