// SPDX-License-Identifier: GPL-2.0-or-later
// The main of the benchmark programs whose cases can run an exact number of
// iterations: `--NAME=N` runs each case for exactly N iterations, once, so
// that the difference of the instruction counts of two such runs (under an
// emulator's counter, which counts the whole process) divided by the
// difference of N is the cost of one iteration (bench/README.md).
#pragma once

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

using BenchCase = std::pair<const char*, void (*)(benchmark::State&)>;

inline int benchMain(int argc, char** argv, const char* iterationsOption, std::initializer_list<BenchCase> cases)
{
    const std::string prefix = std::string("--") + iterationsOption + "=";
    long iterations = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            iterations = std::strtol(argv[i] + prefix.size(), nullptr, 10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    for (auto [name, run] : cases) {
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, run);
        if (iterations > 0) {
            registered->Iterations(iterations);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
