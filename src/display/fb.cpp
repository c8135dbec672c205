// SPDX-License-Identifier: GPL-2.0-or-later
// The renderer's device side: starting and closing it, its status and
// counts, the spans drawn since the last flush, and the flush that copies
// them to the device. The primitives are in fill.cpp, disc.cpp and line.cpp.
#include "display/fb.h"

#include "base/drawing_lock.h"
#include "display/frame.h"
#include "display/shown.h"

#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/fb.h>
#include <limits>

Screen screen;

namespace fbframe {
Frame frame;
} // namespace fbframe

using fbframe::DrawnSpan;
using fbframe::frame;

namespace {

// The device behind the frame.
struct Device {
    int fd = -1;
    fb_var_screeninfo var {};
    fb_fix_screeninfo fix {};
    std::uint32_t screenSize = 0;
    void* mapped = nullptr;
    std::int16_t status = -1;
};

Device fb;

// Every row whole, as after FbInit: the next flush copies the whole frame.
void markAllDrawn()
{
    for (DrawnSpan& d : frame.drawn) {
        d = {0, frame.bound.width};
    }
}

// Flushes and the bytes they copied. 32 bits: the device's CPU has no wider
// atomics of its own.
std::atomic<std::uint32_t> flushCount {0};
std::atomic<std::uint32_t> bytesFlushed {0};

// Copies the bytes [from, to) of the back buffer to the same place on the
// device, as far as the frame reaches; returns how many it copied.
std::size_t copyToDevice(std::size_t from, std::size_t to)
{
    to = std::min<std::size_t>(to, fb.screenSize);
    if (from >= to) {
        return 0;
    }
    std::memcpy(static_cast<unsigned char*>(fb.mapped) + from,
                reinterpret_cast<const unsigned char*>(frame.back) + from, to - from);
    return to - from;
}

// Two drawn stretches of the frame closer than this many bytes are copied as
// one: the bytes between them are equal on both sides, and copying them
// costs less than another call of the copy (a block copy moves 16 to 32
// bytes an instruction or two; a call and its set-up cost some 50).
constexpr std::size_t JOIN_GAP_BYTES = 512;

void failInit(const char* message, std::int16_t status)
{
    std::puts(message);
    std::fflush(stdout);
    if (fb.mapped != nullptr) {
        platformFbUnmap(fb.mapped, fb.screenSize);
        fb.mapped = nullptr;
    }
    platformFbClose(fb.fd);
    fb.fd = -1;
    fb.status = status;
}

constexpr char MAP_FAILED_MESSAGE[] = "FATAL ERROR: Impossible to map the screen device to memory.";

// Starts and row fills; the main thread clears while the GPS thread draws.
std::atomic<std::uint32_t> clearCount {0};
std::atomic<std::uint32_t> startCount {0};

} // namespace

void fbframe::cleared()
{
    ++clearCount;
    fbshown::cleared();
}

std::int16_t FbInit()
{
    ++startCount;
    fbframe::cleared();
    fb.fd = platformFbOpen();
    if (fb.fd < 0) {
        std::puts("FATAL ERROR: Impossible to open the framebuffer.");
        std::fflush(stdout);
        fb.fd = -1;
        fb.status = -1;
        return 0;
    }
    if (platformFbGetFixedInfo(fb.fd, &fb.fix) != 0) {
        failInit("FATAL ERROR: Impossible to get fixed screen information from framebuffer.", -2);
        return 0;
    }
    if (platformFbGetVariableInfo(fb.fd, &fb.var) != 0) {
        failInit("FATAL ERROR: Impossible to get variable screen information from framebuffer.", -3);
        return 0;
    }
    const std::uint64_t width = fb.var.xres;
    const std::uint64_t height = fb.var.yres;
    const std::uint64_t strideBytes = width * fb.var.bits_per_pixel / 8;
    const std::uint64_t frameBytes = width * height * fb.var.bits_per_pixel / 8;
    screen.height = static_cast<std::int32_t>(fb.var.yres);
    screen.width = static_cast<std::int32_t>(fb.var.xres);
    frame.bound = {screen.width, screen.height};
    fb.screenSize = static_cast<std::uint32_t>(frameBytes);

    // A geometry whose frame or coordinates do not fit their 32-bit types
    // cannot be mapped whole.
    if (width > INT32_MAX || height > INT32_MAX || frameBytes > UINT32_MAX) {
        failInit(MAP_FAILED_MESSAGE, -4);
        return 0;
    }
    fb.mapped = platformFbMap(fb.fd, fb.screenSize);
    if (fb.mapped == nullptr) {
        failInit(MAP_FAILED_MESSAGE, -4);
        return 0;
    }
    // Rows are stride bytes apart, as the device lays them out. A depth below
    // 16 bits would make 16-bit rows overlap, so rows are then screen-wide.
    const std::uint64_t stride = std::max(strideBytes / 2, width);
    const std::uint64_t backBytes = std::max(frameBytes, height * stride * 2);
    frame.back = static_cast<Color*>(std::calloc(static_cast<std::size_t>((backBytes + 1) / 2), sizeof(Color)));
    if (frame.back == nullptr) {
        failInit("FATAL ERROR: Impossible to allocate the back buffer.", -4);
        return 0;
    }
    frame.stride = static_cast<int>(std::min<std::uint64_t>(stride, INT32_MAX));
    // What the device showed before is unknown: the first flush copies all.
    frame.drawn.assign(static_cast<std::size_t>(screen.height), DrawnSpan {});
    markAllDrawn();
    fb.status = FB_STARTED;
    return 1;
}

void FbClose()
{
    if (fb.status != FB_STARTED) {
        return;
    }
    platformFbUnmap(fb.mapped, fb.screenSize);
    fb.mapped = nullptr;
    platformFbClose(fb.fd);
    fb.fd = -1;
    std::free(frame.back);
    frame.back = nullptr;
    fb.status = -1;
}

std::uint32_t FbClearCount() { return clearCount.load(std::memory_order_relaxed); }

std::uint32_t FbStartCount() { return startCount.load(std::memory_order_relaxed); }

FbFlushCounts FbGetFlushCounts()
{
    return {flushCount.load(std::memory_order_relaxed), bytesFlushed.load(std::memory_order_relaxed)};
}

// Only what was drawn since the last flush goes to the device: elsewhere the
// device already holds the back buffer's bytes, so the device ends up as a
// copy of the whole frame would leave it.
void FbFlush()
{
    checkDrawingLock("FbFlush");
    if (fb.status != FB_STARTED) {
        return;
    }
    flushCount.fetch_add(1, std::memory_order_relaxed);
    const auto stride = static_cast<std::size_t>(frame.stride);
    // In locals: the stores that reset the spans cannot change them.
    DrawnSpan* const drawn = frame.drawn.data();
    const int height = screen.height;
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t copied = 0;
    for (int y = 0; y < height; ++y) {
        DrawnSpan& d = drawn[y];
        if (d.left >= d.right) {
            continue;
        }
        const std::size_t row = static_cast<std::size_t>(y) * stride;
        const std::size_t start = (row + static_cast<std::size_t>(d.left)) * sizeof(Color);
        const std::size_t end = (row + static_cast<std::size_t>(d.right)) * sizeof(Color);
        d = DrawnSpan {};
        if (from < to && start <= to + JOIN_GAP_BYTES) {
            to = end;
            continue;
        }
        copied += copyToDevice(from, to);
        from = start;
        to = end;
    }
    copied += copyToDevice(from, to);
    // Counted once a flush: an atomic add is a call into the kernel's helper on the device.
    bytesFlushed.fetch_add(static_cast<std::uint32_t>(copied), std::memory_order_relaxed);
}

std::int16_t FbGetStatus() { return fb.status; }

const Color* FbBackBuffer() { return frame.back; }

int FbStridePixels() { return frame.stride; }

Color* FbRow(int y)
{
    if (frame.back == nullptr || y < 0 || y >= frame.bound.height) {
        return nullptr;
    }
    fbshown::drawnOver(0, y, frame.bound.width - 1, y);
    fbframe::mark(y, 0, frame.bound.width - 1);
    return fbframe::rowOf(y);
}

Color* FbRows(int y, int rows, int left, int right)
{
    if (frame.back == nullptr || rows <= 0 || y < 0 || y > frame.bound.height - rows) {
        return nullptr;
    }
    left = std::max(left, 0);
    right = std::min(right, frame.bound.width);
    if (left < right) {
        fbshown::drawnOver(left, y, right - 1, y + rows - 1);
        for (int r = y; r < y + rows; ++r) {
            fbframe::mark(r, left, right - 1);
        }
    }
    return fbframe::rowOf(y);
}
