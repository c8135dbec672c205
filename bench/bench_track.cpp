// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of one recorded point in the GPX track file: the point, its
// elevation, speed and course, and the trailer written after it.
#include "track/gpx_writer.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Times the writing of one track point through a TrackWriter. BM_GpxPoint begins a writer in its
// own temporary directory, creates the track file, and then writes one synthetic point per
// iteration before finishing the file.
class TrackDir {
public:
    TrackDir()
    {
        std::string pattern = (fs::temp_directory_path() / "pelmarindove-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        dir_ = pattern + "/";
    }
    ~TrackDir()
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& path() const { return dir_; }

private:
    std::string dir_;
};

// A point every second of a flight heading north-east at about 40 m/s.
TrackPoint pointAt(int i)
{
    TrackPoint p;
    // Radians, with west positive: point 0, at 7.3 degrees east, has longitude -0.1274.
    p.latitude = (46.2 + i * 2.5e-4) * M_PI / 180;
    p.longitude = -(7.3 + i * 3.1e-4) * M_PI / 180;
    // The hour stays within 10 to 19, so long runs repeat times of day: point 3661 is at
    // 11:01:01.25, point 36000 at 10:00:00.25 again.
    p.hour = 10 + (i / 3600) % 10;
    p.minute = (i / 60) % 60;
    p.second = static_cast<float>(i % 60) + 0.25f;
    p.day = 14;
    p.month = 6;
    p.year = 2024;
    return p;
}

// Kept out of line so that a profile shows the point's five calls under one function.
__attribute__((noinline)) void writeGpxPoint(TrackWriter& writer, const TrackPoint& point, int i)
{
    writer.openPoint(point);
    writer.addElevation(1200.0 + i * 0.7);
    writer.addSpeed(40.0 + std::sin(i * 0.1));
    writer.addCourse(std::fmod(45.0 + i * 0.37, 360.0));
    writer.closePoint();
}

void BM_GpxPoint(benchmark::State& state)
{
    // Declared before the writer, so the directory is removed after the writer is destroyed.
    TrackDir dir;
    auto writer = makeGpxTrackWriter();
    TrackStart start {};
    start.clockSet = true;
    // Years count from 1900 and months from 0: June 2024, as in pointAt.
    start.local.tm_year = 124;
    start.local.tm_mon = 5;
    start.local.tm_mday = 14;
    start.local.tm_hour = 10;
    start.utc = start.local;
    writer->begin(start, dir.path());
    if (!writer->create(pointAt(0))) {
        state.SkipWithError("track file not created");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        writeGpxPoint(*writer, pointAt(i), i);
        ++i;
    }
    writer->finish();
}

} // namespace

BENCHMARK(BM_GpxPoint);

BENCHMARK_MAIN();
