// SPDX-License-Identifier: GPL-2.0-or-later
// The renderer's frame, shared by its parts: the back buffer, the bound of
// the pixels a primitive may touch, and the record of the spans drawn since
// the last flush, which the flush copies. fb.cpp (the device side) keeps it;
// the primitives (fill, disc, line) paint into it. Internal to display/:
// callers use fb.h.
#pragma once

#include "config/config.h" // Color

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace fbframe {

// The pixels a primitive may touch: the columns [0, width) of the rows
// [0, height), the screen FbInit found (empty before; kept after FbClose, as
// the screen's size is). Every primitive clips or checks against it alone.
struct Bound {
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool contains(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// The pixels of one row drawn since the last flush: [left, right), empty
// when left >= right.
struct DrawnSpan {
    std::int32_t left = std::numeric_limits<std::int32_t>::max();
    std::int32_t right = 0;
};

struct Frame {
    Color* back = nullptr; // nullptr unless the renderer is started
    int stride = 0;        // pixels per row of the back buffer
    Bound bound;
    // What was drawn since the last flush, one span per row. Sized once by
    // FbInit.
    std::vector<DrawnSpan> drawn;
};

extern Frame frame;

// Notes the pixels first to last (both included) of a row as drawn; the
// caller has kept them within the bound. A single pixel x is (x, x): its
// compares are then of x alone, and x + 1 is worked out only when stored.
inline void mark(DrawnSpan& d, int first, int last)
{
    if (first < d.left) {
        d.left = first;
    }
    if (last >= d.right) {
        d.right = last + 1;
    }
}

inline void mark(int y, int first, int last) { mark(frame.drawn[static_cast<std::size_t>(y)], first, last); }

inline Color* rowOf(int y)
{
    return frame.back + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.stride);
}

// The back buffer and its record of drawn spans, held in locals by a
// drawing loop: stores of pixels and spans then cannot make the compiler
// read the renderer's state again for each pixel.
struct Canvas {
    Color* back;
    std::size_t stride;
    DrawnSpan* drawn;

    Canvas() : back(frame.back), stride(static_cast<std::size_t>(frame.stride)), drawn(frame.drawn.data()) {}

    Color* rowAt(int y) const { return back + static_cast<std::size_t>(y) * stride; }
};

// The screen is cleared: counted for FbClearCount, and what drawers
// remember of it forgotten (fb.cpp).
void cleared();

} // namespace fbframe
