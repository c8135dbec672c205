// SPDX-License-Identifier: GPL-2.0-or-later
// The HSI's compass rose: its disc, the ticks every five degrees, the twelve
// labels, and the airplane symbol in the middle. The rose is drawn turned by
// whole degrees; the points of every turn are worked out once per screen.
// Callers hold the drawing lock.
#pragma once

#include "config/config.h" // Color
#include "display/fb.h"    // FbPoint
#include "geo/units.h"     // Turn

#include <algorithm>
#include <array>
#include <cstddef>

// The rose's margin: the rim's distance from the square's top, in pixels.
inline constexpr int ROSE_MARGIN = 10;
// The rotation before any rose is drawn: it matches no real one.
inline constexpr int ROSE_NONE = -456;
inline constexpr std::size_t ROSE_LABEL_COUNT = 12;

// A pixel position on the screen.
struct RosePoint {
    int x = 0;
    int y = 0;
};

// A rectangle of pixels, its edges included.
struct RoseBox {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool meets(const RoseBox& o) const { return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom; }
};

inline RoseBox roseBoxOf(RosePoint a, RosePoint b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Where the rose stands on a screen of the height it was made for: the
// instrument is the square at the screen's left edge, the rose centred in
// it. Pixels; rows of the rose turned to north.
struct RoseGeometry {
    int c = -1;          // centre column and row
    int height = 0;      // screen.height at RoseInit
    int radius = 0;      // the disc the rose clears
    int innerRadius = 0; // the disc inside the labels, where the course part draws
    int longTickEnd = 0; // row of a long tick's inner end
    int shortTickEnd = 0;
    int labelAnchor = 0; // row of a label's centre
};

// The pixels of a tick, listed once; a longer one is drawn as a line.
inline constexpr int ROSE_TICK_PIXELS = 24;

// A tick's pixels as FbLine draws them.
struct RoseTickPixels {
    std::array<FbPoint, ROSE_TICK_PIXELS> points {};
    int count = 0; // as FbLinePixels counted them; -1: not listed
};

// The rose's points turned by one whole degree: the rim end of a tick, the
// inner ends of a long and a short tick, a label's anchor, the ticks' pixels.
struct RoseTurned {
    RosePoint rim;
    RosePoint longEnd;
    RosePoint shortEnd;
    RosePoint label;
    RoseTickPixels longTick;
    RoseTickPixels shortTick;
};

// (x, y) turned about the centre (c, c); a positive angle turns clockwise on the screen.
inline RosePoint roseTurn(int c, int x, int y, Turn& t)
{
    const TurnedOffset o = turnOffset(x - c, y - c, t);
    return {c + o.x, c + o.y};
}

// Works out the geometry and the turned points for a screen of this height;
// no rose is drawn yet.
void RoseInit(int height);
const RoseGeometry& roseGeometry();
// The rotation of the rose last drawn (360 minus the track's whole
// degrees), or ROSE_NONE.
int RoseRotation();

// The rose's disc cleared and the rose turned by rotation drawn on it, with
// the airplane when asked; rotation in 1..360.
void RoseDraw(int rotation, bool withAirplane);
void RoseDrawAirplane();

// Label i on the rose turned by rotation, and the cells it paints.
void RoseDrawLabel(std::size_t i, int rotation);
RoseBox RoseLabelBox(std::size_t i, int rotation);

// A tick from its listed pixels, or as a line when they were not listed.
void RoseDrawTick(RosePoint rim, RosePoint end, const RoseTickPixels& pixels, Color color);

// The turned points, by whole degrees 0..384: a rotation plus the minor
// ticks of the last label sector.
const RoseTurned* RoseTable();

// Where label i stands on a rose turned by rotation: degrees clockwise from the top.
inline int roseLabelAngle(int rotation, int i)
{
    int a = rotation + 30 * i;
    return a >= 360 ? a - 360 : a;
}

// Calls f(rim, end, pixels) for every tick of the rose turned by rotation.
template <class F> void RoseForEachTick(int rotation, F f)
{
    const RoseTurned* table = RoseTable();
    for (std::size_t i = 0; i < ROSE_LABEL_COUNT; ++i) {
        const int a = roseLabelAngle(rotation, static_cast<int>(i));
        for (int j = 0; j <= 5; ++j) {
            const RoseTurned& q = table[a + 5 * j];
            if (j % 2 == 1) {
                f(q.rim, q.shortEnd, q.shortTick);
            } else {
                f(q.rim, q.longEnd, q.longTick);
            }
        }
    }
}
