// SPDX-License-Identifier: GPL-2.0-or-later
// The pixels of a line, stepped along its major axis: the one walk behind
// FbLine, the lines drawn against a disc and the listing of a line's pixels
// (display/line.cpp). Internal to display/.
#pragma once

#include "display/frame.h"

#include "config/config.h" // Color

#include "geo/units.h" // roundToInt

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fbline {

// Coordinates up to this size are stepped in integers. Within it the double
// formula is off the exact value by far less than the exact value can lie
// from a half (1 / (2 * 2 * LINE_EXACT_LIMIT) at least), so both round alike
// everywhere except exactly half-way.
constexpr int LINE_EXACT_LIMIT = 4096;

inline bool withinExactLimit(int v) { return v >= -LINE_EXACT_LIMIT && v <= LINE_EXACT_LIMIT; }

// The minor coordinate of a line along its major axis as an exact fraction:
// at major step a it is b0 + slope (a - a0) / q (q = |a1 - a0| > 0), and the
// rounded value is b0 + floor((2 slope (a - a0) + q) / 2q), kept as that
// value r and the remainder in [0, 2q). Within the exact limit every term
// stays far inside 32 bits.
struct Fraction {
    std::int32_t r = 0; // the rounded minor coordinate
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
        r += b0;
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

// The minor coordinate the double formula gave a half-way step of a line
// lately stepped: a line that moves is taken off again with the very steps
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
inline thread_local std::array<HalfWayStep, HALF_WAY_STEPS> halfWaySteps;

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

// Where the rows of the pixels handed to a line's visitor start: the back
// buffer and its stride, walked along with the steps so that a drawing need
// not work out each pixel's place. A walk that only lists pixels passes
// none (a null base and stride 0: every row is then null).
struct Rows {
    Color* base = nullptr;
    std::size_t stride = 0;

    Color* at(int y) const { return base + static_cast<std::size_t>(y) * stride; }
};

// The steps of a line within the exact limit from major coordinate from to
// to (a0 != a1, |b1 - b0| <= |a1 - a0| along the major axis a: x of a
// shallow line, y of a steep one): the minor coordinate of each is the exact
// value b0 + (b1 - b0) (a - a0) / (a1 - a0) rounded, stepped as a fraction.
// Exactly half-way the double formula rounds by its own rounding errors, so
// there it decides, as the record above keeps it. CheckMinor: whether the
// minor coordinate may leave [0, minorLimit).
template <bool Steep, bool CheckMinor, class Visit>
void stepLine(int x0, int y0, int x1, int y1, int from, int to, int minorLimit, Rows rows, Visit& visit)
{
    const int a0 = Steep ? y0 : x0;
    const int b0 = Steep ? x0 : y0;
    const int a1 = Steep ? y1 : x1;
    const int b1 = Steep ? x1 : y1;
    // The slope and intercept of the double formula, for half-way steps
    // alone: worked out at the first of them, if the line has one.
    double m = 0;
    double b = 0;
    bool known = false;
    const auto formula = [&m, &b, &known, x0, y0, x1, y1](int a) {
        if (!known) {
            m = (static_cast<double>(y1) - y0) / (static_cast<double>(x1) - x0);
            b = y0 - m * x0;
            known = true;
        }
        return Steep ? roundToInt((a - b) / m) : roundToInt(m * a + b);
    };
    const auto halfWayAt = [&formula, x0, y0, x1, y1](int a) {
        return halfWayStep(x0, y0, x1, y1, a, [&formula, a] { return formula(a); });
    };
    Fraction f(a0, b0, a1, b1, from);
    if constexpr (Steep) {
        // One row a step.
        Color* row = rows.at(from);
        for (int a = from; a < to; ++a, row += rows.stride) {
            const int minor = f.halfWay() ? halfWayAt(a) : f.r;
            if (!CheckMinor || (minor >= 0 && minor < minorLimit)) {
                visit(minor, a, row);
            }
            f.advance();
        }
    } else if constexpr (CheckMinor) {
        for (int a = from; a < to; ++a) {
            const int minor = f.halfWay() ? halfWayAt(a) : f.r;
            if (minor >= 0 && minor < minorLimit) {
                visit(a, minor, rows.at(minor));
            }
            f.advance();
        }
    } else {
        // The row follows the fraction; a half-way step finds its own.
        Color* row = rows.at(f.r);
        for (int a = from; a < to; ++a) {
            if (f.halfWay()) {
                const int y = halfWayAt(a);
                visit(a, y, rows.at(y));
            } else {
                visit(a, f.r, row);
            }
            const int moved = f.advance();
            if (moved > 0) {
                row += rows.stride;
            } else if (moved < 0) {
                row -= rows.stride;
            }
        }
    }
}

// The line as the slope-intercept formula gives it in doubles, for
// coordinates beyond the exact limit: for each x of a shallow line y =
// round(m x + b), for each y of a steep one x = round((y - b) / m), with m
// and b from the first end point.
template <class Visit>
void stepLineByDouble(int x0, int y0, int x1, int y1, const fbframe::Bound& bound, Rows rows, Visit& visit)
{
    const double m = (static_cast<double>(y1) - y0) / (static_cast<double>(x1) - x0);
    const double b = y0 - m * x0;
    if (m >= -1 && m <= 1) {
        const int from = std::max(std::min(x0, x1), 0);
        const int to = std::min(std::max(x0, x1), bound.width);
        for (int x = from; x < to; ++x) {
            const int y = roundToInt(m * x + b);
            if (y >= 0 && y < bound.height) {
                visit(x, y, rows.at(y));
            }
        }
    } else {
        const int from = std::max(std::min(y0, y1), 0);
        const int to = std::min(std::max(y0, y1), bound.height);
        for (int y = from; y < to; ++y) {
            const int x = roundToInt((y - b) / m);
            if (x >= 0 && x < bound.width) {
                visit(x, y, rows.at(y));
            }
        }
    }
}

// The pixels of the line from (x0, y0) to (x1, y1) that lie within the
// bound, each handed to visit(x, y, row) in the order FbLine draws them, row
// the start of row y in rows: one pixel per step of the major axis from the
// lower end, the step of the higher end left out. Along the major axis only
// the steps within the bound are walked; a line wholly within it walks
// without checking its pixels. Inlined into each user, whose visitor then
// stays in registers.
template <class Visit>
[[gnu::always_inline]] inline void eachLinePixel(int x0, int y0, int x1, int y1, const fbframe::Bound& bound, Rows rows, Visit visit)
{
    if (x0 == x1) {
        if (x0 < 0 || x0 >= bound.width) {
            return;
        }
        const int from = std::max(std::min(y0, y1), 0);
        const int to = std::min(std::max(y0, y1), bound.height);
        if (from >= to) {
            return;
        }
        Color* row = rows.at(from);
        for (int y = from; y < to; ++y, row += rows.stride) {
            visit(x0, y, row);
        }
        return;
    }
    // A line wholly within a bound inside the exact limit is within it too.
    const bool exactBound = bound.width <= LINE_EXACT_LIMIT && bound.height <= LINE_EXACT_LIMIT;
    const bool within = std::min(x0, x1) >= 0 && std::max(x0, x1) < bound.width && std::min(y0, y1) >= 0
        && std::max(y0, y1) < bound.height && exactBound;
    if (!within
        && !(withinExactLimit(x0) && withinExactLimit(y0) && withinExactLimit(x1) && withinExactLimit(y1)
             && exactBound)) {
        stepLineByDouble(x0, y0, x1, y1, bound, rows, visit);
        return;
    }
    if (std::abs(y1 - y0) > std::abs(x1 - x0)) {
        const int from = std::max(std::min(y0, y1), 0);
        const int to = std::min(std::max(y0, y1), bound.height);
        if (within) {
            stepLine<true, false>(x0, y0, x1, y1, from, to, bound.width, rows, visit);
        } else if (from < to) {
            stepLine<true, true>(x0, y0, x1, y1, from, to, bound.width, rows, visit);
        }
    } else {
        const int from = std::max(std::min(x0, x1), 0);
        const int to = std::min(std::max(x0, x1), bound.width);
        if (within) {
            stepLine<false, false>(x0, y0, x1, y1, from, to, bound.height, rows, visit);
        } else if (from < to) {
            stepLine<false, true>(x0, y0, x1, y1, from, to, bound.height, rows, visit);
        }
    }
}

} // namespace fbline
