// SPDX-License-Identifier: GPL-2.0-or-later
// The compass rose of the HSI, drawn upright and turned about the centre by
// whole degrees from a table of turned points made once per screen.
#include "display/rose.h"

#include "display/shown.h"
#include "display/text.h"

namespace {

// Whole degrees with a precomputed turn: a rotation plus the minor ticks of
// the last label sector (359 + 25).
constexpr int TURN_TABLE_SIZE = 385;

constexpr std::array<const char*, ROSE_LABEL_COUNT> ROSE_LABELS {"N",  "03", "06", "E",  "12", "15",
                                                                 "S",  "21", "24", "W",  "30", "33"};

struct RoseState {
    RoseGeometry geometry {};
    std::array<int, ROSE_LABEL_COUNT> labelHalfWidth {};
    int labelHalfHeight = 4;
    int rotation = ROSE_NONE;
};

RoseState rose;

// The rose's points turned by each whole degree, filled by RoseInit. Apart
// from the rose's state, so that its zeros take no room in the program file.
std::array<RoseTurned, TURN_TABLE_SIZE> rosePoints;

const ColorSchema& colors() { return config.colors; }

// The rose's points turned by a whole degree, deg in 0..384.
const RoseTurned& rosePointsAt(int deg) { return rosePoints[static_cast<std::size_t>(deg)]; }

// Label i on a rose turned so that it stands deg degrees clockwise from the top.
void drawLabel(std::size_t i, int deg)
{
    const RosePoint a = rosePointsAt(deg).label;
    FbPrintf(a.x - rose.labelHalfWidth[i], a.y - rose.labelHalfHeight, colors().compassRose, colors().background,
             false, "%s", ROSE_LABELS[i]);
}

} // namespace

void RoseInit(int height)
{
    rose = RoseState {};
    const int c = height / 2;
    const int m = ROSE_MARGIN;
    for (std::size_t i = 0; i < ROSE_LABELS.size(); ++i) {
        rose.labelHalfWidth[i] = ROSE_LABELS[i][1] == '\0' ? 2 : 6;
    }
    RoseGeometry& g = rose.geometry;
    g.c = c;
    g.height = height;
    g.radius = c - m + 1;
    g.longTickEnd = m + 20;
    g.labelAnchor = m + 30;
    g.innerRadius = c - 2 * m - 9;
    g.shortTickEnd = m + 12;
    for (int d = 0; d < TURN_TABLE_SIZE; ++d) {
        Turn t = turnOf(d * RAD_PER_DEG);
        RoseTurned& p = rosePoints[static_cast<std::size_t>(d)];
        p.rim = roseTurn(c, c, m, t);
        p.longEnd = roseTurn(c, c, g.longTickEnd, t);
        p.shortEnd = roseTurn(c, c, g.shortTickEnd, t);
        p.label = roseTurn(c, c, g.labelAnchor, t);
        p.longTick.count = FbLinePixels(p.rim.x, p.rim.y, p.longEnd.x, p.longEnd.y, p.longTick.points.data(),
                                        ROSE_TICK_PIXELS);
        p.shortTick.count = FbLinePixels(p.rim.x, p.rim.y, p.shortEnd.x, p.shortEnd.y, p.shortTick.points.data(),
                                         ROSE_TICK_PIXELS);
    }
}

const RoseGeometry& roseGeometry() { return rose.geometry; }

int RoseRotation() { return rose.rotation; }

const RoseTurned* RoseTable() { return rosePoints.data(); }

void RoseDrawAirplane()
{
    const int c = rose.geometry.c;
    const Color color = colors().airplaneSymbol;
    for (int x = c - 1; x <= c + 1; ++x) {
        FbLine(x, c - 18, x, c + 18, color);
    }
    // Level lines as spans: the same pixels as FbLine, without its per-pixel slope.
    for (int y = c - 8; y <= c - 6; ++y) {
        FbHLine(c - 15, y, 31, color);
    }
    for (int y = c + 10; y <= c + 12; ++y) {
        FbHLine(c - 5, y, 11, color);
    }
}

void RoseDrawLabel(std::size_t i, int rotation) { drawLabel(i, roseLabelAngle(rotation, static_cast<int>(i))); }

RoseBox RoseLabelBox(std::size_t i, int rotation)
{
    const RosePoint a = rosePointsAt(roseLabelAngle(rotation, static_cast<int>(i))).label;
    const int left = a.x - rose.labelHalfWidth[i];
    const int top = a.y - rose.labelHalfHeight;
    const int cells = ROSE_LABELS[i][1] == '\0' ? 1 : 2;
    return {left, top, left + 8 * (cells - 1) + 4, top + 7};
}

void RoseDrawTick(RosePoint rim, RosePoint end, const RoseTickPixels& pixels, Color color)
{
    if (pixels.count >= 0 && pixels.count <= ROSE_TICK_PIXELS) {
        FbPlotPoints(pixels.points.data(), pixels.count, color);
    } else {
        FbLine(rim.x, rim.y, end.x, end.y, color);
    }
}

void RoseDraw(int rotation, bool withAirplane)
{
    rose.rotation = rotation;
    const RoseGeometry& g = rose.geometry;
    // The texts the disc and the ticks meet are forgotten: drawn again after it.
    const FbDrawing scope(FB_LAYER_INSTRUMENT, g.c, g.c, g.radius);
    FbFillCircle(g.c, g.c, g.radius, colors().background);
    const Color color = colors().compassRose;
    for (std::size_t i = 0; i < ROSE_LABELS.size(); ++i) {
        const int a = roseLabelAngle(rotation, static_cast<int>(i));
        const RoseTurned& p = rosePointsAt(a);
        RoseDrawTick(p.rim, p.longEnd, p.longTick, color);
        drawLabel(i, a);
        for (int j = 1; j <= 5; ++j) {
            const RoseTurned& q = rosePointsAt(a + 5 * j);
            if (j % 2 == 1) {
                RoseDrawTick(q.rim, q.shortEnd, q.shortTick, color);
            } else {
                RoseDrawTick(q.rim, q.longEnd, q.longTick, color);
            }
        }
    }
    if (withAirplane) {
        RoseDrawAirplane();
    }
}
