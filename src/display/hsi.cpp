// SPDX-License-Identifier: GPL-2.0-or-later
// The track-up HSI: the compass rose (display/rose.h) turned against the
// track, the course part on it (display/course.h), the direction marker, the
// TRK/DTK/BRG/XTK texts and the altitude tape at the right edge of the
// square (display/tape.h). The instrument keeps what it last drew so that a
// fix only redraws what changed.
#include "display/hsi.h"

#include "base/drawing_lock.h"
#include "config/config.h"
#include "display/course.h"
#include "display/fb.h"
#include "display/rose.h"
#include "display/shown.h"
#include "display/tape.h"
#include "display/text.h"
#include "geo/units.h"

#include <cassert>
#include <cmath>
#include <cstdint>

namespace {

// Text values outside this range cannot be rounded into an int safely.
constexpr double TEXT_LIMIT = 1e9;

struct HsiState {
    bool made = false;       // false until HsiInit has run
    int h = 0;               // screen.height at HsiInit
    std::uint32_t start = 0; // FbStartCount at HsiInit: the screen it was made for
    double lastTrack = 0;    // degrees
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

const ColorSchema& colors() { return config.colors; }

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

void HsiInit()
{
    hsi = HsiState {}; // nothing of another screen is shown on this one
    const int h = screen.height;
    hsi.made = true;
    hsi.h = h;
    hsi.start = FbStartCount();
    RoseInit(h);
    CourseInit(h);
    TapeInit(h);
}

// Initialised for the screen the renderer shows now: the program starts it
// once, a test program once a test.
bool initialised() { return hsi.made && hsi.start == FbStartCount(); }

// The course part for these values; when it had to draw the whole rose
// again, the texts it met are left to the caller.
void updateCourse(double track, double dtk, double xtk, double brg)
{
    if (CourseUpdate(track, dtk, xtk, brg, hsi.cdiActive)) {
        hsi.textsHeld = true;
    }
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
        // Blanks where the last text stands, so that none of it stays.
        const bool shown = FbStillShown(hsi.xtkText.shown);
        FbPrintfOnce(hsi.xtkText, shown ? hsi.xtkText.x : 3, shown ? hsi.xtkText.y : h - 9, fg, bg, "             ");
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

// The texts of the course part's last values.
void drawCourseTexts()
{
    const CourseValues& last = CourseLast();
    HsiDrawDtkBrg(last.dtk, last.brg);
    HsiDrawXtk(last.xtk);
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
        CourseNewRose(rotation, true);
        HsiDrawTrk(track);
        FbFlush();
        return;
    }
    if (!force && rotation == RoseRotation()) {
        const CourseValues& last = CourseLast();
        if (dtk != last.dtk || xtk != last.xtk) {
            updateCourse(track, dtk, xtk, brg);
        }
    } else {
        CourseNewRose(rotation, false);
        CourseOnNewRose(track, dtk, xtk, brg, cdiActive, true);
    }
    HsiDrawDtkBrg(dtk, brg);
    HsiDrawXtk(xtk);
    HsiDrawTrk(track);
    FbFlush();
}

} // namespace

void HsiDraw(double track, double dtk, double xtk, bool noRoute, bool cdiActive, double brg)
{
    checkDrawingLock("HsiDraw");
    if (!initialised()) {
        HsiInit();
    }
    assert(!hsi.holdCourse && "a full draw while the course is held");
    const int cx = roseGeometry().c;
    const int m = ROSE_MARGIN;
    const Color marker = colors().dirMarker;
    FbLine(cx - 1, 0, cx - 1, m - 4, marker);
    FbLine(cx, 0, cx, m, marker);
    FbLine(cx + 1, 0, cx + 1, m - 4, marker);
    HsiUpdate(track, dtk, xtk, true, noRoute, cdiActive, brg);
    TapeDrawSpine();
}

void HsiUpdateTrack(double track)
{
    checkDrawingLock("HsiUpdateTrack");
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
        if (rotation != RoseRotation()) {
            CourseNewRose(rotation, true);
        }
        hsi.lastTrack = track;
        HsiDrawTrk(track);
        return;
    }
    const CourseValues& last = CourseLast();
    if (rotation != RoseRotation()) {
        CourseNewRose(rotation, false);
        CourseOnNewRose(track, last.dtk, last.xtk, last.brg, hsi.cdiActive, !hsi.holdCourse);
    } else if (track != hsi.lastTrack && CourseKept()) {
        // The same rose, but the course part turns by the exact track.
        if (hsi.holdCourse) {
            hsi.trackMoved = true;
        } else {
            updateCourse(track, last.dtk, last.xtk, last.brg);
        }
    }
    hsi.lastTrack = track;
    HsiDrawTrk(track);
    if (hsi.holdCourse) {
        hsi.textsHeld = true;
        return;
    }
    hsi.textsHeld = false;
    drawCourseTexts();
}

void HsiHoldCourse()
{
    checkDrawingLock("HsiHoldCourse");
    assert(!hsi.holdCourse && "the course held twice");
    hsi.holdCourse = true;
}

namespace {

// The course part waiting since the hold, drawn now.
void releaseCourse()
{
    if (hsi.trackMoved) {
        hsi.trackMoved = false;
        if (CourseDrawn()) {
            const CourseValues& last = CourseLast();
            updateCourse(hsi.lastTrack, last.dtk, last.xtk, last.brg);
            return;
        }
    }
    CourseDrawWaiting();
}

} // namespace

void HsiReleaseCourse()
{
    checkDrawingLock("HsiReleaseCourse");
    assert(hsi.holdCourse && "the course released without a hold");
    hsi.holdCourse = false;
    releaseCourse();
    if (hsi.textsHeld) {
        hsi.textsHeld = false;
        HsiDrawTrk(hsi.lastTrack);
        drawCourseTexts();
    }
}

namespace {

void showNav(double dtk, double xtk, bool cdiActive, double brg)
{
    hsi.cdiActive = cdiActive;
    hsi.trackMoved = false;
    updateCourse(hsi.lastTrack, dtk, xtk, brg);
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
    checkDrawingLock("HsiUpdateNav");
    if (!initialised()) {
        return;
    }
    const CourseValues& last = CourseLast();
    // A new bearing or leg flag alone moves the pointer and the BRG text.
    if (dtk == last.dtk && xtk == last.xtk && brg == last.brg && cdiActive == hsi.cdiActive && !hsi.trackMoved) {
        return;
    }
    showNav(dtk, xtk, cdiActive, brg);
}

void HsiShowNav(double dtk, double xtk, bool cdiActive, double brg)
{
    checkDrawingLock("HsiShowNav");
    if (initialised()) {
        showNav(dtk, xtk, cdiActive, brg);
    }
}

void HsiDrawAltitude(double altitudeFeet)
{
    checkDrawingLock("HsiDrawAltitude");
    if (initialised()) {
        TapeDrawAltitude(altitudeFeet);
    }
}

void HsiDrawTargetAlt(double targetFeet)
{
    checkDrawingLock("HsiDrawTargetAlt");
    if (initialised()) {
        TapeDrawTarget(targetFeet);
    }
}
