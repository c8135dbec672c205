// SPDX-License-Identifier: GPL-2.0-or-later
// Framebuffer renderer: the back buffer, its raster primitives and the flush
// to the device. The only code that touches pixel memory.
#pragma once

#include "config/config.h" // Color

#include <cstdint>

struct Screen {
    std::int32_t height = 0;
    std::int32_t width = 0;
};

// Visible size in pixels, set by FbInit; kept after FbClose.
extern Screen screen;

inline constexpr std::int16_t FB_STARTED = 1;

std::int16_t FbInit();
void FbClose();
void FbFillRows(int first, int count, Color color);
void FbFlush();
void FbPutPixel(int x, int y, Color color);
void FbHLine(int x, int y, int length, Color color);
void FbFillRect(int x0, int y0, int x1, int y1, Color color);
void FbFillCircle(int cx, int cy, int r, Color color);
void FbLine(int x0, int y0, int x1, int y1, Color color);
// The pixels of FbLine(x0, y0, x1, y1) that FbFillCircle(cx, cy, r) would
// cover, alone; radii beyond 4096 draw nothing.
void FbLineInDisc(int x0, int y0, int x1, int y1, Color color, int cx, int cy, int r);
// A pixel of the screen, for lists of pixels worked out once and drawn often.
struct FbPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
};
// The other pixels of FbLine(x0, y0, x1, y1): those FbFillCircle(cx, cy, r)
// would not cover; radii beyond 4096 draw the whole line.
void FbLineOutsideDisc(int x0, int y0, int x1, int y1, Color color, int cx, int cy, int r);
// The pixels FbLine(x0, y0, x1, y1) draws, in the order it draws them: the
// first max of them into out; returns how many there are, or -1 on a screen
// beyond 16-bit coordinates. Draws nothing.
int FbLinePixels(int x0, int y0, int x1, int y1, FbPoint* out, int max);
// The same for FbLineInDisc(x0, y0, x1, y1, ..., cx, cy, r).
int FbLinePixelsInDisc(int x0, int y0, int x1, int y1, int cx, int cy, int r, FbPoint* out, int max);
// Paints the listed pixels; those off the screen are skipped. Within a
// drawing's scope (display/shown.h) a list whose first and last pixels lie in
// the scope's box must lie in it whole, as the pixels of a line do.
void FbPlotPoints(const FbPoint* points, int count, Color color);
// The lit pixels of a small one-bit picture with its top left corner at
// (x, y): rows[r] is row r, its bit width - 1 - k the column x + k (the
// leftmost column the highest bit), width at most 32. Unlit pixels are left
// as they are; pixels off the screen are skipped.
void FbPaintMask(int x, int y, const std::uint32_t* rows, int count, int width, Color color);
std::uint32_t FbIsqrt(std::uint32_t n);
// How often the renderer has been started or rows filled (the screen
// cleared). What drawers remember of the screen is forgotten in
// display/shown.h, which every primitive here reports to.
std::uint32_t FbClearCount();
// How often the renderer has been started: a drawer that keeps the geometry
// of a screen knows from it when a new one begins.
std::uint32_t FbStartCount();
// What FbFlush has done since the program began: how often it ran on a
// started renderer, and the bytes it copied to the device (modulo 2^32, so
// over a long run only differences tell). Any thread may ask.
struct FbFlushCounts {
    std::uint32_t flushes = 0;
    std::uint32_t bytesCopied = 0;
};
FbFlushCounts FbGetFlushCounts();

// The renderer's status: 1 started, -1 not started or open failed,
// -2 fixed information failed, -3 variable information failed, -4 mapping failed.
std::int16_t FbGetStatus();
// The back buffer (nullptr unless started) and its row stride in pixels.
const Color* FbBackBuffer();
int FbStridePixels();
// Direct access for the glyph writer of the text module: the pixel row y,
// or nullptr when y is outside the screen. The whole row counts as drawn.
Color* FbRow(int y);
// The same for rows [y, y + rows), nullptr unless all are on the screen;
// only their columns [left, right) count as drawn, so the writer stays in them.
Color* FbRows(int y, int rows, int left, int right);
