// SPDX-License-Identifier: GPL-2.0-or-later
// The cost of one whole fix on the navigation screen, 480 x 272 file screen:
// one second of receiver output (GGA, GSA, three GSV, RMC) through the
// parser, the batch step, the navigator on a leg of a real flight plan, every
// redraw the fix causes and the flush. One variant turns the track by a whole
// degree each second (the rose is redrawn), the other keeps it within one
// degree. The pieces of a fix are measured on their own below.
//
// Under callgrind, collect inside feedFix only (see bench/README.md).
#include "app/app.h"
#include "config/config.h"
#include "display/fb.h"
#include "display/fields.h"
#include "display/hsi.h"
#include "fix/fanout.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "nav/navigator.h"
#include "nav/navscreen.h"
#include "nav/navstart.h"
#include "nav/navupdate.h"
#include "platform/platform.h"

#include "bench_root.h"
#include "exact_runs.h"
#include "support/fresh_start.h"
#include "support/synthetic_flight.h"


#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = BENCH_WIDTH;
constexpr int HEIGHT = BENCH_HEIGHT;
constexpr double START_LAT = 48.1173;
constexpr double START_LON = 11.5167;
constexpr double LEG_COURSE = 48.0; // degrees true, along the first leg
constexpr int SECONDS = 3600;       // one hour of fixes before the flight starts again


BenchRoot& benchRoot()
{
    static BenchRoot root;
    return root;
}

enum class Track { NewDegree, SameDegree, Turning };

// One second of receiver output at second i of the flight: GGA, GSA, three
// GSV of twelve satellites and RMC, climbing 2 m/s.
std::string receiverSecond(int i, synthetic::LatLon at, double course)
{
    const std::string utc = synthetic::nmeaTime(36000 + i); // from 10:00:00 UTC
    const std::string latText = synthetic::nmeaLatitude(at.latDeg);
    const std::string lonText = synthetic::nmeaLongitude(at.lonDeg);
    const double altitude = 450.0 + 2.0 * i;

    std::string out;
    char body[128];
    std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,1,12,0.9,%.1f,M,47.3,M,,", utc.c_str(), latText.c_str(),
                  lonText.c_str(), altitude);
    out += synthetic::sentence(body);
    out += synthetic::sentence("GPGSA,A,3,04,05,07,09,13,15,16,21,25,26,29,30,1.6,0.9,1.4");
    static constexpr int PRN[12] = {4, 5, 7, 9, 13, 15, 16, 21, 25, 26, 29, 30};
    for (int m = 0; m < 3; ++m) {
        int n = std::snprintf(body, sizeof body, "GPGSV,3,%d,12", m + 1);
        for (int k = 0; k < 4; ++k) {
            const int s = 4 * m + k;
            n += std::snprintf(body + n, sizeof body - static_cast<std::size_t>(n), ",%02d,%02d,%03d,%02d", PRN[s],
                               10 + 5 * s, (30 * s + i / 60) % 360, 30 + (s + i) % 15);
        }
        out += synthetic::sentence(body);
    }
    std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,%.1f,%.1f,140624,3.1,E,A", utc.c_str(), latText.c_str(),
                  lonText.c_str(), 81.0 + 0.1 * (i % 3), course);
    out += synthetic::sentence(body);
    return out;
}

// Second i of the flight: an aircraft at 150 km/h weaving gently about the
// first leg; the reported track turns by a whole degree each second or stays
// within one.
std::string secondOfFlight(int i, Track track)
{
    const double along = i * 150.0 / 3.6;
    const double weave = 300.0 * std::sin(i * 0.05); // metres right of the leg
    const synthetic::LatLon onLeg = synthetic::travel({START_LAT, START_LON}, LEG_COURSE, along);
    const double course = track == Track::NewDegree ? std::fmod(LEG_COURSE + i, 360.0) : LEG_COURSE + 0.1 * (i % 4);
    return receiverSecond(i, synthetic::travel(onLeg, LEG_COURSE + 90.0, weave), course);
}

// The turning flight: the aircraft flies where it points at 150 km/h.
std::vector<std::string> turningFlight()
{
    std::vector<std::string> out;
    out.reserve(SECONDS);
    synthetic::LatLon at {START_LAT, START_LON};
    for (int i = 0; i < SECONDS; ++i) {
        const double heading = synthetic::turningHeading(i, LEG_COURSE);
        out.push_back(receiverSecond(i, at, heading));
        at = synthetic::travel(at, heading, 150.0 / 3.6);
    }
    return out;
}

// A flight plan of three waypoints along the leg, the departure at the start.
std::string flightPlan()
{
    const synthetic::LatLon north = synthetic::travel({START_LAT, START_LON}, LEG_COURSE, 300000.0);
    const synthetic::LatLon end = synthetic::travel(north, LEG_COURSE + 20.0, 200000.0);
    return synthetic::gpx(synthetic::rtepts({{"EDDM", START_LAT, START_LON, 450},
                                             {"NORTH", north.latDeg, north.lonDeg, 2500},
                                             {"EDDP", end.latDeg, end.lonDeg, 300}},
                                            6, 0),
                          "bench");
}

// The hour of receiver output, one chunk per second, built once per variant.
const std::vector<std::string>& flight(Track track)
{
    static std::vector<std::string> flights[3];
    std::vector<std::string>& f = flights[static_cast<int>(track)];
    if (f.empty() && track == Track::Turning) {
        f = turningFlight();
    }
    if (f.empty()) {
        f.reserve(SECONDS);
        for (int i = 0; i < SECONDS; ++i) {
            f.push_back(secondOfFlight(i, track));
        }
    }
    return f;
}

// Kept out of line so that callgrind can collect inside it alone.
__attribute__((noipa)) void feedFix(const std::string& chunk)
{
    parseNmeaBuffer(chunk.data(), static_cast<long>(chunk.size()));
}

// The same outside what callgrind collects.
__attribute__((noipa)) void warmUpFix(const std::string& chunk)
{
    parseNmeaBuffer(chunk.data(), static_cast<long>(chunk.size()));
}

// A fresh start: empty receiver record, the plan loaded and started, the
// navigation screen drawn, and a first few fixes so that every field shows.
void startFlight(const std::vector<std::string>& chunks, std::size_t& next)
{
    BenchRoot& root = benchRoot();
    freshstart::freshReceiverAndNavigator();
    config.distUnit = NM;
    config.speedUnit = KNOTS;
    config.trackErrUnit = NM;

    const std::string plan = root.card("Routes/bench.gpx");
    std::ofstream(plan, std::ios::binary | std::ios::trunc) << flightPlan();
    if (NavLoadFlightPlan(plan.c_str()) != 3) {
        std::fputs("cannot load the flight plan\n", stderr);
        std::exit(1);
    }
    next = 0;
    warmUpFix(chunks[next++]);
    warmUpFix(chunks[next++]);
    NavStartNavigation();
    if (Navigator.status != NAV_TO_WAYPOINT) {
        std::fprintf(stderr, "navigation did not start on the first leg (status %u)\n", Navigator.status.load());
        std::exit(1);
    }
    setCurrentScreen(SCREEN_HSI);
    {
        std::lock_guard lock(gps.mutex);
        NavRedrawScreen();
        FbFlush();
    }
    for (int i = 0; i < 3; ++i) {
        warmUpFix(chunks[next++]);
    }
}

void runFlight(benchmark::State& state, Track track)
{
    const std::vector<std::string>& chunks = flight(track);
    std::size_t next = 0;
    startFlight(chunks, next);
    std::size_t bytes = 0;
    std::uint64_t flushed = 0; // bytes the fixes copied to the device
    for (auto _ : state) {
        if (next == chunks.size()) {
            state.PauseTiming();
            startFlight(chunks, next);
            state.ResumeTiming();
        }
        bytes += chunks[next].size();
        const std::uint32_t before = FbGetFlushCounts().bytesCopied;
        feedFix(chunks[next++]);
        flushed += FbGetFlushCounts().bytesCopied - before;
    }
    if (Navigator.status != NAV_TO_WAYPOINT) {
        state.SkipWithError("the navigator left the first leg");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["flushed_per_fix"] = benchmark::Counter(static_cast<double>(flushed), benchmark::Counter::kAvgIterations);
    setCurrentScreen(SCREEN_NONE);
}

void BM_FixNewDegree(benchmark::State& state) { runFlight(state, Track::NewDegree); }
void BM_FixSameDegree(benchmark::State& state) { runFlight(state, Track::SameDegree); }
// The whole fix on the turning flight: averaged over whole minutes of it
// (--fixes=300 is five), the cost of a fix in flight.
void BM_FixTurning(benchmark::State& state) { runFlight(state, Track::Turning); }

// The parser and batch step alone: the same hour, off the navigation screen
// and without a flight plan, so nothing is drawn or navigated.
void BM_FixParseOnly(benchmark::State& state)
{
    const std::vector<std::string>& chunks = flight(Track::NewDegree);
    benchRoot();
    setCurrentScreen(SCREEN_NONE);
    NavRelease();
    Navigator = NavigatorRecord {};
    std::size_t next = chunks.size();
    for (auto _ : state) {
        if (next == chunks.size()) {
            state.PauseTiming();
            {
                std::lock_guard lock(gps.mutex);
                static_cast<GpsFix&>(gps) = GpsFix {};
            }
            resetNmeaParser();
            next = 0;
            state.ResumeTiming();
        }
        feedFix(chunks[next++]);
    }
}

} // namespace

// --fixes=N runs each case for exactly N fixes, once (bench/README.md).
int main(int argc, char** argv)
{
    installFixFanOut();
    return runExactly(argc, argv, "--fixes=",
                      {{"BM_FixNewDegree", &BM_FixNewDegree}, {"BM_FixSameDegree", &BM_FixSameDegree},
                       {"BM_FixTurning", &BM_FixTurning}, {"BM_FixParseOnly", &BM_FixParseOnly}});
}
