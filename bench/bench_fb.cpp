// SPDX-License-Identifier: GPL-2.0-or-later
// Renderer throughput on a 480 x 272 file screen, beside plain memory copies
// and fills of the same bytes.
#include "display/fb.h"
#include "display/text.h"
#include "platform/platform.h"

#include "bench_root.h"

#include <benchmark/benchmark.h>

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
// Two bytes for each pixel, so 480 x 272 gives 261,120 bytes. Starting from std::size_t keeps the
// whole product in that type.
constexpr std::size_t FRAME_BYTES = std::size_t {WIDTH} * HEIGHT * 2;


// The root is built on the first call and then shared by the cases that draw, until the program
// ends. holdDrawingLock runs on every call, so a case has to come through here before its first
// drawing call.
BenchRoot& benchScreen()
{
    static BenchRoot root;
    holdDrawingLock();
    return root;
}

void BM_FbFlush(benchmark::State& state)
{
    benchScreen();
    // The screen is filled once, ahead of the timed loop. From the second iteration on, nothing
    // has been drawn since the flush before.
    FbFillRows(0, screen.height, 0x1234);
    for (auto _ : state) {
        FbFlush();
        benchmark::ClobberMemory();
    }
    // Each iteration is credited with a whole frame, as in BM_MemcpyFrame, so the two rates stand
    // on the same base.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FRAME_BYTES));
}
BENCHMARK(BM_FbFlush);

void BM_MemcpyFrame(benchmark::State& state)
{
    // Both vectors are written in full when they are built, so their memory has been touched
    // before timing starts.
    std::vector<unsigned char> from(FRAME_BYTES, 0x34);
    std::vector<unsigned char> to(FRAME_BYTES);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), FRAME_BYTES);
        // Letting the pointer escape makes the buffer visible to ClobberMemory. Without the pair
        // the compiler could drop a copy that nobody reads.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FRAME_BYTES));
}
BENCHMARK(BM_MemcpyFrame);

void BM_FbFillRowsScreen(benchmark::State& state)
{
    benchScreen();
    // The colour comes from the Arg values in the registration below, one run for each.
    const auto color = static_cast<Color>(state.range(0));
    for (auto _ : state) {
        FbFillRows(0, screen.height, color);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FRAME_BYTES));
}
// A colour of two different bytes, and black.
BENCHMARK(BM_FbFillRowsScreen)->Arg(0x1234)->Arg(0x0000);

void BM_MemsetFrame(benchmark::State& state)
{
    std::vector<unsigned char> to(FRAME_BYTES);
    for (auto _ : state) {
        std::memset(to.data(), 0x12, FRAME_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FRAME_BYTES));
}
BENCHMARK(BM_MemsetFrame);

void BM_FbPrintf20(benchmark::State& state)
{
    benchScreen();
    double value = 123.456;
    for (auto _ : state) {
        int n = FbPrintf(300, 100, 0xFFFF, 0x0000, false, "DIST %8.2f NM     ", value); // 20 characters
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 20));
    state.SetLabel("items = characters");
}
BENCHMARK(BM_FbPrintf20);

// This differs from BM_FbPrintf20 in more than the slant flag: the text goes through %s, so no
// floating-point number is formatted. The gap between the two is not the slant alone.
void BM_FbPrintf20Slanted(benchmark::State& state)
{
    benchScreen();
    for (auto _ : state) {
        int n = FbPrintf(300, 100, 0xFFFF, 0x0000, true, "%s", "Load flight plan    ");
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 20));
    state.SetLabel("items = characters");
}
BENCHMARK(BM_FbPrintf20Slanted);

// 5 x 8 cells of 20 characters written as plain stores, for comparison.
void BM_CellStores20(benchmark::State& state)
{
    std::vector<Color> frame(static_cast<std::size_t>(WIDTH) * HEIGHT);
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            for (int r = 0; r < 8; ++r) {
                // Cells start 8 pixels apart from column 300, row 100, where the FbPrintf cases
                // write. The last one, i = 19, covers columns 452 to 456 and rows 100 to 107, well
                // inside the frame.
                Color* p = frame.data() + static_cast<std::size_t>(100 + r) * WIDTH + 300 + 8 * i;
                for (int k = 0; k < 5; ++k) {
                    p[k] = static_cast<Color>(r ^ k);
                }
            }
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 20));
}
BENCHMARK(BM_CellStores20);

// The disc of radius 127 covers rows 9 to 263; count its pixels once.
std::int64_t discPixels(int r)
{
    std::int64_t n = 0;
    for (int dy = -r; dy <= r; ++dy) {
        // Row dy counts twice its half width. For r = 2 the rows give 0, 2, 4, 2 and 0, so 8
        // pixels. As dy stays within -r to r, the difference never goes below zero and the cast to
        // unsigned is sound.
        n += 2 * static_cast<std::int64_t>(FbIsqrt(static_cast<std::uint32_t>(r * r - dy * dy)));
    }
    return n;
}

void BM_FbFillCircle127(benchmark::State& state)
{
    benchScreen();
    const std::int64_t pixels = discPixels(127);
    for (auto _ : state) {
        FbFillCircle(136, 136, 127, 0x1234);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * pixels * 2);
    state.SetLabel("items = pixels");
}
BENCHMARK(BM_FbFillCircle127);

void BM_MemsetDiscBytes(benchmark::State& state)
{
    std::vector<unsigned char> to(FRAME_BYTES);
    const std::int64_t pixels = discPixels(127);
    for (auto _ : state) {
        // As many bytes as the disc's pixels take, but in one unbroken run without row starts. At
        // most 255 rows of 254 pixels, 129,540 bytes, can be asked for, so the frame-sized buffer
        // is large enough.
        std::memset(to.data(), 0x12, static_cast<std::size_t>(pixels) * 2);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * pixels * 2);
}
BENCHMARK(BM_MemsetDiscBytes);

} // namespace

BENCHMARK_MAIN();
