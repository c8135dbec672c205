// SPDX-License-Identifier: GPL-2.0-or-later
// The renderer's lines: drawn whole, drawn inside or outside a disc, their
// pixels listed, and lists of pixels painted. Every line is walked by
// fbline::eachLinePixel (display/line.h).
#include "display/line.h"

#include "display/disc.h"
#include "display/fb.h"
#include "display/frame.h"
#include "display/shown.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using fbdisc::STEPPED_RADIUS;
using fbframe::DrawnSpan;
using fbframe::frame;
using fbline::eachLinePixel;
using fbline::withinExactLimit;

namespace {

// Paints the pixels of a line that keep(x, y) chooses.
template <class Keep> struct Painter {
    DrawnSpan* drawn;
    Color color;
    Keep keep;

    void operator()(int x, int y, Color* row) const
    {
        if (keep(x, y)) {
            row[x] = color;
            fbframe::mark(drawn[y], x, x);
        }
    }
};

template <class Keep> [[gnu::always_inline]] inline void paintLine(int x0, int y0, int x1, int y1, Color color, Keep keep)
{
    const fbframe::Canvas c;
    eachLinePixel(x0, y0, x1, y1, frame.bound, {c.back, c.stride}, Painter<Keep> {c.drawn, color, keep});
}

// The box every pixel of the line lies in.
inline void lineDrawnOver(int x0, int y0, int x1, int y1)
{
    if (fbshown::scope.check != fbshown::Scope::CHECK_NEVER) {
        fbshown::drawnOver(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    }
}

// The pixels of FbLine that FbFillCircle(cx, cy, r) covers (inside) or not.
void lineAgainstDisc(int x0, int y0, int x1, int y1, Color color, int cx, int cy, int r, bool inside)
{
    const std::int32_t* half = fbdisc::halfWidthsOf(r).data();
    const fbframe::Bound& bound = frame.bound;
    if (withinExactLimit(cx) && withinExactLimit(cy) && bound.width <= fbline::LINE_EXACT_LIMIT
        && bound.height <= fbline::LINE_EXACT_LIMIT) {
        // Differences of coordinates this small cannot overflow.
        paintLine(x0, y0, x1, y1, color, [half, cx, cy, r, inside](int x, int y) {
            const int dy = std::abs(y - cy);
            const int dx = x - cx;
            return (dy <= r && dx >= -half[dy] && dx < half[dy]) == inside;
        });
        return;
    }
    paintLine(x0, y0, x1, y1, color, [half, cx, cy, r, inside](int x, int y) {
        return fbdisc::discCovers(half, cx, cy, r, x, y) == inside;
    });
}

// The pixels of FbLine on the screen, listed: all of them, or with a table
// of half widths only those FbFillCircle(cx, cy, r) covers. One walk for
// both, as listing is done once for pixels drawn often.
int listLinePixels(int x0, int y0, int x1, int y1, FbPoint* out, int max, const std::int32_t* half, int cx, int cy,
                   int r)
{
    const fbframe::Bound& bound = frame.bound;
    if (bound.width > INT16_MAX + 1 || bound.height > INT16_MAX + 1) {
        return -1; // its pixels could not be listed
    }
    int count = 0;
    eachLinePixel(x0, y0, x1, y1, bound, {}, [&](int x, int y, const Color*) {
        if (half != nullptr && !fbdisc::discCovers(half, cx, cy, r, x, y)) {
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

void FbLine(int x0, int y0, int x1, int y1, Color color)
{
    if (frame.back == nullptr) {
        return;
    }
    lineDrawnOver(x0, y0, x1, y1);
    paintLine(x0, y0, x1, y1, color, [](int, int) { return true; });
}

void FbLineInDisc(int x0, int y0, int x1, int y1, Color color, int cx, int cy, int r)
{
    if (frame.back != nullptr && r >= 0 && r <= STEPPED_RADIUS) {
        lineDrawnOver(x0, y0, x1, y1);
        lineAgainstDisc(x0, y0, x1, y1, color, cx, cy, r, true);
    }
}

void FbLineOutsideDisc(int x0, int y0, int x1, int y1, Color color, int cx, int cy, int r)
{
    if (frame.back == nullptr) {
        return;
    }
    if (r < 0 || r > STEPPED_RADIUS) {
        FbLine(x0, y0, x1, y1, color);
        return;
    }
    lineDrawnOver(x0, y0, x1, y1);
    lineAgainstDisc(x0, y0, x1, y1, color, cx, cy, r, false);
}

int FbLinePixels(int x0, int y0, int x1, int y1, FbPoint* out, int max)
{
    return listLinePixels(x0, y0, x1, y1, out, max, nullptr, 0, 0, 0);
}

int FbLinePixelsInDisc(int x0, int y0, int x1, int y1, int cx, int cy, int r, FbPoint* out, int max)
{
    if (r < 0 || r > STEPPED_RADIUS) {
        return 0;
    }
    const std::int32_t* half = fbdisc::halfWidthsOf(r).data();
    return listLinePixels(x0, y0, x1, y1, out, max, half, cx, cy, r);
}

void FbPlotPoints(const FbPoint* points, int count, Color color)
{
    if (frame.back == nullptr || points == nullptr) {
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
    // The bound and the buffers in locals, which the stores of pixels and
    // spans cannot change.
    const fbframe::Canvas c;
    const auto width = static_cast<unsigned>(frame.bound.width);
    const auto height = static_cast<unsigned>(frame.bound.height);
    for (int i = 0; i < count; ++i) {
        const int x = points[i].x;
        const int y = points[i].y;
        if (static_cast<unsigned>(x) < width && static_cast<unsigned>(y) < height) {
            c.back[static_cast<std::size_t>(y) * c.stride + static_cast<std::size_t>(x)] = color;
            fbframe::mark(c.drawn[y], x, x);
        }
    }
}
