// SPDX-License-Identifier: GPL-2.0-or-later
// The main of a benchmark program whose cases can run an exact number of
// times: with OPTION=N on the command line (--fixes=300) each case runs N
// iterations, once, so that the difference of two whole-process instruction
// counts under an emulator, divided by the difference of N, is the cost of
// one iteration (bench/README.md).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

using BenchCase = std::pair<const char*, void (*)(benchmark::State&)>;

inline int runBenchmarks(int argc, char** argv, const char* option, std::initializer_list<BenchCase> cases)
{
    const std::size_t optionLength = std::strlen(option);
    long iterations = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], option, optionLength) == 0) {
            iterations = std::strtol(argv[i] + optionLength, nullptr, 10);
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
