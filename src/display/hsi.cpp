// SPDX-License-Identifier: GPL-2.0-or-later
// The track-up HSI: compass rose, course arrow with deviation needle and scale,
// bearing pointer, airplane symbol, the TRK/DTK/BRG/XTK texts and the altitude
// tape at the right edge of the square. Everything is drawn upright and turned
// about the centre; the instrument keeps what it last drew so that a fix only
// redraws what changed.
#include "display/hsi.h"

#include "config/config.h"
#include "display/fb.h"
#include "display/shown.h"
#include "display/text.h"
#include "geo/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr int MARGIN = 10;
constexpr int NO_ROTATION = -456;   // matches no real rotation
constexpr int TARGET_NONE = -5000;  // no target marker wanted
constexpr int TARGET_REDRAW = -4000; // the marker must be drawn again
constexpr double TAPE_PX_PER_FT = 0.26; // 13 rows per 50 ft
constexpr int TAPE_TICK_FT = 50;
constexpr int TAPE_TICK_ROWS = 13;
constexpr int TAPE_FIRST_ROW = 6;   // row of the altitude at the tape's top
// The tape owns the columns h to h + 27; the data fields start at h + 28.
// Its labels start at h + 7, right of the ticks, in a digit font of their
// own, 3 x 5 pixels with one column between digits, so that five digits
// end at h + 25 and a label never reaches the fields.
constexpr int TAPE_LABEL_OFFSET = 7;
constexpr int TAPE_END_OFFSET = 28; // first column right of the tape
constexpr int TAPE_DIGIT_WIDTH = 3;
constexpr int TAPE_DIGIT_HEIGHT = 5;
constexpr int TAPE_DIGIT_PITCH = 4;
constexpr int TAPE_LABEL_MAX_DIGITS = 5;
// Rows top to bottom, a set bit a lit pixel, the leftmost column first.
constexpr std::array<std::array<std::uint8_t, TAPE_DIGIT_HEIGHT>, 10> TAPE_DIGITS {{
    {0b111, 0b101, 0b101, 0b101, 0b111}, // 0
    {0b010, 0b110, 0b010, 0b010, 0b111}, // 1
    {0b111, 0b001, 0b111, 0b100, 0b111}, // 2
    {0b111, 0b001, 0b011, 0b001, 0b111}, // 3
    {0b101, 0b101, 0b111, 0b001, 0b001}, // 4
    {0b111, 0b100, 0b111, 0b001, 0b111}, // 5
    {0b111, 0b100, 0b111, 0b101, 0b111}, // 6
    {0b111, 0b001, 0b001, 0b001, 0b001}, // 7
    {0b111, 0b101, 0b111, 0b101, 0b111}, // 8
    {0b111, 0b101, 0b111, 0b001, 0b111}, // 9
}};
// Beyond this the tape's integer arithmetic could overflow; such values are
// as meaningless as a NaN and are not drawn.
constexpr double TAPE_LIMIT_FT = 1e9;
// Text values outside this range cannot be rounded into an int safely.
constexpr double TEXT_LIMIT = 1e9;
// Whole degrees with a precomputed turn: a rotation plus the minor ticks of
// the last label sector (359 + 25).
constexpr int TURN_TABLE_SIZE = 385;

constexpr std::array<const char*, 12> ROSE_LABELS {"N", "03", "06", "E", "12", "15", "S", "21", "24", "W", "30", "33"};

struct Point {
    int x = 0;
    int y = 0;
};

// The pixels of a tick, listed once; a longer one is drawn as a line.
constexpr int TICK_PIXELS = 24;

// A tick's pixels as FbLine draws them.
struct TickPixels {
    std::array<FbPoint, TICK_PIXELS> points {};
    int count = 0; // as FbLinePixels counted them; -1: not listed
};

struct RosePoints {
    Point rim;
    Point longEnd;
    Point shortEnd;
    Point label;
    TickPixels longTick;
    TickPixels shortTick;
};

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
    // False while a new rose waits with its course (HsiHoldCourse): the
    // disc then shows the labels and tick ends alone, and course holds the
    // lines still to be drawn.
    bool linesDrawn = true;
};

// A rectangle of pixels, its edges included.
struct Box {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool meets(const Box& o) const { return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom; }
};

Box boxOf(Point a, Point b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}; }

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

struct TapeShown {
    int firstRow = 0;
    int firstValue = 0;
    FbShown part {};
};

struct MarkerShown {
    int row = 0;
    Color color = 0;
    FbShown part {};
};

struct HsiState {
    std::array<int, 12> labelHalfWidth {};
    int labelHalfHeight = 4;
    int cx = -1; // -1 until HsiInit has run
    int cy = 0;
    int h = 0;   // screen.height at HsiInit
    std::uint32_t start = 0; // FbStartCount at HsiInit: the screen it was made for
    int m = MARGIN;
    int roseRadius = 0;
    int longTickEnd = 0;
    int labelAnchor = 0;
    int innerRadius = 0;
    int shortTickEnd = 0;
    int arrowBase = 0;
    int arrowHalfWidth = 8;
    int bearingTip = 0;
    int bearingBase = 0;
    int bearingHalfWidth = 5;
    int needleTop = 0;
    int needleBottom = 0;
    int maxDeflection = 75;      // pixels at full scale
    int coarseMarkSpacing = 15;  // pixels per NM
    int fineMarkSpacing = 25;
    int markHalfLength = 10;
    double coarseFullScaleM = 9260; // 5 NM
    double fineFullScaleM = 557;
    int lastRotation = NO_ROTATION;
    int altRangeFt = 500;  // tape centre to its top row
    int tapeBottom = 0;
    double lastTrack = 0;  // degrees
    double lastDtk = 0;    // degrees
    double lastXtk = 0;    // metres
    double lastBrg = 0;    // degrees
    int lastAltitudeFt = 0;
    bool tapeShown = false; // the tape of lastAltitudeFt is on the screen
    int lastTargetAltFt = TARGET_NONE;
    // What the tape and the marker strip show: the tape's first tick row and
    // its altitude (the rest of the tape follows from them), the marker's row
    // and colour; valid while their parts are still shown.
    TapeShown tape {};
    MarkerShown marker {};
    CourseShown course {};
    bool holdCourse = false; // a new rose leaves its course to the next course update
    // The track moved within its whole degree while the course was held: the
    // course part, turned by the exact track, is drawn at the next course
    // update or the release.
    bool trackMoved = false;
    // The DTK, BRG and XTK texts of the last values, left to the course
    // update or the release while the course is held: the update draws
    // them with its own values.
    bool textsHeld = false;
    double trkTextTrack = 0; // the track the TRK text was last drawn for
    // The whole numbers the TRK, DTK and BRG texts show (TEXT_DASHES,
    // TEXT_BLANK), so that a value that rounds the same is not formatted again.
    int trkValue = 0;
    int dtkValue = 0;
    int brgValue = 0;
    TextSlot trkText {};
    TextSlot dtkText {};
    TextSlot brgText {};
    TextSlot xtkText {};
    bool cdiActive = true;
    // Drawn without a route: the rose alone, which a new track turns alone.
    bool noRoute = false;
};

HsiState hsi;

// The rose's points turned by each whole degree (the rim end of a tick, the
// inner ends of a long and a short tick, a label's anchor, the ticks'
// pixels), filled by HsiInit. Apart from the instrument's state, so that its
// zeros take no room in the program file.
std::array<RosePoints, TURN_TABLE_SIZE> rosePoints;

const ColorSchema& colors() { return config.colors; }

// Turns (x, y) about the centre; a positive angle turns clockwise on the screen.
Point HsiRotate(int x, int y, Turn& t)
{
    const TurnedOffset o = turnOffset(x - hsi.cx, y - hsi.cy, t);
    return {hsi.cx + o.x, hsi.cy + o.y};
}

void CourseLines::add(int x0, int y0, int x1, int y1, Turn& t, Color color)
{
    if (count < lines.size()) {
        lines[count++] = {HsiRotate(x0, y0, t), HsiRotate(x1, y1, t), color};
    }
}

// The integer part, plus one when the fraction exceeds one half: 10.5 gives 10.
// Only called with tracks in 0..360.
int HsiRoundHalfDown(double x)
{
    double whole = std::floor(x);
    int n = static_cast<int>(whole);
    return x - whole > 0.5 ? n + 1 : n;
}

// The value rounded for a text, or false when it has no whole number to show.
bool wholeForText(double v, int& out)
{
    if (!(v > -TEXT_LIMIT && v < TEXT_LIMIT)) {
        return false;
    }
    out = roundToInt(v);
    return true;
}

// The altitude in whole feet for the tape, or false when it is not drawable.
bool wholeFeet(double feet, int& out)
{
    if (!(feet > -TAPE_LIMIT_FT && feet < TAPE_LIMIT_FT)) {
        return false;
    }
    out = truncToInt(feet);
    return true;
}

void HsiInit()
{
    hsi = HsiState {}; // nothing of another screen is shown on this one
    int h = screen.height;
    int c = h / 2;
    int m = MARGIN;
    for (std::size_t i = 0; i < ROSE_LABELS.size(); ++i) {
        hsi.labelHalfWidth[i] = ROSE_LABELS[i][1] == '\0' ? 2 : 6;
    }
    hsi.h = h;
    hsi.start = FbStartCount();
    hsi.cx = c;
    hsi.cy = c;
    hsi.roseRadius = c - m + 1;
    hsi.longTickEnd = m + 20;
    hsi.labelAnchor = m + 30;
    hsi.innerRadius = c - 2 * m - 9;
    hsi.shortTickEnd = m + 12;
    hsi.arrowBase = m + 38;
    hsi.bearingTip = m + 25;
    hsi.bearingBase = m + 43;
    hsi.needleTop = m + 51;
    hsi.needleBottom = h - m - 51;
    hsi.lastRotation = NO_ROTATION;
    hsi.altRangeFt = h == 240 ? 438 : 500;
    hsi.tapeBottom = h - 12;
    hsi.lastTrack = 0;
    hsi.lastDtk = 0;
    hsi.lastXtk = 0;
    hsi.lastBrg = 0;
    hsi.lastAltitudeFt = 0;
    hsi.tapeShown = false;
    // No marker until the navigator supplies the first target.
    hsi.lastTargetAltFt = TARGET_NONE;
    hsi.cdiActive = true;
    for (int d = 0; d < TURN_TABLE_SIZE; ++d) {
        Turn t = turnOf(d * RAD_PER_DEG);
        RosePoints& p = rosePoints[static_cast<std::size_t>(d)];
        p.rim = HsiRotate(c, m, t);
        p.longEnd = HsiRotate(c, hsi.longTickEnd, t);
        p.shortEnd = HsiRotate(c, hsi.shortTickEnd, t);
        p.label = HsiRotate(c, hsi.labelAnchor, t);
        p.longTick.count = FbLinePixels(p.rim.x, p.rim.y, p.longEnd.x, p.longEnd.y, p.longTick.points.data(), TICK_PIXELS);
        p.shortTick.count = FbLinePixels(p.rim.x, p.rim.y, p.shortEnd.x, p.shortEnd.y, p.shortTick.points.data(),
                                         TICK_PIXELS);
    }
}

// The rose's points turned by a whole degree, deg in 0..384.
const RosePoints& rosePointsAt(int deg) { return rosePoints[static_cast<std::size_t>(deg)]; }

// Initialised for the screen the renderer shows now: the program starts it
// once, a test program once a test.
bool initialised() { return hsi.cx != -1 && hsi.start == FbStartCount(); }

void HsiDrawAirplane()
{
    const int c = hsi.cx;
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

void drawLabel(std::size_t i, int deg)
{
    const Point a = rosePointsAt(deg).label;
    FbPrintf(a.x - hsi.labelHalfWidth[i], a.y - hsi.labelHalfHeight, colors().compassRose, colors().background,
             false, "%s", ROSE_LABELS[i]);
}

// The cells label i paints on a rose turned by deg.
Box labelBox(std::size_t i, int deg)
{
    const Point a = rosePointsAt(deg).label;
    const int left = a.x - hsi.labelHalfWidth[i];
    const int top = a.y - hsi.labelHalfHeight;
    const int cells = ROSE_LABELS[i][1] == '\0' ? 1 : 2;
    return {left, top, left + 8 * (cells - 1) + 4, top + 7};
}

// Where label i stands on a rose turned by rotation: degrees clockwise from the top.
int labelAngle(int rotation, int i)
{
    int a = rotation + 30 * i;
    return a >= 360 ? a - 360 : a;
}


// A tick from its listed pixels, or as a line when they were not listed.
void drawTick(Point rim, Point end, const TickPixels& pixels, Color color)
{
    if (pixels.count >= 0 && pixels.count <= TICK_PIXELS) {
        FbPlotPoints(pixels.points.data(), pixels.count, color);
    } else {
        FbLine(rim.x, rim.y, end.x, end.y, color);
    }
}

// The box of the rose's disc, where the rose and the course part draw.
struct Square {
    int left, top, right, bottom;
};
Square roseSquare()
{
    const int r = hsi.roseRadius;
    return {hsi.cx - r, hsi.cy - r, hsi.cx + r, hsi.cy + r};
}

// Drawing in the rose's disc at a layer of the instrument. The course part
// stays within a pixel of the inner disc, except for the ticks it draws
// again, which the renderer checks on their own.
struct RoseDrawing : FbDrawing {
    explicit RoseDrawing(int layer)
        : FbDrawing(layer, hsi.cx, hsi.cy, layer == FB_LAYER_COURSE ? hsi.innerRadius + 2 : hsi.roseRadius)
    {
    }
};

// Whether the rose of the last rotation still shows the course part as kept.
bool onThisRose(const CourseShown& shown)
{
    return shown.valid && FbStillShown(shown.part) && shown.rotation == hsi.lastRotation;
}

// Notes the course part as shown on the rose of the rotation; called while
// drawing the course part.
void rememberCourse(CourseShown& shown, const CourseLines& course, int rotation, bool linesDrawn)
{
    shown.course = course;
    shown.rotation = rotation;
    shown.valid = true;
    shown.linesDrawn = linesDrawn;
    const Square q = roseSquare();
    FbRemember(shown.part, q.left, q.top, q.right, q.bottom);
}

void HsiDrawRose(int rotation, bool withAirplane)
{
    hsi.lastRotation = rotation;
    hsi.course.valid = false; // until the course is drawn on it
    FbForget(hsi.course.part);
    // The texts the disc and the ticks meet are forgotten: drawn again after it.
    const RoseDrawing scope(FB_LAYER_INSTRUMENT);
    FbFillCircle(hsi.cx, hsi.cy, hsi.roseRadius, colors().background);
    const Color rose = colors().compassRose;
    for (std::size_t i = 0; i < ROSE_LABELS.size(); ++i) {
        const int a = labelAngle(rotation, static_cast<int>(i));
        const RosePoints& p = rosePointsAt(a);
        drawTick(p.rim, p.longEnd, p.longTick, rose);
        drawLabel(i, a);
        for (int j = 1; j <= 5; ++j) {
            const RosePoints& q = rosePointsAt(a + 5 * j);
            if (j % 2 == 1) {
                drawTick(q.rim, q.shortEnd, q.shortTick, rose);
            } else {
                drawTick(q.rim, q.longEnd, q.longTick, rose);
            }
        }
    }
    if (withAirplane) {
        HsiDrawAirplane();
    }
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
CourseLines courseLines(double track, double dtk, double xtk, double brg)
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
    hsi.lastDtk = dtk;
    const int cx = hsi.cx;
    const int cy = hsi.cy;
    const int m = hsi.m;
    const int h = hsi.h;
    const double phi = relativeAngle(dtk, track);
    Turn course = turnInIntegers(phi);

    const Color route = colors().routeIndicator;
    // Shaft, then the arrowhead.
    out.add(cx - 1, m + 22, cx - 1, m + 52, course, route);
    out.add(cx, m + 20, cx, m + 51, course, route);
    out.add(cx + 1, m + 22, cx + 1, m + 52, course, route);
    out.add(cx, m + 20, cx - hsi.arrowHalfWidth, hsi.arrowBase, course, route);
    out.add(cx - 1, m + 22, cx - hsi.arrowHalfWidth - 1, hsi.arrowBase, course, route);
    out.add(cx + 1, m + 22, cx + hsi.arrowHalfWidth + 1, hsi.arrowBase, course, route);
    out.add(cx, m + 20, cx + hsi.arrowHalfWidth, hsi.arrowBase, course, route);

    Turn tail = turnInIntegers(phi + PI);
    out.add(cx - 1, m + 20, cx - 1, m + 51, tail, route);
    out.add(cx, m + 20, cx, m + 50, tail, route);
    out.add(cx + 1, m + 20, cx + 1, m + 51, tail, route);

    Color needle = route;
    int d = 0;
    bool needleShown = true;
    if (hsi.cdiActive) {
        hsi.lastXtk = xtk;
        hsi.lastBrg = brg;
        needle = colors().cdi;
        if (!std::isfinite(xtk)) {
            needleShown = false; // no deviation to show, nor a scale to read it on
        } else {
            int spacing = hsi.fineMarkSpacing;
            int marks = 3;
            if (std::fabs(std::trunc(xtk)) < hsi.fineFullScaleM) {
                d = -roundToInt(hsi.maxDeflection * xtk / hsi.fineFullScaleM);
            } else {
                spacing = hsi.coarseMarkSpacing;
                marks = 5;
                if (xtk > hsi.coarseFullScaleM) {
                    d = -hsi.maxDeflection;
                    needle = colors().caution;
                } else if (xtk < -hsi.coarseFullScaleM) {
                    d = hsi.maxDeflection;
                    needle = colors().caution;
                } else {
                    d = -roundToInt(hsi.maxDeflection * xtk / hsi.coarseFullScaleM);
                }
            }
            for (int k = -marks; k <= marks; ++k) {
                int x = cx + spacing * k;
                out.add(x, cy - hsi.markHalfLength, x, cy + hsi.markHalfLength, course, colors().cdiScale);
            }
        }
        if (std::isfinite(brg)) {
            Turn bearing = turnInIntegers(relativeAngle(brg, track));
            out.add(cx, hsi.bearingTip, cx - hsi.bearingHalfWidth, hsi.bearingBase, bearing, colors().bearing);
            out.add(cx, hsi.bearingTip, cx + hsi.bearingHalfWidth, hsi.bearingBase, bearing, colors().bearing);
        }
    }
    if (needleShown) {
        out.add(cx + d - 1, m + 53, cx + d - 1, h - m - 52, course, needle);
        out.add(cx + d, m + 52, cx + d, hsi.needleBottom, course, needle);
        out.add(cx + d + 1, m + 53, cx + d + 1, h - m - 52, course, needle);
    }
    out.airplane = true;
    return out;
}

// The course part as it is drawn on the rose whole: its lines, then the airplane.
void HsiDrawCourse(const CourseLines& course)
{
    for (std::size_t i = 0; i < course.count; ++i) {
        const TurnedLine& l = course.lines[i];
        FbLine(l.a.x, l.a.y, l.b.x, l.b.y, l.color);
    }
    if (course.airplane) {
        HsiDrawAirplane();
    }
}


// Whether a line may have pixels outside the inner disc or on its edge. A
// line's pixels lie within a pixel of the segment, which lies within the
// farther of its end points' distances from the centre; the disc's clear
// covers every pixel within r - 2 of the centre.
bool reachesTheEdge(const TurnedLine& l)
{
    const int limit = hsi.innerRadius - 4;
    const auto beyond = [limit](Point p) {
        const int dx = p.x - hsi.cx;
        const int dy = p.y - hsi.cy;
        return dx * dx + dy * dy >= limit * limit;
    };
    return beyond(l.a) || beyond(l.b);
}

// Calls f(rim, end, pixels) for every tick of the rose turned by rotation.
template <class F> void forEachTick(int rotation, F f)
{
    for (std::size_t i = 0; i < ROSE_LABELS.size(); ++i) {
        const int a = labelAngle(rotation, static_cast<int>(i));
        for (int j = 0; j <= 5; ++j) {
            const RosePoints& q = rosePointsAt(a + 5 * j);
            if (j % 2 == 1) {
                f(q.rim, q.shortEnd, q.shortTick);
            } else {
                f(q.rim, q.longEnd, q.longTick);
            }
        }
    }
}

// From the disc as shown to the disc of course: the old lines that changed
// are taken off, then what those pixels may have hidden or shown is painted
// again in the order of a full draw: the labels and ticks they met, every
// line that is new or meets what was painted, the airplane. Pixels nothing
// met keep what they show, which is what a full draw would give them. Only
// a line reaching near the inner disc's edge can meet a tick.
void redrawCourse(const CourseShown& shown, const CourseLines& course)
{
    const Color bg = colors().background;
    Damage damage;
    Damage nearTheTicks;
    const CourseLines& old = shown.course;
    const auto unchanged = [&](std::size_t i) {
        return i < old.count && i < course.count && old.lines[i] == course.lines[i];
    };
    for (std::size_t i = 0; i < old.count; ++i) {
        if (!unchanged(i)) {
            const TurnedLine& l = old.lines[i];
            FbLine(l.a.x, l.a.y, l.b.x, l.b.y, bg);
            damage.add(boxOf(l.a, l.b));
            if (reachesTheEdge(l)) {
                nearTheTicks.add(boxOf(l.a, l.b));
            }
        }
    }
    for (std::size_t i = 0; i < ROSE_LABELS.size(); ++i) {
        const int a = labelAngle(shown.rotation, static_cast<int>(i));
        const Box box = labelBox(i, a);
        if (damage.meets(box)) {
            drawLabel(i, a);
            damage.add(box);
        }
    }
    if (nearTheTicks.count > 0 || nearTheTicks.all) {
        const Color rose = colors().compassRose;
        forEachTick(shown.rotation, [&](Point rim, Point end, const TickPixels& pixels) {
            const Box box = boxOf(rim, end);
            if (nearTheTicks.meets(box)) {
                drawTick(rim, end, pixels, rose);
                damage.add(box);
            }
        });
    }
    for (std::size_t i = 0; i < course.count; ++i) {
        const TurnedLine& l = course.lines[i];
        const Box box = boxOf(l.a, l.b);
        if (!unchanged(i) || damage.meets(box)) {
            FbLine(l.a.x, l.a.y, l.b.x, l.b.y, l.color);
            damage.add(box);
        }
    }
    if (course.airplane) {
        HsiDrawAirplane();
    }
}

void HsiDrawTrk(double track);
void HsiDrawDtkBrg(double dtk, double brg);
void HsiDrawXtk(double xtk);

// Draws the course part, as little of it as gives the picture of a full
// draw. Where the disc's picture is not known (the screen cleared since, or
// the airplane to be taken off) the whole rose is drawn again with it; the
// texts follow from the caller, with the values of the fix.
void updateCourse(const CourseLines& course)
{
    if (hsi.lastRotation == NO_ROTATION) {
        return; // no rose yet: a full draw would show no course either
    }
    CourseShown& shown = hsi.course;
    const bool sameDisc = onThisRose(shown);
    const RoseDrawing scope(FB_LAYER_COURSE);
    if (sameDisc && shown.course == course) {
        return; // new values that turn no line to other pixels
    }
    if (sameDisc && !shown.linesDrawn) {
        shown.course.count = 0; // the new rose waits with nothing drawn on it
        shown.course.airplane = course.airplane;
    }
    if (sameDisc && shown.course.airplane == course.airplane) {
        redrawCourse(shown, course);
    } else {
        HsiDrawRose(hsi.lastRotation, false);
        HsiDrawCourse(course);
        hsi.textsHeld = true; // the texts its disc met, drawn by the caller
    }
    rememberCourse(shown, course, hsi.lastRotation, true);
}

constexpr int TEXT_DASHES = INT32_MIN;
constexpr int TEXT_BLANK = INT32_MIN + 1;

// The whole number a text shows for v, or TEXT_DASHES.
int textValue(double v)
{
    int out = 0;
    return wholeForText(v, out) ? out : TEXT_DASHES;
}

// Draws "NAME %03d" (or dashes, or blanks) unless the slot still shows it.
void drawDegreesText(TextSlot& slot, int& shownValue, int y, Color fg, const char* name, int value)
{
    const Color bg = colors().background;
    if (shownValue == value && slot.fg == fg && slot.bg == bg && FbStillShown(slot.shown)) {
        return;
    }
    shownValue = value;
    if (value == TEXT_BLANK) {
        FbPrintfOnce(slot, 3, y, fg, bg, "       ");
    } else if (value == TEXT_DASHES) {
        FbPrintfOnce(slot, 3, y, fg, bg, "%s ---", name);
    } else {
        FbPrintfOnce(slot, 3, y, fg, bg, "%s %03d", name, value);
    }
}

void HsiDrawTrk(double track)
{
    hsi.trkTextTrack = track;
    drawDegreesText(hsi.trkText, hsi.trkValue, 3, colors().dirMarker, "TRK", textValue(track));
}

void HsiDrawDtkBrg(double dtk, double brg)
{
    drawDegreesText(hsi.dtkText, hsi.dtkValue, 14, colors().routeIndicator, "DTK", textValue(dtk));
    drawDegreesText(hsi.brgText, hsi.brgValue, 25, colors().bearing, "BRG", hsi.cdiActive ? textValue(brg) : TEXT_BLANK);
}

void HsiDrawXtk(double xtk)
{
    const int h = hsi.h;
    const Color fg = colors().cdi;
    const Color bg = colors().background;
    if (!hsi.cdiActive) {
        FbPrintfOnce(hsi.xtkText, 3, h - 9, fg, bg, "             ");
        return;
    }
    const DistanceUnit unit = config.trackErrUnit;
    if (!std::isfinite(xtk)) {
        // Dashes in the field's width, where the unit's short distances stand.
        int y = unit == NM || unit == FT ? h - 9 : h - 10;
        FbPrintfOnce(hsi.xtkText, 3, y, fg, bg, "XTK ---      ");
        return;
    }
    const double e = std::fabs(xtk);
    if (unit == NM) {
        FbPrintfOnce(hsi.xtkText, 3, h - 9, fg, bg, "XTK %6.2f NM", m2nm(e));
    } else if (unit == FT) {
        double feet = m2ft(e);
        if (feet < 5280) {
            FbPrintfOnce(hsi.xtkText, 3, h - 9, fg, bg, "XTK %5.0f Ft ", feet);
        } else {
            FbPrintfOnce(hsi.xtkText, 5, h - 14, fg, bg, "XTK %6.2f Mi", feet / 5280);
        }
    } else if (e < 1000) {
        FbPrintfOnce(hsi.xtkText, 3, h - 10, fg, bg, "XTK %5.0fm   ", e);
    } else {
        FbPrintfOnce(hsi.xtkText, 3, h - 10, fg, bg, "XTK %6.2f Km", e / 1000);
    }
}

void HsiUpdate(double track, double dtk, double xtk, bool force, bool noRoute, bool cdiActive, double brg)
{
    if (!std::isfinite(track)) {
        HsiDrawTrk(track);
        return;
    }
    if (track < 0 || track > 360) {
        return;
    }
    const int t = HsiRoundHalfDown(track);
    hsi.cdiActive = cdiActive;
    hsi.lastTrack = track;
    hsi.noRoute = noRoute;
    const int rotation = 360 - t;
    if (noRoute) {
        HsiDrawRose(rotation, true);
        HsiDrawTrk(track);
        FbFlush();
        return;
    }
    if (!force && rotation == hsi.lastRotation) {
        if (dtk != hsi.lastDtk || xtk != hsi.lastXtk) {
            updateCourse(courseLines(track, dtk, xtk, brg));
        }
    } else {
        HsiDrawRose(rotation, false);
        const CourseLines course = courseLines(track, dtk, xtk, brg);
        const RoseDrawing scope(FB_LAYER_COURSE);
        HsiDrawCourse(course);
        rememberCourse(hsi.course, course, rotation, true);
    }
    HsiDrawDtkBrg(dtk, brg);
    HsiDrawXtk(xtk);
    HsiDrawTrk(track);
    FbFlush();
}

// A tape label centred on the tick row y, inside the rows the tape clears.
// Labels wider than the tape (100000 ft and above) are left out. To erase,
// the label's box is cleared: the pointer it may share rows with is drawn
// after it in either case.
void drawTapeLabel(int y, int value, Color color, bool erase)
{
    std::array<int, TAPE_LABEL_MAX_DIGITS> digits {};
    int count = 0;
    for (int v = value; count == 0 || v > 0; v /= 10) {
        if (count == TAPE_LABEL_MAX_DIGITS) {
            return;
        }
        digits[static_cast<std::size_t>(count++)] = v % 10;
    }
    // Row 0 is not the tape's: the rows it clears start at 1.
    const int top = y - TAPE_DIGIT_HEIGHT / 2;
    const int skip = std::clamp(1 - top, 0, TAPE_DIGIT_HEIGHT);
    const int x = hsi.h + TAPE_LABEL_OFFSET;
    if (erase) {
        FbFillRect(x, top + skip, x + count * TAPE_DIGIT_PITCH - 1, top + TAPE_DIGIT_HEIGHT - 1, color);
        return;
    }
    // The digits side by side in one picture, a blank column after each.
    std::array<std::uint32_t, TAPE_DIGIT_HEIGHT> rows {};
    for (int i = count - 1; i >= 0; --i) {
        const auto& glyph = TAPE_DIGITS[static_cast<std::size_t>(digits[static_cast<std::size_t>(i)])];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            rows[r] = rows[r] << TAPE_DIGIT_PITCH | std::uint32_t {glyph[r]} << (TAPE_DIGIT_PITCH - TAPE_DIGIT_WIDTH);
        }
    }
    FbPaintMask(x, top + skip, rows.data() + skip, TAPE_DIGIT_HEIGHT - skip, count * TAPE_DIGIT_PITCH, color);
}

// The tape's ticks and labels from the first tick row and its altitude. To
// erase, it takes them off again in the background colour: a tick from
// column h + 1 on, since column h is the scale line's, and only in the rows
// the tape clears, so that a tick on row 0 stays as a clear would leave it.
void drawTapeScale(int firstRow, int firstValue, bool erase)
{
    const int h = hsi.h;
    const Color color = erase ? colors().background : colors().altScale;
    int y = firstRow;
    for (int v = firstValue; v >= 0 && y < hsi.tapeBottom + 6; v -= TAPE_TICK_FT, y += TAPE_TICK_ROWS) {
        if (y < 0) {
            continue; // above the screen
        }
        if (!erase) {
            FbHLine(h, y, 6, color); // the pixels of FbLine (h, y, h + 6, y)
        } else if (y >= 1) {
            FbHLine(h + 1, y, 5, color);
        }
        if (v % 100 == 0) {
            drawTapeLabel(y, v, color, erase);
        }
    }
}

void drawTriangle(int y, Color color)
{
    const int x = hsi.h - 7;
    FbPutPixel(x, y - 3, color);
    FbHLine(x, y - 2, 3, color);
    FbHLine(x, y - 1, 5, color);
    FbHLine(x, y, 7, color);
    FbHLine(x, y + 1, 5, color);
    FbHLine(x, y + 2, 3, color);
    FbPutPixel(x, y + 3, color);
}

} // namespace

void HsiDraw(double track, double dtk, double xtk, bool noRoute, bool cdiActive, double brg)
{
    if (!initialised()) {
        HsiInit();
    }
    const int cx = hsi.cx;
    const int m = hsi.m;
    const int h = hsi.h;
    const Color marker = colors().dirMarker;
    FbLine(cx - 1, 0, cx - 1, m - 4, marker);
    FbLine(cx, 0, cx, m, marker);
    FbLine(cx + 1, 0, cx + 1, m - 4, marker);
    HsiUpdate(track, dtk, xtk, true, noRoute, cdiActive, brg);
    FbLine(h, 6, h, h - 6, colors().altScale);
    // The whole instrument is drawn on a cleared screen: the next altitude
    // draws the tape again, also within the same whole foot.
    hsi.tapeShown = false;
    FbForget(hsi.tape.part);
    FbForget(hsi.marker.part);
}

void HsiUpdateTrack(double track)
{
    if (!initialised()) {
        return; // nothing to update before the first full draw
    }
    if (!std::isfinite(track)) {
        HsiDrawTrk(track);
        return;
    }
    if (track < 0 || track > 360) {
        return;
    }
    const int rotation = 360 - roundToInt(track);
    if (hsi.noRoute) {
        if (rotation != hsi.lastRotation) {
            HsiDrawRose(rotation, true);
        }
        hsi.lastTrack = track;
        HsiDrawTrk(track);
        return;
    }
    if (rotation != hsi.lastRotation) {
        HsiDrawRose(rotation, false);
        const CourseLines course = courseLines(track, hsi.lastDtk, hsi.lastXtk, hsi.lastBrg);
        const RoseDrawing scope(FB_LAYER_COURSE);
        if (!hsi.holdCourse) {
            HsiDrawCourse(course);
        }
        rememberCourse(hsi.course, course, rotation, !hsi.holdCourse);
    } else if (track != hsi.lastTrack && hsi.course.valid) {
        // The same rose, but the course part turns by the exact track.
        if (hsi.holdCourse) {
            hsi.trackMoved = true;
        } else {
            updateCourse(courseLines(track, hsi.lastDtk, hsi.lastXtk, hsi.lastBrg));
        }
    }
    hsi.lastTrack = track;
    HsiDrawTrk(track);
    if (hsi.holdCourse) {
        hsi.textsHeld = true;
        return;
    }
    hsi.textsHeld = false;
    HsiDrawDtkBrg(hsi.lastDtk, hsi.lastBrg);
    HsiDrawXtk(hsi.lastXtk);
}

void HsiHoldCourse() { hsi.holdCourse = true; }

namespace {

// The course part waiting since the hold, drawn now.
void releaseCourse()
{
    CourseShown& shown = hsi.course;
    if (hsi.trackMoved) {
        hsi.trackMoved = false;
        if (shown.valid && shown.linesDrawn) {
            updateCourse(courseLines(hsi.lastTrack, hsi.lastDtk, hsi.lastXtk, hsi.lastBrg));
            return;
        }
    }
    if (!shown.valid || shown.linesDrawn) {
        return;
    }
    shown.linesDrawn = true;
    if (!onThisRose(shown)) {
        shown.valid = false; // the rose it waited on is gone
        return;
    }
    const RoseDrawing scope(FB_LAYER_COURSE);
    HsiDrawCourse(shown.course);
}

} // namespace

void HsiReleaseCourse()
{
    hsi.holdCourse = false;
    releaseCourse();
    if (hsi.textsHeld) {
        hsi.textsHeld = false;
        HsiDrawTrk(hsi.lastTrack);
        HsiDrawDtkBrg(hsi.lastDtk, hsi.lastBrg);
        HsiDrawXtk(hsi.lastXtk);
    }
}

namespace {

void showNav(double dtk, double xtk, bool cdiActive, double brg)
{
    hsi.cdiActive = cdiActive;
    hsi.trackMoved = false;
    updateCourse(courseLines(hsi.lastTrack, dtk, xtk, brg));
    hsi.textsHeld = false;
    // The rose's update of this fix has mostly drawn it already.
    if (!(hsi.trkTextTrack == hsi.lastTrack && FbStillShown(hsi.trkText.shown))) {
        HsiDrawTrk(hsi.lastTrack);
    }
    HsiDrawDtkBrg(dtk, brg);
    HsiDrawXtk(xtk);
}

} // namespace

void HsiUpdateNav(double dtk, double xtk, bool cdiActive, double brg)
{
    if (!initialised()) {
        return;
    }
    if (dtk == hsi.lastDtk && xtk == hsi.lastXtk && !hsi.trackMoved) {
        return;
    }
    showNav(dtk, xtk, cdiActive, brg);
}

void HsiShowNav(double dtk, double xtk, bool cdiActive, double brg)
{
    if (initialised()) {
        showNav(dtk, xtk, cdiActive, brg);
    }
}

void HsiDrawAltitude(double altitudeFeet)
{
    int a = 0;
    if (!initialised() || !wholeFeet(altitudeFeet, a)) {
        return;
    }
    if (hsi.tapeShown && a == hsi.lastAltitudeFt && FbStillShown(hsi.tape.part)) {
        return;
    }
    const int h = hsi.h;
    hsi.lastAltitudeFt = a;
    hsi.tapeShown = true;

    const int top = a + hsi.altRangeFt;
    const int r = top % TAPE_TICK_FT; // sign of top
    const int firstRow = roundToInt(r * TAPE_PX_PER_FT) + TAPE_FIRST_ROW;
    const int firstValue = top - r;
    TapeShown& shown = hsi.tape;
    const bool stillShown = FbStillShown(shown.part);
    const FbDrawing scope(FB_LAYER_INSTRUMENT, h, 0, h + TAPE_END_OFFSET - 1, h);
    // Ticks, labels and pointer that would not move are not drawn again.
    if (!stillShown || shown.firstRow != firstRow || shown.firstValue != firstValue) {
        if (stillShown) {
            // The tape shows only its ticks, labels and pointer on the
            // background: taking the old ticks and labels off leaves the
            // cleared tape, at the cost of their pixels alone.
            drawTapeScale(shown.firstRow, shown.firstValue, true);
        } else {
            FbFillRect(h + 1, 1, h + TAPE_END_OFFSET, h, colors().background);
        }
        shown.firstRow = firstRow;
        shown.firstValue = firstValue;
        FbRemember(shown.part, h + 1, 1, h + TAPE_END_OFFSET - 1, h);
        drawTapeScale(firstRow, firstValue, false);

        const Color pointer = colors().altMarker;
        const int cy = hsi.cy;
        FbHLine(h + 12, cy - 3, 2, pointer);
        FbHLine(h + 10, cy - 2, 4, pointer);
        FbHLine(h + 8, cy - 1, 16, pointer);
        FbHLine(h + 6, cy, 18, pointer);
        FbHLine(h + 8, cy + 1, 16, pointer);
        FbHLine(h + 10, cy + 2, 4, pointer);
        FbHLine(h + 12, cy + 3, 2, pointer);
    }

    if (hsi.lastTargetAltFt == TARGET_NONE) {
        return;
    }
    const int target = hsi.lastTargetAltFt;
    hsi.lastTargetAltFt = TARGET_REDRAW;
    HsiDrawTargetAlt(target);
}

void HsiDrawTargetAlt(double targetFeet)
{
    int v = 0;
    if (!initialised() || !wholeFeet(targetFeet, v)) {
        return;
    }
    if (v == hsi.lastTargetAltFt && FbStillShown(hsi.marker.part)) {
        return;
    }
    const int h = hsi.h;
    hsi.lastTargetAltFt = v;
    const int a = hsi.lastAltitudeFt;
    const int range = hsi.altRangeFt;
    int row = 0;
    Color color = colors().caution;
    if (v > a + range) {
        row = 5;
    } else if (v < a - range) {
        row = h - 5;
    } else {
        row = roundToInt((a + range - v) * TAPE_PX_PER_FT) + TAPE_FIRST_ROW;
        color = colors().vsi;
    }
    // A marker that would not move is not drawn again.
    MarkerShown& shown = hsi.marker;
    const bool stillShown = FbStillShown(shown.part);
    if (stillShown && shown.row == row && shown.color == color) {
        return;
    }
    const FbDrawing scope(FB_LAYER_INSTRUMENT, h - 7, 0, h - 1, h);
    if (stillShown) {
        // The strip shows the old marker alone on the background.
        drawTriangle(shown.row, colors().background);
    } else {
        FbFillRect(h - 7, 1, h, h, colors().background);
    }
    shown.row = row;
    shown.color = color;
    FbRemember(shown.part, h - 7, 1, h - 1, h);
    drawTriangle(row, color);
}
