// SPDX-License-Identifier: GPL-2.0-or-later
// The rows of FbFillCircle's discs, for the lines drawn against a disc
// (display/line.cpp). Internal to display/.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fbdisc {

// Discs up to this radius step their row widths; the steps between two rows
// stay few up to it, however the disc is clipped.
constexpr int STEPPED_RADIUS = 4096;

// The half widths of the rows of FbFillCircle's disc of radius r (0 <= r <=
// STEPPED_RADIUS): entry dy covers the columns [cx - w, cx + w) of the rows
// cy - dy and cy + dy. Kept for the last few radii asked for (the instrument
// uses two), so that each is worked out once.
const std::vector<std::int32_t>& halfWidthsOf(int r);

// Whether FbFillCircle(cx, cy, r) covers the pixel (x, y), from the radius's
// table of half widths.
inline bool discCovers(const std::int32_t* half, int cx, int cy, int r, int x, int y)
{
    const std::int64_t dy = std::abs(std::int64_t {y} - cy);
    if (dy > r) {
        return false;
    }
    const std::int64_t w = half[static_cast<std::size_t>(dy)];
    const std::int64_t dx = std::int64_t {x} - cx;
    return dx >= -w && dx < w;
}

} // namespace fbdisc
