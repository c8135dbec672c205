// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/fb.h"

#include "base/drawing_lock.h"
#include "display/shown.h"

#include "geo/units.h"
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/fb.h>
#include <limits>
#include <vector>

Screen screen;

namespace {

struct ClipRect {
    int top = 0;
    int bottom = 272;
    int left = 0;
    int right = 480;
};

// The pixels of one row drawn since the last flush: [left, right), empty
// when left >= right.
struct DrawnSpan {
    std::int32_t left = std::numeric_limits<std::int32_t>::max();
    std::int32_t right = 0;
};

struct FrameBuffer {
    int fd = -1;
    fb_var_screeninfo var {};
    fb_fix_screeninfo fix {};
    std::uint32_t screenSize = 0;
    void* mapped = nullptr;
    Color* back = nullptr;
    int stride = 0; // pixels per row of the back buffer
    ClipRect clipRect;
    std::int16_t status = -1;
    // What was drawn since the last flush, one span per row. Sized once by
    // FbInit.
    std::vector<DrawnSpan> drawn;
};

FrameBuffer fb;

inline Color* rowOf(int y) { return fb.back + static_cast<std::size_t>(y) * static_cast<std::size_t>(fb.stride); }

// Notes the pixels [left, right) of row y as drawn; the caller has clipped
// them to the screen.
inline void markDrawn(int y, int left, int right)
{
    DrawnSpan& d = fb.drawn[static_cast<std::size_t>(y)];
    d.left = std::min(d.left, left);
    d.right = std::max(d.right, right);
}

// Every row whole, as after FbInit: the next flush copies the whole frame.
void markAllDrawn()
{
    for (DrawnSpan& d : fb.drawn) {
        d = {0, screen.width};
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
    std::memcpy(static_cast<unsigned char*>(fb.mapped) + from, reinterpret_cast<const unsigned char*>(fb.back) + from,
                to - from);
    return to - from;
}

// Two drawn stretches of the frame closer than this many bytes are copied as
// one: the bytes between them are equal on both sides, and copying them
// costs less than another call of the copy (a block copy moves 16 to 32
// bytes an instruction or two; a call and its set-up cost some 50).
constexpr std::size_t JOIN_GAP_BYTES = 512;

// Writes one pixel of the back buffer; points off the screen are skipped.
inline void plot(int x, int y, Color color)
{
    if (x >= 0 && y >= 0 && x < screen.width && y < screen.height) {
        rowOf(y)[x] = color;
        markDrawn(y, x, x + 1);
    }
}

typedef std::uint32_t PixelPair __attribute__((may_alias));

// A pixel to reach a word boundary, then two pixels per store.
inline void storeShortRun(Color* p, std::size_t count, Color color)
{
    if (count > 0 && (reinterpret_cast<std::uintptr_t>(p) & (sizeof(PixelPair) - 1)) != 0) {
        *p++ = color;
        --count;
    }
    const std::uint32_t pair = color * 0x10001u;
    auto* q = reinterpret_cast<PixelPair*>(p);
    for (; count >= 8; count -= 8, q += 4) {
        q[0] = pair;
        q[1] = pair;
        q[2] = pair;
        q[3] = pair;
    }
    for (; count >= 2; count -= 2) {
        *q++ = pair;
    }
    if (count != 0) {
        *reinterpret_cast<Color*>(q) = color;
    }
}

#if defined(__arm__) && !defined(__thumb__)
constexpr bool STORE_MULTIPLE = true;

// Fills count pixels from p with sixteen bytes a store-multiple instruction,
// thirty-two a turn of the loop. An ARM without vector stores otherwise
// stores a word an instruction, and so does the C library's memset.
void storeMultiple(Color* p, std::size_t count, Color color)
{
    if (count > 0 && (reinterpret_cast<std::uintptr_t>(p) & 3) != 0) {
        *p++ = color;
        --count;
    }
    auto* q = reinterpret_cast<PixelPair*>(p);
    std::size_t turns = count / 16;
    if (turns > 0) {
        // Registers in ascending order, none the frame pointer.
        register std::uint32_t a asm("r4") = color * 0x10001u;
        register std::uint32_t b asm("r5") = a;
        register std::uint32_t c asm("r6") = a;
        register std::uint32_t d asm("r8") = a;
        asm volatile("1:\n\t"
                     "stmia %0!, {%2, %3, %4, %5}\n\t"
                     "stmia %0!, {%2, %3, %4, %5}\n\t"
                     "subs %1, %1, #1\n\t"
                     "bne 1b"
                     : "+r"(q), "+r"(turns)
                     : "r"(a), "r"(b), "r"(c), "r"(d)
                     : "memory", "cc");
    }
    storeShortRun(reinterpret_cast<Color*>(q), count % 16, color);
}
#else
constexpr bool STORE_MULTIPLE = false;

// Eight pixels per store (a vector register where the target has one, plain
// words elsewhere); may_alias because the back buffer is addressed as Color too.
typedef Color PixelBlock __attribute__((vector_size(16), may_alias));
constexpr std::size_t BLOCK_PIXELS = sizeof(PixelBlock) / sizeof(Color);
#endif

// Fills count pixels from p, a block of pixels per store once p is aligned.
void storePixels(Color* p, std::size_t count, Color color)
{
#if defined(__arm__) && !defined(__thumb__)
    storeMultiple(p, count, color);
#else
    if (static_cast<Color>(color >> 8) == static_cast<Color>(color & 0xFF)) {
        std::memset(p, color & 0xFF, count * sizeof(Color)); // both bytes equal: black, white
        return;
    }
    while (count > 0 && (reinterpret_cast<std::uintptr_t>(p) & (sizeof(PixelBlock) - 1)) != 0) {
        *p++ = color;
        --count;
    }
    const PixelBlock block = PixelBlock {} + color; // the colour in every lane
    auto* q = reinterpret_cast<PixelBlock*>(p);
    std::size_t blocks = count / BLOCK_PIXELS;
    for (; blocks >= 4; blocks -= 4, q += 4) {
        q[0] = block;
        q[1] = block;
        q[2] = block;
        q[3] = block;
    }
    for (; blocks > 0; --blocks) {
        *q++ = block;
    }
    p += count - count % BLOCK_PIXELS;
    for (count %= BLOCK_PIXELS; count > 0; --count) {
        *p++ = color;
    }
#endif
}

// A large fill stores one stretch of pixels and copies it onward: the source
// stays in the cache and the C library copies with its widest stores.
constexpr std::size_t COPY_CHUNK = 4096;

// Runs up to this length (tape rows, glyph-sized boxes, rows of small discs)
// are stored in place: a call to the C library costs more than the stores.
constexpr std::size_t SHORT_RUN = 64;

inline void fillPixels(Color* p, std::size_t count, Color color)
{
    if (count <= SHORT_RUN) {
        storeShortRun(p, count, color);
        return;
    }
    if (STORE_MULTIPLE || count < 2 * COPY_CHUNK || static_cast<Color>(color >> 8) == static_cast<Color>(color & 0xFF)) {
        storePixels(p, count, color);
        return;
    }
    storePixels(p, COPY_CHUNK, color);
    std::size_t done = COPY_CHUNK;
    for (; count - done >= COPY_CHUNK; done += COPY_CHUNK) {
        std::memcpy(p + done, p, COPY_CHUNK * sizeof(Color));
    }
    std::memcpy(p + done, p, (count - done) * sizeof(Color));
}

// The clipped span behind FbHLine, in 64 bits so that no x, length or
// difference of two coordinates can overflow.
void span(std::int64_t x, int y, std::int64_t length, Color color)
{
    const ClipRect& clip = fb.clipRect;
    if (fb.back == nullptr || y < clip.top || y >= clip.bottom) {
        return;
    }
    if (x < clip.left) {
        length -= clip.left - x;
        x = clip.left;
    }
    if (length > clip.right - x) {
        length = clip.right - x;
    }
    if (length <= 0) {
        return;
    }
    fbshown::drawnOver(x, y, x + length - 1, y);
    fillPixels(rowOf(y) + x, static_cast<std::size_t>(length), color);
    markDrawn(y, static_cast<int>(x), static_cast<int>(x + length));
}

// The integer nearest to the square root: the bitwise method with two bits a
// step, rounded up when the remainder exceeds the root. Unsigned of any width,
// so discs too large for FbIsqrt's 32 bits give the same values.
template <class Unsigned> Unsigned nearestSqrt(Unsigned n)
{
    Unsigned root = 0;
    Unsigned bit = Unsigned {1} << (sizeof(Unsigned) * 8 - 2);
    while (bit != 0) {
        Unsigned t = root + bit;
        if (t <= n) {
            n -= t;
            root = t + bit;
        }
        root /= 2;
        bit /= 4;
    }
    if (n > root) {
        ++root;
    }
    return root;
}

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

// Discs up to this radius step their row widths; the steps between two rows
// stay few up to it, however the disc is clipped.
constexpr int STEPPED_RADIUS = 4096;

constexpr char MAP_FAILED_MESSAGE[] = "FATAL ERROR: Impossible to map the screen device to memory.";

// Starts and row fills; the main thread clears while the GPS thread draws.
std::atomic<std::uint32_t> clearCount {0};
std::atomic<std::uint32_t> startCount {0};

} // namespace

std::int16_t FbInit()
{
    ++clearCount;
    ++startCount;
    fbshown::cleared();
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
    fb.clipRect = {0, screen.height, 0, screen.width};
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
    fb.back = static_cast<Color*>(std::calloc(static_cast<std::size_t>((backBytes + 1) / 2), sizeof(Color)));
    if (fb.back == nullptr) {
        failInit("FATAL ERROR: Impossible to allocate the back buffer.", -4);
        return 0;
    }
    fb.stride = static_cast<int>(std::min<std::uint64_t>(stride, INT32_MAX));
    // What the device showed before is unknown: the first flush copies all.
    fb.drawn.assign(static_cast<std::size_t>(screen.height), DrawnSpan {});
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
    std::free(fb.back);
    fb.back = nullptr;
    fb.status = -1;
}

std::uint32_t FbClearCount() { return clearCount.load(std::memory_order_relaxed); }

std::uint32_t FbStartCount() { return startCount.load(std::memory_order_relaxed); }

FbFlushCounts FbGetFlushCounts()
{
    return {flushCount.load(std::memory_order_relaxed), bytesFlushed.load(std::memory_order_relaxed)};
}

void FbFillRows(int first, int count, Color color)
{
    ++clearCount;
    fbshown::cleared();
    if (fb.back == nullptr || count <= 0) {
        return;
    }
    // Rows off the screen are skipped.
    const std::int64_t from = std::max<std::int64_t>(first, 0);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t{first} + count, screen.height);
    if (from >= to) {
        return;
    }
    const auto rows = static_cast<std::size_t>(to - from);
    const auto width = static_cast<std::size_t>(screen.width);
    for (auto y = static_cast<int>(from); y < to; ++y) {
        markDrawn(y, 0, screen.width);
    }
    if (fb.stride == screen.width) {
        fillPixels(rowOf(static_cast<int>(from)), rows * width, color);
        return;
    }
    for (auto y = static_cast<int>(from); y < to; ++y) {
        fillPixels(rowOf(y), width, color);
    }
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
    const auto stride = static_cast<std::size_t>(fb.stride);
    // In locals: the stores that reset the spans cannot change them.
    DrawnSpan* const drawn = fb.drawn.data();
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

void FbPutPixel(int x, int y, Color color)
{
    if (fb.back != nullptr) {
        fbshown::drawnOver(x, y, x, y);
        plot(x, y, color);
    }
}

void FbHLine(int x, int y, int length, Color color) { span(x, y, length, color); }

void FbFillRect(int x0, int y0, int x1, int y1, Color color)
{
    // Every row is the same span, so it is clipped once; rows outside the
    // clip rectangle would draw nothing.
    const ClipRect& clip = fb.clipRect;
    const int from = std::max(y0, clip.top);
    const int to = std::min(y1, clip.bottom - 1);
    const std::int64_t left = std::max<std::int64_t>(x0, clip.left);
    const std::int64_t right = std::min<std::int64_t>(x1, clip.right);
    if (fb.back == nullptr || from > to || left >= right) {
        return;
    }
    fbshown::drawnOver(left, from, right - 1, to);
    const auto width = static_cast<std::size_t>(right - left);
    for (int y = from; y <= to; ++y) {
        fillPixels(rowOf(y) + left, width, color);
        markDrawn(y, static_cast<int>(left), static_cast<int>(right));
    }
}

std::uint32_t FbIsqrt(std::uint32_t n) { return nearestSqrt(n); }

namespace {

// The half widths of the rows of FbFillCircle's disc of a radius: entry dy
// covers the columns [cx - w, cx + w) of the rows cy - dy and cy + dy. Kept
// for the last few radii asked for (the instrument uses two), so that each
// is worked out once.
struct DiscRows {
    int radius = -1;
    std::vector<std::int32_t> half;
};

std::array<DiscRows, 4> discRows;
std::size_t discRowsNext = 0;

const std::vector<std::int32_t>& halfWidthsOf(int r)
{
    for (const DiscRows& d : discRows) {
        if (d.radius == r) {
            return d.half;
        }
    }
    DiscRows& d = discRows[discRowsNext];
    discRowsNext = (discRowsNext + 1) % discRows.size();
    d.half.resize(static_cast<std::size_t>(r) + 1);
    for (int dy = 0; dy <= r; ++dy) {
        const std::int64_t n = std::int64_t {r} * r - std::int64_t {dy} * dy;
        d.half[static_cast<std::size_t>(dy)] = static_cast<std::int32_t>(
            n <= UINT32_MAX ? FbIsqrt(static_cast<std::uint32_t>(n)) : nearestSqrt<std::uint64_t>(static_cast<std::uint64_t>(n)));
    }
    d.radius = r;
    return d.half;
}

} // namespace

void FbFillCircle(int cx, int cy, int r, Color color)
{
    if (r < 0) {
        return;
    }
    if (fb.back != nullptr) {
        fbshown::discDrawnOver(cx, cy, r);
    }
    const ClipRect& clip = fb.clipRect;
    const std::int64_t x = cx;
    const std::int64_t y0 = cy;
    if (fb.back != nullptr && r <= STEPPED_RADIUS && x - r >= clip.left && x + r <= clip.right && y0 - r >= clip.top
        && y0 + r < clip.bottom) {
        // Wholly on the screen: each row is its span, from the radius's table.
        const std::int32_t* half = halfWidthsOf(r).data();
        for (int y = cy - r; y <= cy + r; ++y) {
            const int w = half[std::abs(y - cy)];
            if (w > 0) {
                fillPixels(rowOf(y) + (cx - w), static_cast<std::size_t>(2 * w), color);
                markDrawn(y, cx - w, cx + w);
            }
        }
        return;
    }
    // Rows outside the clip rectangle would draw nothing.
    const std::int64_t from = std::max<std::int64_t>(std::int64_t{cy} - r, fb.clipRect.top);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t{cy} + r, fb.clipRect.bottom - 1);
    const std::int64_t rr = std::int64_t{r} * r;
    auto rootOf = [](std::uint64_t n) {
        return n <= UINT32_MAX ? static_cast<std::int64_t>(FbIsqrt(static_cast<std::uint32_t>(n)))
                               : static_cast<std::int64_t>(nearestSqrt<std::uint64_t>(n));
    };
    if (r > STEPPED_RADIUS) {
        for (std::int64_t y = from; y <= to; ++y) {
            const std::int64_t dy = y - cy;
            const std::int64_t w = rootOf(static_cast<std::uint64_t>(rr - dy * dy));
            span(std::int64_t{cx} - w, static_cast<int>(y), 2 * w, color);
        }
        return;
    }
    // From one row to the next the width changes by little, so it is stepped
    // from the row before instead of a root per row. The nearest integer root
    // of n > 0 is the w with w * w - w < n <= w * w + w; of 0 it is 0.
    std::int64_t w = from <= to ? rootOf(static_cast<std::uint64_t>(rr - (from - cy) * (from - cy))) : 0;
    for (std::int64_t y = from; y <= to; ++y) {
        const std::int64_t dy = y - cy;
        const std::int64_t n = rr - dy * dy;
        while (w * w + w < n) {
            ++w;
        }
        while (w > 0 && w * w - w >= n) {
            --w;
        }
        span(std::int64_t{cx} - w, static_cast<int>(y), 2 * w, color);
    }
}

namespace {

// The line as the slope-intercept formula gives it in doubles: for each x of
// a shallow line y = round(m x + b), for each y of a steep one x =
// round((y - b) / m), with m and b from the first end point. Only the steps
// whose major coordinate lies on the screen can give a pixel on it, so the
// loops run over those steps alone.
template <class Plot> void lineByDouble(int x0, int y0, int x1, int y1, Plot plot)
{
    const double m = (static_cast<double>(y1) - y0) / (static_cast<double>(x1) - x0);
    const double b = y0 - m * x0;
    if (m >= -1 && m <= 1) {
        const int from = std::max(std::min(x0, x1), 0);
        const int to = std::min(std::max(x0, x1), screen.width);
        for (int x = from; x < to; ++x) {
            plot(x, roundToInt(m * x + b));
        }
    } else {
        const int from = std::max(std::min(y0, y1), 0);
        const int to = std::min(std::max(y0, y1), screen.height);
        for (int y = from; y < to; ++y) {
            plot(roundToInt((y - b) / m), y);
        }
    }
}

// Coordinates up to this size take the integer path of FbLine. Within it the
// double formula is off the exact value by far less than the exact value can
// lie from a half (1 / (2 * 2 * LINE_EXACT_LIMIT) at least), so both round
// alike everywhere except exactly half-way.
constexpr int LINE_EXACT_LIMIT = 4096;

// The minor coordinate of a line along its major axis as an exact fraction:
// at major step a it is b0 + slope (a - a0) / q (q = |a1 - a0| > 0), and the
// rounded value is floor((2 slope (a - a0) + q) / 2q), kept as the quotient
// r and the remainder in [0, 2q). Within the exact limit every term stays
// far inside 32 bits.
struct Fraction {
    std::int32_t r = 0;
    std::int32_t rem = 0;
    std::int32_t twoQ = 0;
    std::int32_t step = 0; // |step| <= 2q: one carry at most

    Fraction(int a0, int b0, int a1, int b1, int from)
    {
        const std::int32_t q = std::abs(a1 - a0);
        const std::int32_t slope = (a1 > a0 ? 1 : -1) * (b1 - b0);
        twoQ = 2 * q;
        step = 2 * slope;
        const std::int32_t start = 2 * slope * (from - a0) + q;
        r = start / twoQ;
        rem = start % twoQ;
        if (rem < 0) {
            rem += twoQ;
            --r;
        }
    }

    // Whether this step lies exactly half-way between two pixels.
    bool halfWay() const { return rem == 0; }

    // On to the next step: +1, -1 or 0, as the rounded value moves.
    int advance()
    {
        rem += step;
        if (rem >= twoQ) {
            rem -= twoQ;
            ++r;
            return 1;
        }
        if (rem < 0) {
            rem += twoQ;
            --r;
            return -1;
        }
        return 0;
    }
};

// The pixels of the line from (a0, b0) to (a1, b1) along its major axis a
// (x of a shallow line, y of a steep one), |b1 - b0| <= |a1 - a0|, a0 != a1:
// the minor coordinate of each step is the exact value b0 + (b1 - b0) (a -
// a0) / (a1 - a0) rounded, stepped as a fraction with its remainder. Exactly
// half-way the double formula rounds by its own rounding errors, so there
// half decides it.
template <bool Steep, class Half, class Plot>
void lineByFraction(int a0, int b0, int a1, int b1, int limit, Half half, Plot plot)
{
    const int from = std::max(std::min(a0, a1), 0);
    const int to = std::min(std::max(a0, a1), limit);
    if (from >= to) {
        return;
    }
    Fraction f(a0, b0, a1, b1, from);
    for (int a = from; a < to; ++a) {
        const int b = f.halfWay() ? half(a) : b0 + f.r;
        if constexpr (Steep) {
            plot(b, a);
        } else {
            plot(a, b);
        }
        f.advance();
    }
}

bool withinExactLimit(int v) { return v >= -LINE_EXACT_LIMIT && v <= LINE_EXACT_LIMIT; }

} // namespace

namespace {

// The pixels of FbLine, each handed to plot(x, y).
template <class Plot> void drawLine(int x0, int y0, int x1, int y1, Plot plot)
{
    if (x0 == x1) {
        const int from = std::max(std::min(y0, y1), 0);
        const int to = std::min(std::max(y0, y1), screen.height);
        for (int y = from; y < to; ++y) {
            plot(x0, y);
        }
        return;
    }
    if (!(withinExactLimit(x0) && withinExactLimit(y0) && withinExactLimit(x1) && withinExactLimit(y1) &&
          screen.width <= LINE_EXACT_LIMIT && screen.height <= LINE_EXACT_LIMIT)) {
        lineByDouble(x0, y0, x1, y1, plot);
        return;
    }
    // The same slope and intercept as lineByDouble, for the half-way steps
    // alone: worked out at the first of them, if the line has one.
    struct Formula {
        double m = 0;
        double b = 0;
        bool known = false;
    } formula;
    const auto known = [&formula, x0, y0, x1, y1]() -> const Formula& {
        if (!formula.known) {
            formula.m = (static_cast<double>(y1) - y0) / (static_cast<double>(x1) - x0);
            formula.b = y0 - formula.m * x0;
            formula.known = true;
        }
        return formula;
    };
    if (std::abs(y1 - y0) <= std::abs(x1 - x0)) {
        lineByFraction<false>(x0, y0, x1, y1, screen.width, [&known](int x) {
            const Formula& f = known();
            return roundToInt(f.m * x + f.b);
        }, plot);
    } else {
        lineByFraction<true>(y0, x0, y1, x1, screen.height, [&known](int y) {
            const Formula& f = known();
            return roundToInt((y - f.b) / f.m);
        }, plot);
    }
}

// Whether every pixel of the line from (x0, y0) to (x1, y1) is on the screen.
bool lineOnScreen(int x0, int y0, int x1, int y1)
{
    return std::min(x0, x1) >= 0 && std::max(x0, x1) < screen.width && std::min(y0, y1) >= 0 &&
        std::max(y0, y1) < screen.height;
}

// The back buffer and its record of drawn spans, held in locals by a
// drawing loop: stores of pixels and spans then cannot make the compiler
// read the renderer's state again for each pixel.
struct Canvas {
    Color* back;
    std::size_t stride;
    DrawnSpan* drawn;

    Canvas() : back(fb.back), stride(static_cast<std::size_t>(fb.stride)), drawn(fb.drawn.data()) {}
};


// The minor coordinate the double formula gave a half-way step of a line
// lately drawn: a line that moves is taken off again with the very steps
// it was drawn with, and on a CPU without floating point the division
// behind a step is a library call of some 500 instructions.
struct HalfWayStep {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    bool known = false;
};
constexpr std::size_t HALF_WAY_STEPS = 128;
thread_local std::array<HalfWayStep, HALF_WAY_STEPS> halfWaySteps;

// The minor coordinate at the half-way step major of the line, from the
// record or else from formula().
template <class Formula> [[gnu::noinline]] int halfWayStep(int x0, int y0, int x1, int y1, int major, Formula formula)
{
    const std::uint32_t key = static_cast<std::uint32_t>(x0) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y0) * 0x85EBCA77u
        ^ static_cast<std::uint32_t>(x1) * 0xC2B2AE3Du ^ static_cast<std::uint32_t>(y1) * 0x27D4EB2Fu
        ^ static_cast<std::uint32_t>(major) * 0x165667B1u;
    HalfWayStep& step = halfWaySteps[(key >> 16) % HALF_WAY_STEPS];
    if (!step.known || step.x0 != x0 || step.y0 != y0 || step.x1 != x1 || step.y1 != y1 || step.major != major) {
        step = {x0, y0, x1, y1, major, formula(), true};
    }
    return step.minor;
}

// The pixels of drawLine for a line the caller knows to be on a screen
// within the exact limit, with keep(x, y) choosing those to paint: the same
// fraction steps as lineByFraction, walking a row pointer and the row's
// span record along with them instead of working out each pixel's place.
template <class Keep> void lineOnScreenBy(int x0, int y0, int x1, int y1, Color color, Keep keep)
{
    const Canvas c;
    const auto paint = [color](Color* row, DrawnSpan& d, int x) {
        row[x] = color;
        if (x < d.left) {
            d.left = x;
        }
        if (x >= d.right) {
            d.right = x + 1;
        }
    };
    const auto rowAt = [&c](int y) { return c.back + static_cast<std::size_t>(y) * c.stride; };
    if (x0 == x1) {
        const int from = std::min(y0, y1);
        const int to = std::max(y0, y1);
        Color* row = rowAt(from);
        for (int y = from; y < to; ++y, row += c.stride) {
            if (keep(x0, y)) {
                paint(row, c.drawn[y], x0);
            }
        }
        return;
    }
    // The slope and intercept of the double formula, for half-way steps.
    double m = 0;
    double b = 0;
    bool known = false;
    const auto formula = [&] {
        if (!known) {
            m = (static_cast<double>(y1) - y0) / (static_cast<double>(x1) - x0);
            b = y0 - m * x0;
            known = true;
        }
    };
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    const int a0 = steep ? y0 : x0;
    const int b0 = steep ? x0 : y0;
    const int a1 = steep ? y1 : x1;
    const int b1 = steep ? x1 : y1;
    const int from = std::min(a0, a1);
    const int to = std::max(a0, a1);
    Fraction f(a0, b0, a1, b1, from);
    if (steep) {
        Color* row = rowAt(from);
        for (int y = from; y < to; ++y, row += c.stride) {
            int x = b0 + f.r;
            if (f.halfWay()) {
                x = halfWayStep(x0, y0, x1, y1, y, [&formula, &m, &b, y] {
                    formula();
                    return roundToInt((y - b) / m);
                });
            }
            if (keep(x, y)) {
                paint(row, c.drawn[y], x);
            }
            f.advance();
        }
        return;
    }
    int minor = b0 + f.r;
    Color* row = rowAt(minor);
    for (int x = from; x < to; ++x) {
        if (f.halfWay()) {
            const int y = halfWayStep(x0, y0, x1, y1, x, [&formula, &m, &b, x] {
                formula();
                return roundToInt(m * x + b);
            });
            if (keep(x, y)) {
                paint(rowAt(y), c.drawn[y], x);
            }
        } else if (keep(x, minor)) {
            paint(row, c.drawn[minor], x);
        }
        const int moved = f.advance();
        minor += moved;
        if (moved > 0) {
            row += c.stride;
        } else if (moved < 0) {
            row -= c.stride;
        }
    }
}

// Whether lineOnScreenBy may draw the line.
bool takesTheScreenPath(int x0, int y0, int x1, int y1)
{
    return lineOnScreen(x0, y0, x1, y1) && screen.width <= LINE_EXACT_LIMIT && screen.height <= LINE_EXACT_LIMIT;
}

} // namespace

// The box every pixel of the line lies in.
inline void lineDrawnOver(int x0, int y0, int x1, int y1)
{
    if (fbshown::scope.check != fbshown::Scope::CHECK_NEVER) {
        fbshown::drawnOver(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    }
}

void FbLine(int x0, int y0, int x1, int y1, Color color)
{
    if (fb.back == nullptr) {
        return;
    }
    lineDrawnOver(x0, y0, x1, y1);
    if (takesTheScreenPath(x0, y0, x1, y1)) {
        lineOnScreenBy(x0, y0, x1, y1, color, [](int, int) { return true; });
    } else {
        drawLine(x0, y0, x1, y1, [color](int x, int y) { plot(x, y, color); });
    }
}

namespace {

// Whether FbFillCircle(cx, cy, r) covers the pixel (x, y), from the radius's
// table of half widths.
bool discCovers(const std::int32_t* half, int cx, int cy, int r, int x, int y)
{
    const std::int64_t dy = std::abs(std::int64_t {y} - cy);
    if (dy > r) {
        return false;
    }
    const std::int64_t w = half[static_cast<std::size_t>(dy)];
    const std::int64_t dx = std::int64_t {x} - cx;
    return dx >= -w && dx < w;
}

// The pixels of FbLine that FbFillCircle(cx, cy, r) covers (inside) or not.
void lineAgainstDisc(int x0, int y0, int x1, int y1, Color color, int cx, int cy, int r, bool inside)
{
    const std::int32_t* half = halfWidthsOf(r).data();
    if (takesTheScreenPath(x0, y0, x1, y1) && withinExactLimit(cx) && withinExactLimit(cy)) {
        // Differences of coordinates this small cannot overflow.
        lineOnScreenBy(x0, y0, x1, y1, color, [half, cx, cy, r, inside](int x, int y) {
            const int dy = std::abs(y - cy);
            const int dx = x - cx;
            return (dy <= r && dx >= -half[dy] && dx < half[dy]) == inside;
        });
        return;
    }
    drawLine(x0, y0, x1, y1, [half, color, cx, cy, r, inside](int x, int y) {
        if (discCovers(half, cx, cy, r, x, y) == inside) {
            plot(x, y, color);
        }
    });
}

} // namespace

void FbLineInDisc(int x0, int y0, int x1, int y1, Color color, int cx, int cy, int r)
{
    if (fb.back != nullptr && r >= 0 && r <= STEPPED_RADIUS) {
        lineDrawnOver(x0, y0, x1, y1);
        lineAgainstDisc(x0, y0, x1, y1, color, cx, cy, r, true);
    }
}

void FbLineOutsideDisc(int x0, int y0, int x1, int y1, Color color, int cx, int cy, int r)
{
    if (fb.back == nullptr) {
        return;
    }
    if (r < 0 || r > STEPPED_RADIUS) {
        FbLine(x0, y0, x1, y1, color);
        return;
    }
    lineDrawnOver(x0, y0, x1, y1);
    lineAgainstDisc(x0, y0, x1, y1, color, cx, cy, r, false);
}

namespace {

// The pixels of FbLine on the screen for which keep(x, y) holds, listed.
template <class Keep> int listLinePixels(int x0, int y0, int x1, int y1, FbPoint* out, int max, Keep keep)
{
    if (screen.width > INT16_MAX + 1 || screen.height > INT16_MAX + 1) {
        return -1; // its pixels could not be listed
    }
    int count = 0;
    drawLine(x0, y0, x1, y1, [&](int x, int y) {
        if (x < 0 || y < 0 || x >= screen.width || y >= screen.height || !keep(x, y)) {
            return;
        }
        if (count < max && out != nullptr) {
            out[count] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
        }
        ++count;
    });
    return count;
}

} // namespace

int FbLinePixels(int x0, int y0, int x1, int y1, FbPoint* out, int max)
{
    return listLinePixels(x0, y0, x1, y1, out, max, [](int, int) { return true; });
}

int FbLinePixelsInDisc(int x0, int y0, int x1, int y1, int cx, int cy, int r, FbPoint* out, int max)
{
    if (r < 0 || r > STEPPED_RADIUS) {
        return 0;
    }
    const std::int32_t* half = halfWidthsOf(r).data();
    return listLinePixels(x0, y0, x1, y1, out, max,
                          [half, cx, cy, r](int x, int y) { return discCovers(half, cx, cy, r, x, y); });
}

void FbPlotPoints(const FbPoint* points, int count, Color color)
{
    if (fb.back == nullptr || points == nullptr) {
        return;
    }
    // Within a drawing's scope the list stays in its box when its ends do,
    // as the pixels of a line do.
    const FbPoint first = count > 0 ? points[0] : FbPoint {};
    const FbPoint last = count > 0 ? points[count - 1] : FbPoint {};
    if (count > 0
        && fbshown::needsCheck(std::min(first.x, last.x), std::min(first.y, last.y), std::max(first.x, last.x),
                               std::max(first.y, last.y))) {
        int left = points[0].x, top = points[0].y, right = left, bottom = top;
        for (int i = 1; i < count; ++i) {
            left = std::min<int>(left, points[i].x);
            right = std::max<int>(right, points[i].x);
            top = std::min<int>(top, points[i].y);
            bottom = std::max<int>(bottom, points[i].y);
        }
        fbshown::drawnOver(left, top, right, bottom);
    }
    // The screen's size and the buffers in locals, which the stores of
    // pixels and spans cannot change.
    const Canvas c;
    const auto width = static_cast<unsigned>(screen.width);
    const auto height = static_cast<unsigned>(screen.height);
    for (int i = 0; i < count; ++i) {
        const int x = points[i].x;
        const int y = points[i].y;
        if (static_cast<unsigned>(x) < width && static_cast<unsigned>(y) < height) {
            c.back[static_cast<std::size_t>(y) * c.stride + static_cast<std::size_t>(x)] = color;
            DrawnSpan& d = c.drawn[y];
            if (x < d.left) {
                d.left = x;
            }
            if (x >= d.right) {
                d.right = x + 1;
            }
        }
    }
}

void FbPaintMask(int x, int y, const std::uint32_t* rows, int count, int width, Color color)
{
    if (fb.back == nullptr || rows == nullptr || width <= 0 || width > 32) {
        return;
    }
    // Columns off the screen are masked out, so each row is its lit bits alone.
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t {x} + width, screen.width);
    if (left >= right) {
        return;
    }
    const auto shift = static_cast<unsigned>(32 - width);
    const auto keepFrom = static_cast<unsigned>(left - x);
    const auto keepTo = static_cast<unsigned>(right - x);
    if (count > 0) {
        fbshown::drawnOver(left, y, right - 1, std::int64_t {y} + count - 1);
    }
    // Columns [keepFrom, keepTo) as bits in the layout of rows shifted to the top.
    const std::uint32_t keep = (~0u >> keepFrom) & ~(keepTo == 32 ? 0u : ~0u >> keepTo);
    for (int r = 0; r < count; ++r) {
        const std::int64_t row = std::int64_t {y} + r;
        std::uint32_t bits = (rows[r] << shift) & keep;
        if (row < 0 || row >= screen.height || bits == 0) {
            continue;
        }
        Color* p = rowOf(static_cast<int>(row));
        while (bits != 0) {
            const int k = std::countl_zero(bits);
            p[std::int64_t {x} + k] = color;
            bits &= ~(0x80000000u >> k);
        }
        markDrawn(static_cast<int>(row), static_cast<int>(left), static_cast<int>(right));
    }
}

std::int16_t FbGetStatus() { return fb.status; }

const Color* FbBackBuffer() { return fb.back; }

int FbStridePixels() { return fb.stride; }

Color* FbRow(int y)
{
    if (fb.back == nullptr || y < 0 || y >= screen.height) {
        return nullptr;
    }
    fbshown::drawnOver(0, y, screen.width - 1, y);
    markDrawn(y, 0, screen.width);
    return rowOf(y);
}

Color* FbRows(int y, int rows, int left, int right)
{
    if (fb.back == nullptr || rows <= 0 || y < 0 || y > screen.height - rows) {
        return nullptr;
    }
    left = std::max(left, 0);
    right = std::min(right, screen.width);
    if (left < right) {
        fbshown::drawnOver(left, y, right - 1, y + rows - 1);
        for (int r = y; r < y + rows; ++r) {
            markDrawn(r, left, right);
        }
    }
    return rowOf(y);
}
