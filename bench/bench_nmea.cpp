// SPDX-License-Identifier: GPL-2.0-or-later
// Parser throughput on a generated one-hour flight: GGA, GSA, three GSV and
// RMC every second, fed in 512-byte reads with the batch step after each.
#include "gps/gps.h"
#include "gps/nmea.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr std::size_t READ_BYTES = 512;

// Runs the generator into a temporary directory and returns the stream.
std::string generateFlight()
{
    char dir[] = "/tmp/pelmarindove-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return {};
    }
    std::string out = std::string(dir) + "/flight.nmea";
    const char* argv[] = {"python3", PELMARINDOVE_GEN_NMEA, out.c_str(), "--seed", "1", "--duration", "3600", nullptr};
    pid_t pid = 0;
    int status = 1;
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
        waitpid(pid, &status, 0);
    }
    std::string data;
    if (status == 0) {
        std::ifstream in(out, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        data = ss.str();
    }
    std::remove(out.c_str());
    rmdir(dir);
    return data;
}

const std::string& flight()
{
    static const std::string data = generateFlight();
    return data;
}

void parseInReads(const std::string& data)
{
    for (std::size_t offset = 0; offset < data.size(); offset += READ_BYTES) {
        std::size_t n = std::min(READ_BYTES, data.size() - offset);
        parseNmeaBuffer(data.data() + offset, static_cast<long>(n));
    }
}

void BM_ParseOneHourFlight(benchmark::State& state)
{
    const std::string& data = flight();
    if (data.empty()) {
        state.SkipWithError("the NMEA generator did not run (python3 " PELMARINDOVE_GEN_NMEA ")");
        return;
    }
    for (auto _ : state) {
        // A fresh parser each round, so every fix is new again.
        resetNmeaParser();
        parseInReads(data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["input_bytes"] = static_cast<double>(data.size());
    state.counters["last_fix_s"] = gps.time;
}

BENCHMARK(BM_ParseOneHourFlight)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
