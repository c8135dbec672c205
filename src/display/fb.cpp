#include "display/fb.h"

#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/fb.h>

Screen screen;

namespace {

struct ClipRect {
    int top = 0;
    int bottom = 272;
    int left = 0;
    int right = 480;
};

struct FrameBuffer {
    int fd = -1;
    fb_var_screeninfo var {};
    fb_fix_screeninfo fix {};
    std::uint32_t screenSize = 0;
    void* mapped = nullptr;
    Color* back = nullptr;
    int stride = 0; // pixels per row
    ClipRect clipRect;
    std::int16_t status = -1;
};

FrameBuffer fb;

bool onScreen(int x, int y) { return x >= 0 && y >= 0 && x < screen.width && y < screen.height; }

// Writes one pixel of the back buffer when (x, y) lies on the screen.
inline void plot(int x, int y, Color color)
{
    if (onScreen(x, y)) {
        fb.back[static_cast<std::size_t>(y) * static_cast<std::size_t>(fb.stride) + static_cast<std::size_t>(x)] = color;
    }
}

// Halves away from zero, as std::lround, but saturated so a wild double
// cannot become an undefined integer conversion.
int roundHalfAway(double v)
{
    if (!(v > -1e9 && v < 1e9)) {
        return v > 0 ? 1000000000 : -1000000000;
    }
    return static_cast<int>(std::round(v));
}

} // namespace

std::int16_t FbInit()
{
    fb.fd = platformFbOpen();
    if (fb.fd < 0) {
        std::puts("FATAL ERROR: Impossible to open the framebuffer.");
        std::fflush(stdout);
        fb.status = -1;
        return 0;
    }
    if (platformFbGetFixedInfo(fb.fd, &fb.fix) != 0) {
        std::puts("FATAL ERROR: Impossible to get fixed screen information from framebuffer.");
        std::fflush(stdout);
        platformFbClose(fb.fd);
        fb.fd = -1;
        fb.status = -2;
        return 0;
    }
    if (platformFbGetVariableInfo(fb.fd, &fb.var) != 0) {
        std::puts("FATAL ERROR: Impossible to get variable screen information from framebuffer.");
        std::fflush(stdout);
        platformFbClose(fb.fd);
        fb.fd = -1;
        fb.status = -3;
        return 0;
    }
    screen.height = static_cast<std::int32_t>(fb.var.yres);
    screen.width = static_cast<std::int32_t>(fb.var.xres);
    fb.clipRect = {0, static_cast<int>(fb.var.yres), 0, static_cast<int>(fb.var.xres)};
    fb.screenSize = fb.var.xres * fb.var.yres * fb.var.bits_per_pixel / 8;
    // The renderer writes 16-bit pixels whatever the reported depth; the stride
    // follows the depth, as the device lays out its rows.
    fb.stride = static_cast<int>(fb.var.xres * fb.var.bits_per_pixel / 8 / 2);

    fb.mapped = platformFbMap(fb.fd, fb.screenSize);
    if (fb.mapped == nullptr) {
        std::puts("FATAL ERROR: Impossible to map the screen device to memory.");
        std::fflush(stdout);
        platformFbClose(fb.fd);
        fb.fd = -1;
        fb.status = -4;
        return 0;
    }
    // Every pixel the primitives may write must lie inside the back buffer.
    std::size_t needed = static_cast<std::size_t>(screen.height) * static_cast<std::size_t>(std::max(fb.stride, screen.width)) * 2;
    std::size_t bytes = std::max<std::size_t>(fb.screenSize, needed);
    fb.back = static_cast<Color*>(std::calloc(bytes / 2 + 1, sizeof(Color)));
    if (fb.back == nullptr) {
        std::puts("FATAL ERROR: Impossible to allocate the back buffer.");
        std::fflush(stdout);
        platformFbUnmap(fb.mapped, fb.screenSize);
        fb.mapped = nullptr;
        platformFbClose(fb.fd);
        fb.fd = -1;
        fb.status = -4;
        return 0;
    }
    if (fb.stride < screen.width) {
        // A depth below 16 bits would give rows shorter than the screen.
        fb.stride = screen.width;
    }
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

void FbFillRows(int first, int count, Color color)
{
    if (fb.back == nullptr || count <= 0) {
        return;
    }
    int from = std::max(first, 0);
    int to = std::min(first + std::min(count, screen.height), screen.height);
    if (from >= to) {
        return;
    }
    Color* p = fb.back + static_cast<std::size_t>(from) * static_cast<std::size_t>(fb.stride);
    std::size_t n = static_cast<std::size_t>(to - from) * static_cast<std::size_t>(fb.stride);
    if (color == 0) {
        std::memset(p, 0, n * sizeof(Color));
        return;
    }
    // Two pixels per 32-bit store.
    std::uint32_t pair = (static_cast<std::uint32_t>(color) << 16) | color;
    std::size_t i = 0;
    if ((reinterpret_cast<std::uintptr_t>(p) & 3) != 0) {
        p[i++] = color;
    }
    auto* words = reinterpret_cast<std::uint32_t*>(p + i);
    std::size_t pairs = (n - i) / 2;
    for (std::size_t k = 0; k < pairs; ++k) {
        words[k] = pair;
    }
    for (i += pairs * 2; i < n; ++i) {
        p[i] = color;
    }
}

void FbFlush()
{
    if (fb.status != FB_STARTED) {
        return;
    }
    std::memcpy(fb.mapped, fb.back, fb.screenSize);
}

void FbPutPixel(int x, int y, Color color) { plot(x, y, color); }

void FbHLine(int x, int y, int length, Color color)
{
    if (fb.back == nullptr || y < fb.clipRect.top || y >= fb.clipRect.bottom) {
        return;
    }
    long start = x;
    long len = length;
    if (start < fb.clipRect.left) {
        len -= fb.clipRect.left - start;
        start = fb.clipRect.left;
    }
    if (len > fb.clipRect.right - start) {
        len = fb.clipRect.right - start;
    }
    if (len <= 0) {
        return;
    }
    Color* row = fb.back + static_cast<std::size_t>(y) * static_cast<std::size_t>(fb.stride);
    std::fill(row + start, row + start + len, color);
}

void FbFillRect(int x0, int y0, int x1, int y1, Color color)
{
    int from = std::max(y0, fb.clipRect.top);
    int to = std::min(y1, fb.clipRect.bottom - 1);
    long width = static_cast<long>(x1) - x0;
    if (width > 0x7fffffffL) {
        width = 0x7fffffffL;
    }
    for (int y = from; y <= to; ++y) {
        FbHLine(x0, y, static_cast<int>(width), color);
    }
}

std::uint32_t FbIsqrt(std::uint32_t n)
{
    std::uint32_t root = 0;
    std::uint32_t bit = 1u << 30;
    while (bit != 0) {
        std::uint32_t t = root + bit;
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

void FbFillCircle(int cx, int cy, int r, Color color)
{
    if (r < 0 || r > 46340) {
        return;
    }
    long from = std::max(static_cast<long>(cy) - r, static_cast<long>(fb.clipRect.top));
    long to = std::min(static_cast<long>(cy) + r, static_cast<long>(fb.clipRect.bottom) - 1);
    for (long y = from; y <= to; ++y) {
        long dy = y - cy;
        if (dy < -r || dy > r) {
            continue;
        }
        int w = static_cast<int>(FbIsqrt(static_cast<std::uint32_t>(static_cast<long>(r) * r - dy * dy)));
        long left = static_cast<long>(cx) - w;
        if (left < -0x40000000L || left > 0x40000000L) {
            continue;
        }
        FbHLine(static_cast<int>(left), static_cast<int>(y), 2 * w, color);
    }
}

void FbLine(int x0, int y0, int x1, int y1, Color color)
{
    if (fb.back == nullptr) {
        return;
    }
    if (x0 == x1) {
        int from = std::max(std::min(y0, y1), 0);
        int to = std::min(std::max(y0, y1), screen.height);
        for (int y = from; y < to; ++y) {
            plot(x0, y, color);
        }
        return;
    }
    double m = (static_cast<double>(y1) - y0) / (static_cast<double>(x1) - x0);
    double b = y0 - m * x0;
    if (m >= -1 && m <= 1) {
        int from = std::max(std::min(x0, x1), 0);
        int to = std::min(std::max(x0, x1), screen.width);
        for (int x = from; x < to; ++x) {
            plot(x, roundHalfAway(m * x + b), color);
        }
    } else {
        int from = std::max(std::min(y0, y1), 0);
        int to = std::min(std::max(y0, y1), screen.height);
        for (int y = from; y < to; ++y) {
            plot(roundHalfAway((y - b) / m), y, color);
        }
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
    return fb.back + static_cast<std::size_t>(y) * static_cast<std::size_t>(fb.stride);
}
