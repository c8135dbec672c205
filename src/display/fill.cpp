// SPDX-License-Identifier: GPL-2.0-or-later
// The renderer's fills: rows, spans, rectangles, single pixels and one-bit
// masks, each clipped to the frame's bound.
#include "display/fb.h"

#include "display/frame.h"
#include "display/shown.h"
#include "display/store.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

using fbframe::frame;
using fbstore::fillPixels;

void FbFillRows(int first, int count, Color color)
{
    fbframe::cleared();
    if (frame.back == nullptr || count <= 0) {
        return;
    }
    // Rows off the screen are skipped.
    const std::int64_t from = std::max<std::int64_t>(first, 0);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t{first} + count, frame.bound.height);
    if (from >= to) {
        return;
    }
    const auto rows = static_cast<std::size_t>(to - from);
    const int width = frame.bound.width;
    for (auto y = static_cast<int>(from); y < to; ++y) {
        fbframe::mark(y, 0, width - 1);
    }
    if (frame.stride == width) {
        fillPixels(fbframe::rowOf(static_cast<int>(from)), rows * static_cast<std::size_t>(width), color);
        return;
    }
    for (auto y = static_cast<int>(from); y < to; ++y) {
        fillPixels(fbframe::rowOf(y), static_cast<std::size_t>(width), color);
    }
}

void FbPutPixel(int x, int y, Color color)
{
    if (frame.back != nullptr) {
        fbshown::drawnOver(x, y, x, y);
        if (frame.bound.contains(x, y)) {
            fbframe::rowOf(y)[x] = color;
            fbframe::mark(y, x, x);
        }
    }
}

void FbHLine(int x, int y, int length, Color color) { fbstore::span(x, y, length, color); }

void FbFillRect(int x0, int y0, int x1, int y1, Color color)
{
    // Every row is the same span, so it is clipped once; rows outside the
    // bound would draw nothing.
    const fbframe::Bound& bound = frame.bound;
    const int from = std::max(y0, 0);
    const int to = std::min(y1, bound.height - 1);
    const std::int64_t left = std::max<std::int64_t>(x0, 0);
    const std::int64_t right = std::min<std::int64_t>(x1, bound.width);
    if (frame.back == nullptr || from > to || left >= right) {
        return;
    }
    fbshown::drawnOver(left, from, right - 1, to);
    const auto width = static_cast<std::size_t>(right - left);
    for (int y = from; y <= to; ++y) {
        fillPixels(fbframe::rowOf(y) + left, width, color);
        fbframe::mark(y, static_cast<int>(left), static_cast<int>(right - 1));
    }
}

void FbPaintMask(int x, int y, const std::uint32_t* rows, int count, int width, Color color)
{
    if (frame.back == nullptr || rows == nullptr || width <= 0 || width > 32) {
        return;
    }
    // Columns off the screen are masked out, so each row is its lit bits alone.
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t {x} + width, frame.bound.width);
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
        if (row < 0 || row >= frame.bound.height || bits == 0) {
            continue;
        }
        Color* p = fbframe::rowOf(static_cast<int>(row));
        while (bits != 0) {
            const int k = std::countl_zero(bits);
            p[std::int64_t {x} + k] = color;
            bits &= ~(0x80000000u >> k);
        }
        fbframe::mark(static_cast<int>(row), static_cast<int>(left), static_cast<int>(right - 1));
    }
}
