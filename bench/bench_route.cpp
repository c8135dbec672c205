// SPDX-License-Identifier: GPL-2.0-or-later
// Cost per point of loading and planning flight plans of growing length.
#include "nav/navigator.h"
#include "nav/route.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// Times loading and reversing generated flight plans of 100, 1000 and 2000 points and reports the
// time per point. One RouteFiles, made on first use, owns a temporary directory that is also the
// platform root, and writes each route length once. Both benchmarks fetch their file before the
// timed loop, so generating it is not measured, and both work on the navigator's one global route.
class RouteFiles {
public:
    RouteFiles()
    {
        std::string pattern = (fs::temp_directory_path() / "pelmarindove-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        dir_ = pattern;
        platformSetRoot(dir_);
    }
    ~RouteFiles()
    {
        // The navigator lets go of its route while its root directory still exists.
        NavRelease();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A zig-zag route over the Alps with named points and altitudes.
    const std::string& route(int points)
    {
        // The library may enter a benchmark several times for one argument while it settles the
        // iteration count.
        auto it = paths_.find(points);
        if (it != paths_.end()) {
            return it->second;
        }
        std::string path = dir_ + "/route" + std::to_string(points) + ".gpx";
        std::ofstream out(path);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\">\n<rte>\n"
               "<name>Bench</name>\n";
        char line[256];
        for (int i = 0; i < points; i++) {
            // Point 201 gets latitude 45.01, longitude 7.06, elevation 501 and the name WP00201.
            std::snprintf(line, sizeof line,
                          "<rtept lat=\"%.6f\" lon=\"%.6f\"><ele>%d</ele><name>WP%05d</name></rtept>\n",
                          45.0 + (i % 200) * 0.01, 7.0 + (i / 200) * 0.05 + (i % 2) * 0.01, 300 + i % 1500, i);
            out << line;
        }
        out << "</rte>\n</gpx>\n";
        // Map entries do not move, so the returned reference outlives later insertions. Leaving
        // the function closes the file before the caller loads it.
        return paths_.emplace(points, path).first->second;
    }

private:
    std::string dir_;
    std::map<int, std::string> paths_;
};

RouteFiles& files()
{
    static RouteFiles instance;
    return instance;
}

void perPoint(benchmark::State& state)
{
    // The inverted rate is time per point: 2000 points in 1 ms show as 500 ns.
    state.counters["per_point"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoadAndPlan(benchmark::State& state)
{
    const std::string& path = files().route(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int loaded = NavLoadFlightPlan(path.c_str());
        if (loaded != state.range(0)) {
            state.SkipWithError("route did not load");
            break;
        }
    }
    perPoint(state);
}

void BM_ReverseAndPlan(benchmark::State& state)
{
    const std::string& path = files().route(static_cast<int>(state.range(0)));
    if (NavLoadFlightPlan(path.c_str()) != state.range(0)) {
        state.SkipWithError("route did not load");
        return;
    }
    for (auto _ : state) {
        // Each pass reverses the result of the one before, so the direction alternates.
        if (NavReverseRoute() != 1) {
            state.SkipWithError("route did not reverse");
            break;
        }
    }
    perPoint(state);
}

} // namespace

BENCHMARK(BM_LoadAndPlan)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReverseAndPlan)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
