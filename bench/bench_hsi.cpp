// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of the navigation screen's drawing on a 480 x 272 file screen: the full
// instrument, a rose redraw for a new whole degree, a course redraw, the tape,
// the data fields of one fix, the flush, and whole fixes with and without a
// new rose.
#include "config/config.h"
#include "display/fb.h"
#include "display/fields.h"
#include "display/hsi.h"
#include "platform/platform.h"

#include "bench_root.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int WIDTH = BENCH_WIDTH;
constexpr int HEIGHT = BENCH_HEIGHT;

// The instrument drawn once on a temporary screen.
class Screen {
public:
    Screen()
    {
        HsiDraw(10, 30, 120, false, true, 40);
        HsiDrawAltitude(1500);
        HsiDrawTargetAlt(1600);
    }

private:
    BenchRoot root_;
};

void ensureScreen()
{
    static Screen screenFile;
    holdDrawingLock();
}

// The fields one fix brings: position, speed, altitude, time, satellites,
// fix, and the navigator's status, leg, route and along-track fields.
void drawFixFields(int i)
{
    double t = i * 0.001;
    ShowLatLon(52, 30, 15.5 + t, 1, 4, 5, 6.25 + t, 0);
    ShowGroundSpeed(185.2 + t, 100 + t);
    ShowAltitude(457.2 + t, 1500 + t);
    ShowUtc(12, 34, static_cast<float>(i % 60), 0);
    ShowSatellites(7, 11);
    ShowFix(3);
    ShowNavStatus(6, "EHLE");
    ShowLegInfo(18.52 - t, 185.2, 0.1 - t * 0.001);
    ShowRouteInfo(50 - t, 185.2, 14.5);
    ShowAtd(0.002 + t * 1e-6);
}

void BM_HsiDrawFull(benchmark::State& state)
{
    ensureScreen();
    int i = 0;
    for (auto _ : state) {
        HsiDraw(10 + (i++ % 2), 30, 120, false, true, 40);
    }
}
BENCHMARK(BM_HsiDrawFull);

void BM_RoseRedraw(benchmark::State& state)
{
    ensureScreen();
    int i = 0;
    for (auto _ : state) {
        HsiUpdateTrack(10 + (i++ % 2)); // a new whole degree every time
    }
}
BENCHMARK(BM_RoseRedraw);

void BM_TrackSameDegree(benchmark::State& state)
{
    ensureScreen();
    HsiUpdateTrack(20);
    int i = 0;
    for (auto _ : state) {
        HsiUpdateTrack(20 + 0.1 * (i++ % 3));
    }
}
BENCHMARK(BM_TrackSameDegree);

void BM_CourseRedraw(benchmark::State& state)
{
    ensureScreen();
    int i = 0;
    for (auto _ : state) {
        HsiUpdateNav(30, 120 + (i++ % 2), true, 40);
    }
}
BENCHMARK(BM_CourseRedraw);

void BM_Tape(benchmark::State& state)
{
    ensureScreen();
    int i = 0;
    for (auto _ : state) {
        HsiDrawAltitude(1500 + (i++ % 2));
    }
}
BENCHMARK(BM_Tape);

void BM_FixFields(benchmark::State& state)
{
    ensureScreen();
    int i = 0;
    for (auto _ : state) {
        drawFixFields(i++);
    }
}
BENCHMARK(BM_FixFields);

void BM_Flush(benchmark::State& state)
{
    ensureScreen();
    for (auto _ : state) {
        FbFlush();
    }
}
BENCHMARK(BM_Flush);

// One fix whose track turns the rose: rose, course, tape, target, fields, flush.
void BM_FixWithRose(benchmark::State& state)
{
    ensureScreen();
    int i = 0;
    for (auto _ : state) {
        int k = i++;
        HsiUpdateTrack(10 + (k % 2));
        HsiUpdateNav(30, 120 + (k % 2), true, 40);
        HsiDrawAltitude(1500 + (k % 2));
        HsiDrawTargetAlt(1600 + (k % 2));
        drawFixFields(k);
        FbFlush();
    }
}
BENCHMARK(BM_FixWithRose);

// One fix within the same degree: the course part, tape, fields and flush.
void BM_FixSameDegree(benchmark::State& state)
{
    ensureScreen();
    HsiUpdateTrack(20);
    int i = 0;
    for (auto _ : state) {
        int k = i++;
        HsiUpdateTrack(20 + 0.1 * (k % 3));
        HsiUpdateNav(30, 120 + (k % 2), true, 40);
        HsiDrawAltitude(1500 + (k % 2));
        HsiDrawTargetAlt(1600 + (k % 2));
        drawFixFields(k);
        FbFlush();
    }
}
BENCHMARK(BM_FixSameDegree);

} // namespace

BENCHMARK_MAIN();
