// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of one declination of the magnetic model: asked once per leg when a
// plan is made and once a minute in flight, never per fix.
#include "geo/magnetic.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

void BM_MagneticDeclination(benchmark::State& state)
{
    double lat = 45;
    double lon = 9;
    for (auto _ : state) {
        benchmark::DoNotOptimize(magneticDeclination(lat, lon, 1500, 2027.3));
        // A little way on each time, as the aircraft moves.
        lat += 0.001;
        lon += 0.001;
    }
}

} // namespace

// --calls=N runs the case for exactly N calls, once: the difference of the
// instruction counts of two such runs divided by the difference of N is the
// cost of one call (scripts/bench-arm).
int main(int argc, char** argv)
{
    long calls = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--calls=", 8) == 0) {
            calls = std::strtol(argv[i] + 8, nullptr, 10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark("BM_MagneticDeclination", BM_MagneticDeclination);
    if (calls > 0) {
        registered->Iterations(calls);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
