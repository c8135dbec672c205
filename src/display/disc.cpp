// SPDX-License-Identifier: GPL-2.0-or-later
// The renderer's discs: FbFillCircle, the table of row widths its discs are
// made of, and the integer square root behind it.
#include "display/disc.h"

#include "display/fb.h"
#include "display/frame.h"
#include "display/shown.h"
#include "display/store.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using fbdisc::STEPPED_RADIUS;
using fbdisc::halfWidthsOf;
using fbframe::frame;
using fbstore::fillPixels;

namespace {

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

struct DiscRows {
    int radius = -1;
    std::vector<std::int32_t> half;
};

std::array<DiscRows, 4> discRows;
std::size_t discRowsNext = 0;

} // namespace

const std::vector<std::int32_t>& fbdisc::halfWidthsOf(int r)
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

std::uint32_t FbIsqrt(std::uint32_t n) { return nearestSqrt(n); }

void FbFillCircle(int cx, int cy, int r, Color color)
{
    if (r < 0) {
        return;
    }
    if (frame.back != nullptr) {
        fbshown::discDrawnOver(cx, cy, r);
    }
    const fbframe::Bound& bound = frame.bound;
    const std::int64_t x = cx;
    const std::int64_t y0 = cy;
    if (frame.back != nullptr && r <= STEPPED_RADIUS && x - r >= 0 && x + r <= bound.width && y0 - r >= 0
        && y0 + r < bound.height) {
        // Wholly on the screen: each row is its span, from the radius's table.
        const std::int32_t* half = halfWidthsOf(r).data();
        for (int y = cy - r; y <= cy + r; ++y) {
            const int w = half[std::abs(y - cy)];
            if (w > 0) {
                fillPixels(fbframe::rowOf(y) + (cx - w), static_cast<std::size_t>(2 * w), color);
                fbframe::mark(y, cx - w, cx + w - 1);
            }
        }
        return;
    }
    // Rows outside the bound would draw nothing.
    const std::int64_t from = std::max<std::int64_t>(std::int64_t{cy} - r, 0);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t{cy} + r, bound.height - 1);
    const std::int64_t rr = std::int64_t{r} * r;
    auto rootOf = [](std::uint64_t n) {
        return n <= UINT32_MAX ? static_cast<std::int64_t>(FbIsqrt(static_cast<std::uint32_t>(n)))
                               : static_cast<std::int64_t>(nearestSqrt<std::uint64_t>(n));
    };
    if (r > STEPPED_RADIUS) {
        for (std::int64_t y = from; y <= to; ++y) {
            const std::int64_t dy = y - cy;
            const std::int64_t w = rootOf(static_cast<std::uint64_t>(rr - dy * dy));
            fbstore::span(std::int64_t{cx} - w, static_cast<int>(y), 2 * w, color);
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
        fbstore::span(std::int64_t{cx} - w, static_cast<int>(y), 2 * w, color);
    }
}
