// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of one declination of the magnetic model: asked once per leg when a
// plan is made and once a minute in flight, never per fix.
#include "geo/magnetic.h"

#include "exact_runs.h"

#include <benchmark/benchmark.h>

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

// --calls=N runs the case for exactly N calls, once.
int main(int argc, char** argv)
{
    return runExactly(argc, argv, "--calls=", {{"BM_MagneticDeclination", &BM_MagneticDeclination}});
}
