// SPDX-License-Identifier: GPL-2.0-or-later
// The course part of the HSI: its lines turned about the centre, drawn on
// the rose's inner disc, and what the disc shows kept so that a fix redraws
// only the lines that moved and what they met.
#include "display/course.h"

#include "config/config.h"
#include "display/fb.h"
#include "display/rose.h"
#include "display/shown.h"
#include "geo/units.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace {

using Point = RosePoint;
using Box = RoseBox;

// The lines of the course part as drawn: end points after the turn.
struct TurnedLine {
    Point a;
    Point b;
    Color color = 0;
    bool operator==(const TurnedLine& o) const
    {
        return a.x == o.a.x && a.y == o.a.y && b.x == o.b.x && b.y == o.b.y && color == o.color;
    }
};

// Arrow 7, tail 3, eleven marks, bearing pointer 2, needle 3.
constexpr std::size_t COURSE_LINES_MAX = 26;

struct CourseLines {
    std::array<TurnedLine, COURSE_LINES_MAX> lines {};
    std::size_t count = 0;
    bool airplane = false; // drawn after the lines
    void add(int x0, int y0, int x1, int y1, Turn& t, Color color);
    bool operator==(const CourseLines& o) const
    {
        if (count != o.count || airplane != o.airplane) {
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!(lines[i] == o.lines[i])) {
                return false;
            }
        }
        return true;
    }
};

// What the rose shows under the course part: the rose of the rotation with
// the course lines on it; valid while its part is still shown (the rose not
// drawn again, the screen not cleared).
struct CourseShown {
    CourseLines course {};
    int rotation = 0;
    FbShown part {};
    bool valid = false;
    // False while a new rose waits with its course (CourseOnNewRose): the
    // disc then shows the labels and tick ends alone, and course holds the
    // lines still to be drawn.
    bool linesDrawn = true;
};

// The rectangles where a redraw of the course part has changed pixels.
struct Damage {
    std::array<Box, 2 * COURSE_LINES_MAX + 48> boxes {};
    std::size_t count = 0;
    bool all = false; // too many to keep: everything counts as met
    void add(const Box& b)
    {
        if (count < boxes.size()) {
            boxes[count++] = b;
        } else {
            all = true;
        }
    }
    bool meets(const Box& b) const
    {
        if (all) {
            return true;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (boxes[i].meets(b)) {
                return true;
            }
        }
        return false;
    }
};

struct CourseState {
    int c = 0; // centre column and row
    int m = ROSE_MARGIN;
    int h = 0; // screen.height at CourseInit
    int innerRadius = 0;
    int roseRadius = 0;
    int arrowBase = 0;
    int arrowHalfWidth = 8;
    int bearingTip = 0;
    int bearingBase = 0;
    int bearingHalfWidth = 5;
    int needleBottom = 0;
    int maxDeflection = 75;      // pixels at full scale
    int coarseMarkSpacing = 15;  // pixels per NM
    int fineMarkSpacing = 25;
    int markHalfLength = 10;
    double coarseFullScaleM = 9260; // 5 NM
    double fineFullScaleM = 557;
    CourseValues last {};
    CourseShown shown {};
};

CourseState course;

const ColorSchema& colors() { return config.colors; }

void CourseLines::add(int x0, int y0, int x1, int y1, Turn& t, Color color)
{
    if (count < lines.size()) {
        lines[count++] = {roseTurn(course.c, x0, y0, t), roseTurn(course.c, x1, y1, t), color};
    }
}

// Drawing of the course part: it stays within a pixel of the inner disc,
// except for the ticks it draws again, which the renderer checks on their own.
struct CourseDrawing : FbDrawing {
    CourseDrawing()
        : FbDrawing(FB_LAYER_COURSE, course.c, course.c, course.innerRadius + 2)
    {
    }
};

// Whether the rose of the last rotation still shows the course part as kept.
bool onThisRose(const CourseShown& shown)
{
    return shown.valid && FbStillShown(shown.part) && shown.rotation == RoseRotation();
}

// Notes the course part as shown on the rose of the rotation; called while
// drawing the course part. Its box is the rose's disc.
void rememberCourse(CourseShown& shown, const CourseLines& lines, int rotation, bool linesDrawn)
{
    shown.course = lines;
    shown.rotation = rotation;
    shown.valid = true;
    shown.linesDrawn = linesDrawn;
    const int c = course.c;
    const int r = course.roseRadius;
    FbRemember(shown.part, c - r, c - r, c + r, c + r);
}

// Degrees from the track to a direction, clockwise, in radians.
double relativeAngle(double direction, double track)
{
    double a = direction - track;
    if (a < 0) {
        a += 360;
    }
    return a * RAD_PER_DEG;
}

// The course part's lines for these values, with the values kept as the
// drawing keeps them.
CourseLines courseLines(double track, double dtk, double xtk, double brg, bool cdiActive)
{
    CourseLines out;
    if (!std::isfinite(dtk)) {
        // No course to show, but the rose was cleared under the airplane.
        out.airplane = true;
        return out;
    }
    if (dtk < 0 || dtk > 360) {
        return out;
    }
    const CourseState& g = course;
    course.last.dtk = dtk;
    const int cx = g.c;
    const int cy = g.c;
    const int m = g.m;
    const int h = g.h;
    const double phi = relativeAngle(dtk, track);
    Turn turn = turnInIntegers(phi);

    const Color route = colors().routeIndicator;
    // Shaft, then the arrowhead.
    out.add(cx - 1, m + 22, cx - 1, m + 52, turn, route);
    out.add(cx, m + 20, cx, m + 51, turn, route);
    out.add(cx + 1, m + 22, cx + 1, m + 52, turn, route);
    out.add(cx, m + 20, cx - g.arrowHalfWidth, g.arrowBase, turn, route);
    out.add(cx - 1, m + 22, cx - g.arrowHalfWidth - 1, g.arrowBase, turn, route);
    out.add(cx + 1, m + 22, cx + g.arrowHalfWidth + 1, g.arrowBase, turn, route);
    out.add(cx, m + 20, cx + g.arrowHalfWidth, g.arrowBase, turn, route);

    Turn tail = turnInIntegers(phi + PI);
    out.add(cx - 1, m + 20, cx - 1, m + 51, tail, route);
    out.add(cx, m + 20, cx, m + 50, tail, route);
    out.add(cx + 1, m + 20, cx + 1, m + 51, tail, route);

    Color needle = route;
    int d = 0;
    bool needleShown = true;
    if (cdiActive) {
        course.last.xtk = xtk;
        course.last.brg = brg;
        needle = colors().cdi;
        if (!std::isfinite(xtk)) {
            needleShown = false; // no deviation to show, nor a scale to read it on
        } else {
            int spacing = g.fineMarkSpacing;
            int marks = 3;
            if (std::fabs(std::trunc(xtk)) < g.fineFullScaleM) {
                d = -roundToInt(g.maxDeflection * xtk / g.fineFullScaleM);
            } else {
                spacing = g.coarseMarkSpacing;
                marks = 5;
                if (xtk > g.coarseFullScaleM) {
                    d = -g.maxDeflection;
                    needle = colors().caution;
                } else if (xtk < -g.coarseFullScaleM) {
                    d = g.maxDeflection;
                    needle = colors().caution;
                } else {
                    d = -roundToInt(g.maxDeflection * xtk / g.coarseFullScaleM);
                }
            }
            for (int k = -marks; k <= marks; ++k) {
                int x = cx + spacing * k;
                out.add(x, cy - g.markHalfLength, x, cy + g.markHalfLength, turn, colors().cdiScale);
            }
        }
        if (std::isfinite(brg)) {
            Turn bearing = turnInIntegers(relativeAngle(brg, track));
            out.add(cx, g.bearingTip, cx - g.bearingHalfWidth, g.bearingBase, bearing, colors().bearing);
            out.add(cx, g.bearingTip, cx + g.bearingHalfWidth, g.bearingBase, bearing, colors().bearing);
        }
    }
    if (needleShown) {
        out.add(cx + d - 1, m + 53, cx + d - 1, h - m - 52, turn, needle);
        out.add(cx + d, m + 52, cx + d, g.needleBottom, turn, needle);
        out.add(cx + d + 1, m + 53, cx + d + 1, h - m - 52, turn, needle);
    }
    out.airplane = true;
    return out;
}

// The course part as it is drawn on the rose whole: its lines, then the airplane.
void drawCourse(const CourseLines& lines)
{
    for (std::size_t i = 0; i < lines.count; ++i) {
        const TurnedLine& l = lines.lines[i];
        FbLine(l.a.x, l.a.y, l.b.x, l.b.y, l.color);
    }
    if (lines.airplane) {
        RoseDrawAirplane();
    }
}

// Whether a line may have pixels outside the inner disc or on its edge. A
// line's pixels lie within a pixel of the segment, which lies within the
// farther of its end points' distances from the centre; the disc's clear
// covers every pixel within r - 2 of the centre.
bool reachesTheEdge(const TurnedLine& l)
{
    const int limit = course.innerRadius - 4;
    const auto beyond = [limit](Point p) {
        const int dx = p.x - course.c;
        const int dy = p.y - course.c;
        return dx * dx + dy * dy >= limit * limit;
    };
    return beyond(l.a) || beyond(l.b);
}

// From the disc as shown to the disc of course: the old lines that changed
// are taken off, then what those pixels may have hidden or shown is painted
// again in the order of a full draw: the labels and ticks they met, every
// line that is new or meets what was painted, the airplane. Pixels nothing
// met keep what they show, which is what a full draw would give them. Only
// a line reaching near the inner disc's edge can meet a tick.
void redrawCourse(const CourseShown& shown, const CourseLines& lines)
{
    const Color bg = colors().background;
    Damage damage;
    Damage nearTheTicks;
    const CourseLines& old = shown.course;
    const auto unchanged = [&](std::size_t i) {
        return i < old.count && i < lines.count && old.lines[i] == lines.lines[i];
    };
    for (std::size_t i = 0; i < old.count; ++i) {
        if (!unchanged(i)) {
            const TurnedLine& l = old.lines[i];
            FbLine(l.a.x, l.a.y, l.b.x, l.b.y, bg);
            damage.add(roseBoxOf(l.a, l.b));
            if (reachesTheEdge(l)) {
                nearTheTicks.add(roseBoxOf(l.a, l.b));
            }
        }
    }
    for (std::size_t i = 0; i < ROSE_LABEL_COUNT; ++i) {
        const Box box = RoseLabelBox(i, shown.rotation);
        if (damage.meets(box)) {
            RoseDrawLabel(i, shown.rotation);
            damage.add(box);
        }
    }
    if (nearTheTicks.count > 0 || nearTheTicks.all) {
        const Color rose = colors().compassRose;
        RoseForEachTick(shown.rotation, [&](Point rim, Point end, const RoseTickPixels& pixels) {
            const Box box = roseBoxOf(rim, end);
            if (nearTheTicks.meets(box)) {
                RoseDrawTick(rim, end, pixels, rose);
                damage.add(box);
            }
        });
    }
    for (std::size_t i = 0; i < lines.count; ++i) {
        const TurnedLine& l = lines.lines[i];
        const Box box = roseBoxOf(l.a, l.b);
        if (!unchanged(i) || damage.meets(box)) {
            FbLine(l.a.x, l.a.y, l.b.x, l.b.y, l.color);
            damage.add(box);
        }
    }
    if (lines.airplane) {
        RoseDrawAirplane();
    }
}

} // namespace

void CourseInit(int height)
{
    course = CourseState {};
    const RoseGeometry& rose = roseGeometry();
    const int m = course.m;
    course.c = rose.c;
    course.h = height;
    course.innerRadius = rose.innerRadius;
    course.roseRadius = rose.radius;
    course.arrowBase = m + 38;
    course.bearingTip = m + 25;
    course.bearingBase = m + 43;
    course.needleBottom = height - m - 51;
}

const CourseValues& CourseLast() { return course.last; }

void CourseNewRose(int rotation, bool withAirplane)
{
    course.shown.valid = false; // until the course is drawn on it
    FbForget(course.shown.part);
    RoseDraw(rotation, withAirplane);
}

void CourseOnNewRose(double track, double dtk, double xtk, double brg, bool cdiActive, bool draw)
{
    const CourseLines lines = courseLines(track, dtk, xtk, brg, cdiActive);
    const CourseDrawing scope;
    if (draw) {
        drawCourse(lines);
    }
    rememberCourse(course.shown, lines, RoseRotation(), draw);
}

bool CourseUpdate(double track, double dtk, double xtk, double brg, bool cdiActive)
{
    const CourseLines lines = courseLines(track, dtk, xtk, brg, cdiActive);
    const int rotation = RoseRotation();
    if (rotation == ROSE_NONE) {
        return false; // no rose yet: a full draw would show no course either
    }
    CourseShown& shown = course.shown;
    const bool sameDisc = onThisRose(shown);
    const CourseDrawing scope;
    if (sameDisc && shown.course == lines) {
        return false; // new values that turn no line to other pixels
    }
    if (sameDisc && !shown.linesDrawn) {
        shown.course.count = 0; // the new rose waits with nothing drawn on it
        shown.course.airplane = lines.airplane;
    }
    bool roseDrawn = false;
    if (sameDisc && shown.course.airplane == lines.airplane) {
        redrawCourse(shown, lines);
    } else {
        CourseNewRose(rotation, false);
        drawCourse(lines);
        roseDrawn = true;
    }
    rememberCourse(shown, lines, rotation, true);
    return roseDrawn;
}

bool CourseKept() { return course.shown.valid; }

bool CourseDrawn() { return course.shown.valid && course.shown.linesDrawn; }

void CourseDrawWaiting()
{
    CourseShown& shown = course.shown;
    if (!shown.valid || shown.linesDrawn) {
        return;
    }
    shown.linesDrawn = true;
    if (!onThisRose(shown)) {
        shown.valid = false; // the rose it waited on is gone
        return;
    }
    const CourseDrawing scope;
    drawCourse(shown.course);
}
