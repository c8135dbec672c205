// SPDX-License-Identifier: GPL-2.0-or-later
// Memory that loading a flight plan takes, above what the program held
// before: the peak of the heap during NavLoadFlightPlan, for plans of
// growing length, lean ones (position, altitude, name) and rich ones as
// route planners write them (time, comment, description, symbol, type and
// the planner's extensions on every point). A plan of more than
// NAV_MAX_PLAN_POINTS points is refused before it is read: its figure is
// what the refusal costs.
//
// Every allocation of the process is counted here: malloc and its family
// are this program's own, passed on to the C library's, so pugixml's pages,
// our strings, vectors and waypoints and the streams' buffers are all seen.
#include "nav/navigator.h"
#include "platform/platform.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>
#include <utility>

#if defined(__GLIBC__)

extern "C" {
// The C library's own entry points. The functions below replace malloc and its family for the
// whole process, so they must call these names: calling malloc from inside malloc would never end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Bytes in live blocks as malloc_usable_size reports them, rounding by the allocator included.
// Both counters are constant-initialised, so they are ready for allocations made before main.
std::atomic<std::ptrdiff_t> heapNow {0};
std::atomic<std::ptrdiff_t> heapPeak {0};

void counted(void* block)
{
    if (block != nullptr) {
        std::ptrdiff_t now = heapNow += static_cast<std::ptrdiff_t>(malloc_usable_size(block));
        std::ptrdiff_t peak = heapPeak.load();
        // A failed exchange reloads peak, and the test is made again. With now at 500 and peak at
        // 400, another thread may store 600 first: the exchange fails, peak becomes 600 and the
        // loop ends without lowering the mark.
        while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
        }
    }
}

// Has to run before the block is released, because malloc_usable_size may only be asked about a
// live block.
void uncounted(void* block)
{
    if (block != nullptr) {
        heapNow -= static_cast<std::ptrdiff_t>(malloc_usable_size(block));
    }
}

} // namespace

extern "C" {

void* malloc(std::size_t size)
{
    void* block = __libc_malloc(size);
    counted(block);
    return block;
}

void* calloc(std::size_t count, std::size_t size)
{
    void* block = __libc_calloc(count, size);
    counted(block);
    return block;
}

void* realloc(void* block, std::size_t size)
{
    // The old size is read first, since the block may be gone once realloc returns.
    std::size_t before = block != nullptr ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, size);
    // A null result for a non-zero size means failure: the old block is still live and the count
    // must stay. For size 0 the C library frees the block and returns null, so its bytes are taken
    // off and counted ignores the null.
    if (moved != nullptr || size == 0) {
        heapNow -= static_cast<std::ptrdiff_t>(before);
        counted(moved);
    }
    return moved;
}

void free(void* block)
{
    uncounted(block);
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    void* block = __libc_memalign(alignment, size);
    counted(block);
    return block;
}

// This and posix_memalign go through memalign above, which does the counting. Counting here as
// well would enter the block twice.
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    void* block = memalign(alignment, size);
    if (block == nullptr) {
        // Failure is reported by the return value, and the caller's pointer is left untouched.
        return ENOMEM;
    }
    *out = block;
    return 0;
}

} // extern "C"

constexpr bool HEAP_COUNTED = true;

#else

namespace {
// These never follow the heap; they let BM_PlanMemory compile with other C libraries, where
// HEAP_COUNTED makes it skip before using them.
std::atomic<std::ptrdiff_t> heapNow {0};
std::atomic<std::ptrdiff_t> heapPeak {0};
} // namespace
constexpr bool HEAP_COUNTED = false;

#endif

namespace {

namespace fs = std::filesystem;

// The values travel as the benchmark's second argument, named rich, and are cast back in
// BM_PlanMemory.
enum PlanKind : int { LEAN = 0, RICH = 1 };

// Owns a temporary directory laid out like the device's card and makes it the platform root. Plans
// are written into it on first request and stay until the destructor removes the whole tree.
class PlanFiles {
public:
    PlanFiles()
    {
        std::string pattern = (fs::temp_directory_path() / "pelmarindove-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string and
        // holds the real name afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        dir_ = pattern;
        fs::create_directories(dir_ + "/mnt/sdcard/Pelmarindove/Routes");
        platformSetRoot(dir_);
    }
    ~PlanFiles()
    {
        NavRelease();
        // With an error code remove_all reports a failed removal instead of throwing, which would
        // end the program from a destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A copy would delete the same directory a second time.
    PlanFiles(const PlanFiles&) = delete;
    PlanFiles& operator=(const PlanFiles&) = delete;

    // A zig-zag route over the Alps.
    const std::string& plan(int points, PlanKind kind)
    {
        auto key = std::make_pair(points, kind);
        // One file for each length and kind: later calls get the stored path and write nothing.
        if (auto it = paths_.find(key); it != paths_.end()) {
            return it->second;
        }
        std::string path = dir_ + "/mnt/sdcard/Pelmarindove/Routes/" + (kind == RICH ? "rich" : "lean")
                           + std::to_string(points) + ".gpx";
        std::ofstream out(path);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\""
               " xmlns:gpxx=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\">\n<rte>\n<name>Bench</name>\n";
        char line[1024];
        for (int i = 0; i < points; i++) {
            // Latitude climbs 0.01 degrees a point for 200 points, then starts again 0.05 degrees
            // further east; odd points lie another 0.01 east. Point 201 is at 45.01, 7.06.
            double lat = 45.0 + (i % 200) * 0.01;
            double lon = 7.0 + (i / 200) * 0.05 + (i % 2) * 0.01;
            int ele = 300 + i % 1500;
            if (kind == LEAN) {
                std::snprintf(line, sizeof line,
                              "<rtept lat=\"%.6f\" lon=\"%.6f\"><ele>%d</ele><name>WP%05d</name></rtept>\n", lat, lon,
                              ele, i);
            } else {
                // The point number serves as minutes of the day: point 125 gets 02:05, and point
                // 1440 is back at 00:00. snprintf cuts what does not fit, so a longer template
                // must still stay within the line buffer.
                std::snprintf(line, sizeof line,
                              "  <rtept lat=\"%.6f\" lon=\"%.6f\">\n"
                              "    <ele>%d.0</ele>\n"
                              "    <time>2026-06-20T%02d:%02d:00Z</time>\n"
                              "    <name>TP%05d</name>\n"
                              "    <cmt>Turn point %d: report overhead at %d m</cmt>\n"
                              "    <desc>Alpine task, turn point %05d</desc>\n"
                              "    <sym>Flag, Blue</sym>\n"
                              "    <type>user</type>\n"
                              "    <extensions>\n"
                              "      <gpxx:RoutePointExtension>\n"
                              "        <gpxx:Subclass>000000000000FFFFFFFFFFFFFFFFFFFFFFFF</gpxx:Subclass>\n"
                              "      </gpxx:RoutePointExtension>\n"
                              "    </extensions>\n"
                              "  </rtept>\n",
                              lat, lon, ele, (i / 60) % 24, i % 60, i, i, ele, i);
            }
            out << line;
        }
        out << "</rte>\n</gpx>\n";
        // Map entries do not move when others are added, so the returned reference stays good. The
        // stream closes on return, so the file is complete before the caller loads it.
        return paths_.emplace(key, path).first->second;
    }

private:
    std::string dir_;
    std::map<std::pair<int, PlanKind>, std::string> paths_;
};

PlanFiles& files()
{
    static PlanFiles instance;
    return instance;
}

void BM_PlanMemory(benchmark::State& state)
{
    if (!HEAP_COUNTED) {
        state.SkipWithError("the heap is counted with the GNU C library only");
        return;
    }
    const int points = static_cast<int>(state.range(0));
    const auto kind = static_cast<PlanKind>(state.range(1));
    // The file is written ahead of the loop, so building it does not enter the measured peak.
    const std::string& path = files().plan(points, kind);
    const int expected = points <= NAV_MAX_PLAN_POINTS ? points : NAV_LOAD_TOO_BIG;
    std::ptrdiff_t above = 0;
    for (auto _ : state) {
        // The plan of the previous round is freed before the baseline is read; otherwise its
        // memory would count as held before the load.
        NavFreeRoute();
        const std::ptrdiff_t before = heapNow.load();
        // The mark only ever rises in counted, so it is set back to the baseline for each load.
        // From a baseline of 2 MiB, a peak of 5 MiB gives 3 MiB above.
        heapPeak = before;
        int loaded = NavLoadFlightPlan(path.c_str());
        above = std::max(above, heapPeak.load() - before);
        if (loaded != expected) {
            state.SkipWithError("the plan did not load as expected");
            // SkipWithError does not leave a range-based loop by itself.
            break;
        }
    }
    NavFreeRoute();
    std::error_code ec;
    const double fileBytes = static_cast<double>(fs::file_size(path, ec));
    state.counters["peak_KiB"] = static_cast<double>(above) / 1024.0;
    state.counters["file_KiB"] = fileBytes / 1024.0;
    // The largest single load, not a sum over iterations, is divided by the points in the file,
    // also for a plan that is refused.
    state.counters["B_per_point"] = static_cast<double>(above) / points;
    state.counters["x_file"] = fileBytes > 0 ? static_cast<double>(above) / fileBytes : 0.0;
}

} // namespace

// Every length is paired with both kinds, ten runs in all.
BENCHMARK(BM_PlanMemory)
    ->ArgNames({"points", "rich"})
    ->ArgsProduct({{100, 1000, 2000, 2001, 20000}, {LEAN, RICH}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
