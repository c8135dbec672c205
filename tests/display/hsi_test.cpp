// SPDX-License-Identifier: GPL-2.0-or-later
// The HSI on a 480 x 272 file screen. Expected positions come from the
// instrument's geometry: centre (136, 136), margin 10, labels anchored 96
// pixels above the centre, the needle 75 pixels at full scale.
#include "display/hsi.h"
#include "gps/gps.h"

#include "config/config.h"
#include "display/fb.h"
#include "support/fbprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

using testutil::cellAt;
using testutil::columnsOf;
using testutil::pixelAt;
using testutil::rowsOf;
using testutil::textAt;

namespace {

constexpr int CX = 136;
constexpr int H = 272;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// A colour of its own for each part of the instrument.
void useInstrumentColours()
{
    ColorSchema& c = config.colors;
    c.background = 0x0000;
    c.compassRose = 0x1001;
    c.dirMarker = 0x2002;
    c.routeIndicator = 0x3003;
    c.cdi = 0x4004;
    c.caution = 0x5005;
    c.cdiScale = 0x6006;
    c.bearing = 0x7007;
    c.altScale = 0x8008;
    c.airplaneSymbol = 0xB00B;
    c.magneticDir = 0xC00C;
}

class HsiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fb_.started());
        useInstrumentColours();
        config.trackErrUnit = M;
    }

    static std::vector<Color> snapshot()
    {
        const Color* p = FbBackBuffer();
        return {p, p + static_cast<std::size_t>(FbStridePixels()) * H};
    }

    // Pixels of a colour inside the instrument square, rows y0 to y1 - 1.
    static int countInSquare(Color color, int y0, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            n += static_cast<int>(columnsOf(color, y, 0, H).size());
        }
        return n;
    }

    static std::vector<int> range(int from, int to, int step = 1)
    {
        std::vector<int> v;
        for (int i = from; i <= to; i += step) {
            v.push_back(i);
        }
        return v;
    }

    testutil::FbScreen fb_ {480, H};
};

char label(int x, int y) { return cellAt(x, y, config.colors.compassRose, config.colors.background); }

std::string labelText(int x, int y) { return textAt(x, y, 2, config.colors.compassRose, config.colors.background); }

TEST_F(HsiTest, TrackZeroPutsNorthUnderTheMarker)
{
    // Course and bearing point away from the labels checked here.
    HsiDraw(0, 45, 0, false, true, 135);
    EXPECT_EQ(label(134, 36), 'N');
    EXPECT_EQ(labelText(178, 49), "03");
    EXPECT_EQ(label(230, 132), 'E');
    EXPECT_EQ(label(134, 228), 'S');
    EXPECT_EQ(label(38, 132), 'W');
    EXPECT_EQ(textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK 000");
    EXPECT_EQ(textAt(3, 14, 7, config.colors.routeIndicator, 0), "DTK 045");
    EXPECT_EQ(textAt(3, 25, 7, config.colors.bearing, 0), "BRG 135");

    // Direction marker: the middle column 10 rows long, the side columns 6.
    EXPECT_EQ(rowsOf(config.colors.dirMarker, CX, 0, 20), range(0, 9));
    EXPECT_EQ(rowsOf(config.colors.dirMarker, CX - 1, 0, 20), range(0, 5));
    EXPECT_EQ(rowsOf(config.colors.dirMarker, CX + 1, 0, 20), range(0, 5));
    // The tape's spine.
    EXPECT_EQ(rowsOf(config.colors.altScale, H, 0, H), range(6, H - 7));
    // The long tick at north runs from the rose edge to row 29.
    EXPECT_EQ(rowsOf(config.colors.compassRose, CX, 0, 30), range(10, 29));
}

TEST_F(HsiTest, RoseTurnsAgainstTheTrack)
{
    HsiDraw(90, 135, 0, false, false, 0);
    EXPECT_EQ(label(134, 36), 'E');
    EXPECT_EQ(label(38, 132), 'N');
    EXPECT_EQ(label(230, 132), 'S');
    EXPECT_EQ(label(134, 228), 'W');
    EXPECT_EQ(textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK 090");
}

TEST_F(HsiTest, FullDrawRoundsHalfDegreesDownAndTrackUpdatesRoundThemUp)
{
    HsiDraw(10.5, 55.5, 0, false, false, 0);
    // Rotation 350: north 10 degrees left of the top.
    EXPECT_EQ(label(117, 37), 'N');
    EXPECT_EQ(textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK 011");

    HsiUpdateTrack(10.5);
    // Rotation 349.
    EXPECT_EQ(label(116, 38), 'N');
    EXPECT_NE(label(117, 37), 'N');
    EXPECT_EQ(textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK 011");

    HsiUpdateTrack(359.6);
    EXPECT_EQ(label(134, 36), 'N');
    EXPECT_EQ(textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK 360");
}

TEST_F(HsiTest, TracksOutsideTheCircleDrawNothing)
{
    HsiDraw(-1, 0, 0, false, true, 0);
    EXPECT_EQ(countInSquare(config.colors.compassRose, 0, H), 0);
    EXPECT_EQ(countInSquare(config.colors.dirMarker, 11, H), 0);

    HsiDraw(30, 0, 0, false, true, 0);
    std::vector<Color> before = snapshot();
    HsiUpdateTrack(361);
    HsiUpdateTrack(-1);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(HsiTest, NotANumberTrackShowsDashesAndLeavesTheRose)
{
    HsiDraw(NaN, 0, 0, false, true, 0);
    EXPECT_EQ(textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK ---");
    EXPECT_EQ(countInSquare(config.colors.compassRose, 0, H), 0);

    HsiDraw(0, 0, 0, true, true, 0);
    for (double track : {NaN, INF, -INF}) {
        HsiUpdateTrack(track);
        EXPECT_EQ(textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK ---") << track;
        EXPECT_EQ(label(134, 36), 'N') << track;
    }
    // The stored track is still the last real one.
    HsiUpdateNav(90, 0, false, 0);
    EXPECT_EQ(textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK 000");
}

TEST_F(HsiTest, CourseArrowPointsAlongTheDesiredTrack)
{
    const Color route = config.colors.routeIndicator;
    HsiDraw(40, 40, 0, false, false, 0);
    // Shaft rows 30..60, needle 62..210 (the airplane over 118..153), tail 212..241.
    std::vector<int> expected = range(30, 60);
    for (int y : range(62, 117)) {
        expected.push_back(y);
    }
    for (int y : range(154, 210)) {
        expected.push_back(y);
    }
    for (int y : range(212, 241)) {
        expected.push_back(y);
    }
    EXPECT_EQ(rowsOf(route, CX, 0, H), expected);
    EXPECT_EQ(rowsOf(config.colors.airplaneSymbol, CX, 0, H), range(118, 153));
    EXPECT_EQ(textAt(3, 14, 7, route, 0), "DTK 040");
    EXPECT_EQ(textAt(3, 25, 7, config.colors.bearing, 0), "       ");

    // DTK 90 degrees right of the track: the shaft lies on the centre row, tip at the right.
    HsiDraw(40, 130, 0, false, false, 0);
    std::vector<int> shaft = columnsOf(route, CX, 211, H);
    EXPECT_EQ(shaft, range(211, 241));
    EXPECT_TRUE(rowsOf(route, CX, 20, 62).empty());
}

TEST_F(HsiTest, NeedleDeflectionFollowsTheScale)
{
    struct Case {
        double xtkM;
        int d;
        bool caution;
    };
    const Case cases[] = {
        {100, -13, false}, {556.9, -75, false}, {557, -5, false}, {-1852, 15, false},
        {10000, -75, true}, {-10000, 75, true}, {0, 0, false},
    };
    for (const Case& c : cases) {
        FbFillRows(0, H, 0);
        HsiDraw(0, 0, c.xtkM, false, true, 0);
        Color needle = c.caution ? config.colors.caution : config.colors.cdi;
        EXPECT_EQ(columnsOf(needle, 110, 0, H), range(CX + c.d - 1, CX + c.d + 1)) << c.xtkM;
        Color other = c.caution ? config.colors.cdi : config.colors.caution;
        EXPECT_TRUE(columnsOf(other, 110, 0, H).empty()) << c.xtkM;
    }
}

TEST_F(HsiTest, ScaleMarksSwitchAtTheFineFullScale)
{
    // Row 140 crosses every mark; the centre one lies under the fuselage.
    HsiDraw(0, 0, 100, false, true, 0);
    EXPECT_EQ(columnsOf(config.colors.cdiScale, 140, 40, 232), (std::vector<int> {61, 86, 111, 161, 186, 211}));

    HsiDraw(0, 0, 557, false, true, 0);
    EXPECT_EQ(columnsOf(config.colors.cdiScale, 140, 40, 232),
              (std::vector<int> {61, 76, 91, 106, 121, 151, 166, 181, 196, 211}));

    // No scale without a leg to follow.
    FbFillRows(0, H, 0);
    HsiDraw(0, 0, 100, false, false, 0);
    EXPECT_EQ(countInSquare(config.colors.cdiScale, 0, H), 0);
}

TEST_F(HsiTest, BearingPointerTurnsToTheWaypoint)
{
    HsiDraw(10, 10, 0, false, true, 100);
    // The chevron's tip points right; its rows lie around the centre row.
    EXPECT_EQ(pixelAt(236, 136), config.colors.bearing);
    EXPECT_EQ(countInSquare(config.colors.bearing, 36, 100), 0);
    EXPECT_EQ(textAt(3, 25, 7, config.colors.bearing, 0), "BRG 100");

    FbFillRows(0, H, 0);
    HsiDraw(10, 10, 0, false, false, 100);
    EXPECT_EQ(countInSquare(config.colors.bearing, 0, H), 0);
}

TEST_F(HsiTest, CrossTrackTextFollowsTheUnit)
{
    struct Case {
        DistanceUnit unit;
        double xtkM;
        const char* text;
        int x;
        int y;
    };
    const Case cases[] = {
        {M, 999.4, "XTK   999m   ", 3, H - 10},
        {M, -1000, "XTK   1.00 Km", 3, H - 10},
        {KM, 250, "XTK   250m   ", 3, H - 10},
        {NM, -3704, "XTK   2.00 NM", 3, H - 9},
        {FT, 100, "XTK   328 Ft ", 3, H - 9},
        {FT, 1609, "XTK  5279 Ft ", 3, H - 9},
        {FT, 2000, "XTK   1.24 Mi", 5, H - 14},
        {M, NaN, "XTK ---      ", 3, H - 10},
        {NM, INF, "XTK ---      ", 3, H - 9},
    };
    for (const Case& c : cases) {
        config.trackErrUnit = c.unit;
        FbFillRows(0, H, 0);
        HsiDraw(0, 0, c.xtkM, false, true, 0);
        EXPECT_EQ(textAt(c.x, c.y, 13, config.colors.cdi, 0), c.text) << c.xtkM << " m in unit " << c.unit;
    }
}

TEST_F(HsiTest, LeavingTheLegBlanksTheTextsAndCentresTheNeedle)
{
    HsiDraw(0, 0, 999.4, false, true, 45);
    // Top row of the 9 glyph (06 49 49 29 1E): columns 1 to 3 of the cell.
    ASSERT_EQ(pixelAt(3 + 6 * 8 + 1, H - 10), config.colors.cdi);

    HsiUpdateNav(20, 0, false, 0);
    EXPECT_EQ(textAt(3, 25, 7, config.colors.bearing, 0), "       ");
    // The blanks stand where the text stood, so that none of it stays, as
    // a full draw off the leg shows nothing there.
    EXPECT_EQ(textAt(3, H - 10, 13, config.colors.cdi, 0), "             ");
    EXPECT_EQ(pixelAt(3 + 6 * 8 + 1, H - 10), config.colors.background);
    EXPECT_EQ(textAt(3, 14, 7, config.colors.routeIndicator, 0), "DTK 020");
    EXPECT_EQ(countInSquare(config.colors.cdi, 30, 240), 0);
}

TEST_F(HsiTest, NonFiniteNavigationValuesAreNotDrawn)
{
    // No desired track: no arrow, no needle, but the airplane stays.
    HsiDraw(0, NaN, 100, false, true, 0);
    EXPECT_EQ(textAt(3, 14, 7, config.colors.routeIndicator, 0), "DTK ---");
    EXPECT_EQ(countInSquare(config.colors.routeIndicator, 36, 260), 0);
    EXPECT_EQ(countInSquare(config.colors.cdi, 36, 260), 0);
    EXPECT_EQ(pixelAt(CX, CX), config.colors.airplaneSymbol);

    for (double xtk : {NaN, INF, -INF}) {
        FbFillRows(0, H, 0);
        HsiDraw(0, 0, xtk, false, true, 90);
        EXPECT_EQ(countInSquare(config.colors.cdi, 36, 260), 0) << xtk;
        EXPECT_EQ(countInSquare(config.colors.caution, 36, 260), 0) << xtk;
        EXPECT_EQ(countInSquare(config.colors.cdiScale, 0, H), 0) << xtk;
        EXPECT_GT(countInSquare(config.colors.bearing, 36, 260), 0) << xtk;
        EXPECT_EQ(textAt(3, H - 10, 13, config.colors.cdi, 0), "XTK ---      ") << xtk;
    }

    FbFillRows(0, H, 0);
    HsiDraw(0, 0, 0, false, true, NaN);
    EXPECT_EQ(textAt(3, 25, 7, config.colors.bearing, 0), "BRG ---");
    EXPECT_EQ(countInSquare(config.colors.bearing, 36, 260), 0);
    EXPECT_EQ(columnsOf(config.colors.cdi, 110, 0, H), range(CX - 1, CX + 1));
}

TEST_F(HsiTest, RoseIsRedrawnOnlyForANewWholeDegree)
{
    const Color scribble = 0xEEEE;
    HsiDraw(10.2, 10, 0, false, true, 0);
    // (20, 141) lies in the ring between two ticks, outside the inner disc.
    testutil::pokePixel(20, 141, scribble);
    HsiUpdateTrack(10.4);
    EXPECT_EQ(pixelAt(20, 141), scribble);
    HsiUpdateTrack(11.2);
    EXPECT_EQ(pixelAt(20, 141), 0);
}

TEST_F(HsiTest, CourseIsRedrawnOnlyWhenDesiredTrackOrErrorChanges)
{
    const Color scribble = 0xEEEE;
    HsiDraw(0, 45, 50, false, true, 135);
    testutil::pokePixel(160, 200, scribble); // inside the inner disc
    testutil::pokePixel(20, 141, scribble);  // in the ring
    std::vector<Color> before = snapshot();

    HsiUpdateNav(45, 50, true, 135); // the same values
    EXPECT_EQ(snapshot(), before);

    // Only the bearing changed: its pointer and text move, as a full draw has them.
    HsiUpdateNav(45, 50, true, 120);
    EXPECT_NE(snapshot(), before);
    EXPECT_EQ(textAt(3, 25, 7, config.colors.bearing, 0), "BRG 120");
    EXPECT_EQ(pixelAt(160, 200), scribble);
    before = snapshot();
    // A new bearing or leg flag alone leaves the picture a full draw gives.
    for (bool leg : {true, false}) {
        FbFillRows(0, H, config.colors.background);
        HsiDraw(0, 45, 50, false, true, 135);
        HsiUpdateNav(45, 50, leg, 120);
        const std::vector<Color> updated = snapshot();
        FbFillRows(0, H, config.colors.background);
        HsiDraw(0, 45, 50, false, leg, 120);
        const std::vector<Color> whole = snapshot();
        int n = 0, x0 = 9999, y0 = 9999, x1 = -1, y1 = -1;
        for (std::size_t p = 0; p < whole.size(); ++p) {
            if (whole[p] != updated[p]) {
                ++n;
                const int x = static_cast<int>(p % static_cast<std::size_t>(FbStridePixels()));
                const int y = static_cast<int>(p / static_cast<std::size_t>(FbStridePixels()));
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
        EXPECT_EQ(n, 0) << "leg " << leg << " x " << x0 << ".." << x1 << " y " << y0 << ".." << y1;
    }
    FbFillRows(0, H, config.colors.background);
    HsiDraw(0, 45, 50, false, true, 120);
    testutil::pokePixel(160, 200, scribble);
    testutil::pokePixel(20, 141, scribble);
    before = snapshot();

    HsiUpdateNav(45, 60, true, 120);
    EXPECT_NE(snapshot(), before);
    // On no line of the course: the lines alone are drawn again.
    EXPECT_EQ(pixelAt(160, 200), scribble);
    EXPECT_EQ(pixelAt(20, 141), scribble);
    EXPECT_EQ(label(134, 36), 'N');
    EXPECT_EQ(textAt(3, 25, 7, config.colors.bearing, 0), "BRG 120");
}

// New values that turn no line of the course part to other pixels leave
// the inner disc alone; a line that moves is taken off where it was. The
// inner ends of the long ticks stay, as a full draw leaves them; after a
// clear, all of the disc is drawn.
TEST_F(HsiTest, CourseThatWouldNotMoveIsNotDrawnAgain)
{
    const Color scribble = 0xEEEE;
    struct Step {
        const char* what;
        double dtk;
        double xtk;
        bool drawn;
    };
    const Step steps[] = {
        {"needle still 8 px left", 45, 61, false},
        {"desired track a hair off", 45.001, 61, false},
        {"needle 13 px left", 45.001, 100, true},
        {"the same again, nudged", 45.001, 100.2, false},
        {"course turned a degree", 46, 100.2, true},
    };
    // A pixel of the needle above the airplane, poked.
    const auto pokeTheNeedle = [scribble] {
        const std::vector<int> needle = columnsOf(config.colors.cdi, 100, 0, H);
        EXPECT_FALSE(needle.empty());
        const int x = needle.empty() ? CX : needle.front();
        testutil::pokePixel(x, 100, scribble);
        return x;
    };
    HsiDraw(0, 45, 50, false, true, 135);
    HsiUpdateNav(45, 60, true, 135);
    for (const Step& s : steps) {
        const int x = pokeTheNeedle();
        testutil::pokePixel(160, 200, scribble); // inside the inner disc, on no line
        HsiUpdateNav(s.dtk, s.xtk, true, 135);
        EXPECT_EQ(pixelAt(x, 100) != scribble, s.drawn) << s.what;
        EXPECT_EQ(pixelAt(160, 200), scribble) << s.what;
    }
    // Rose pixels inside the disc beyond the labels: the long ticks' inner ends.
    const auto tickEnds = [] {
        int n = 0;
        for (int y = CX - 107; y <= CX + 107; ++y) {
            for (int x = CX - 107; x <= CX + 107; ++x) {
                const int dx = x - CX;
                const int dy = y - CX;
                const int w = static_cast<int>(FbIsqrt(static_cast<std::uint32_t>(107 * 107 - dy * dy)));
                const bool inDisc = dx >= -w && dx < w;
                n += inDisc && dx * dx + dy * dy > 104 * 104 && pixelAt(x, y) == config.colors.compassRose ? 1 : 0;
            }
        }
        return n;
    };
    HsiUpdateTrack(3);
    const int ends = tickEnds();
    ASSERT_GT(ends, 0);
    HsiUpdateNav(46, 100.25, true, 135); // no line moves
    EXPECT_EQ(tickEnds(), ends) << "after the rose";
    HsiUpdateNav(46, 100.6, true, 135); // the needle moves
    EXPECT_EQ(tickEnds(), ends) << "after the needle moved";
    testutil::pokePixel(160, 200, scribble);
    FbFillRows(0, 1, 0);
    HsiUpdateNav(46, 100.9, true, 135);
    EXPECT_NE(pixelAt(160, 200), scribble) << "after a clear";
}

TEST_F(HsiTest, PartialUpdatesWaitForTheFirstFullDraw)
{
    HsiUpdateTrack(45);
    HsiUpdateNav(10, 100, true, 20);
    HsiDrawAltitude(1234);
    HsiDrawTargetAlt(1400);
    for (int y = 0; y < H; ++y) {
        EXPECT_EQ(columnsOf(0, y, 0, 480).size(), 480u) << "row " << y;
    }
}

TEST_F(HsiTest, WithoutARouteOnlyTheRoseAndTrackAreDrawn)
{
    HsiDraw(0, 0, 100, true, true, 0);
    EXPECT_EQ(label(134, 36), 'N');
    EXPECT_EQ(pixelAt(CX, CX), config.colors.airplaneSymbol);
    EXPECT_EQ(countInSquare(config.colors.routeIndicator, 0, H), 0);
    EXPECT_EQ(countInSquare(config.colors.cdi, 0, H), 0);
    EXPECT_EQ(textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK 000");

    // A new track turns the rose alone, as a full draw of it has it: no
    // course of an earlier screen, no DTK text.
    HsiUpdateTrack(47);
    const std::vector<Color> turned = snapshot();
    EXPECT_EQ(countInSquare(config.colors.routeIndicator, 0, H), 0);
    EXPECT_EQ(textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK 047");
    FbFillRows(0, H, config.colors.background);
    HsiDraw(47, 0, 100, true, true, 0);
    EXPECT_TRUE(snapshot() == turned);
}

TEST(HsiShortScreen, GeometryScalesWithTheHeight)
{
    testutil::FbScreen fb(320, 240);
    ASSERT_TRUE(fb.started());
    config.colors.compassRose = 0x1001;
    config.colors.cdi = 0x4004;
    HsiDraw(0, 0, 100, false, true, 0);
    // Centre 120: the east label's anchor lies 80 pixels right of it.
    EXPECT_EQ(cellAt(198, 116, 0x1001, 0), 'E');
    // Needle centre column from row 62 to 178 (needle bottom 179), 13 px left.
    std::vector<int> rows = rowsOf(0x4004, 120 - 13, 0, 240);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 62);
    EXPECT_EQ(rows.back(), 178);
}

// On a 240-high screen the rose's disc reaches under the BRG and XTK texts
// at the square's corners: a turn of the rose with the same values draws
// them again whole, as a full draw leaves them.
TEST(HsiShortScreen, ATurnedRoseLeavesTheCornerTextsWhole)
{
    testutil::FbScreen fb(320, 240);
    ASSERT_TRUE(fb.started());
    useInstrumentColours();
    config.trackErrUnit = FT;
    const Color brg = config.colors.bearing;
    const Color xtk = config.colors.cdi;
    // 3 miles off: the XTK text in miles, five rows higher than the others.
    HsiDraw(48, 48, 4828, false, true, 48);
    ASSERT_EQ(textAt(3, 25, 7, brg, 0), "BRG 048");
    ASSERT_EQ(textAt(5, 226, 13, xtk, 0), "XTK   3.00 Mi");
    for (double track : {49.0, 53.0, 60.0, 47.0}) {
        HsiUpdateTrack(track);
        EXPECT_EQ(textAt(3, 25, 7, brg, 0), "BRG 048") << "track " << track;
        EXPECT_EQ(textAt(5, 226, 13, xtk, 0), "XTK   3.00 Mi") << "track " << track;
    }
}

// On a 240-high screen the rose's disc and ticks reach under the corner
// texts. The rose turned through every degree, fix by fix as the GPS side
// draws it (the course held while the rose is drawn, then the new course,
// texts and release), must leave after each fix the picture of a full draw
// of the same values on a cleared screen: the texts drawn over the ticks.
TEST(HsiShortScreen, TextsUnderTheRoseStayOnTopFixByFix)
{
    testutil::FbScreen fb(320, 240);
    ASSERT_TRUE(fb.started());
    useInstrumentColours();
    config.trackErrUnit = FT;
    struct Fix {
        double track, dtk, xtk, brg;
    };
    std::vector<Fix> fixes;
    for (int k = 0; k < 720; ++k) {
        // Bearings that put a digit under the ticks at the corner (70 among them).
        const double track = std::fmod(k * 0.7 + 0.15, 360.0); // never a half degree
        fixes.push_back({track, std::fmod(track + 20, 360.0), 4828.0 + (k % 3), 60.0 + (k / 8) % 20});
    }
    const auto picture = [] {
        const Color* p = FbBackBuffer();
        return std::vector<Color>(p, p + 320 * 240);
    };
    FbFillRows(0, 240, 0);
    HsiDraw(fixes[0].track, fixes[0].dtk, fixes[0].xtk, false, true, fixes[0].brg);
    std::vector<std::vector<Color>> shown;
    for (const Fix& f : fixes) {
        HsiHoldCourse();
        HsiUpdateTrack(f.track);
        HsiUpdateNav(f.dtk, f.xtk, true, f.brg);
        HsiReleaseCourse();
        shown.push_back(picture());
    }
    for (std::size_t k = 0; k < fixes.size(); ++k) {
        const Fix& f = fixes[k];
        FbFillRows(0, 240, 0);
        HsiDraw(f.track, f.dtk, f.xtk, false, true, f.brg);
        const std::vector<Color> whole = picture();
        std::size_t differ = 0;
        std::size_t first = 0;
        for (std::size_t p = 0; p < whole.size(); ++p) {
            if (whole[p] != shown[k][p] && differ++ == 0) {
                first = p;
            }
        }
        ASSERT_EQ(differ, 0u) << "fix " << k << ", track " << f.track << ", bearing " << f.brg << ", first at x "
                              << first % 320 << " y " << first / 320;
    }
}

} // namespace

namespace {

// The course part drawn from what the disc shows must give the picture of a
// course drawn on a cleared disc, whatever came before: courses all round,
// the needle at either stop and between, fine and coarse scales, the rose
// turned now and then (its tick ends then reach into the disc), at both
// screen heights. The steps are flown twice: once as they come, and once
// with every record of the screen forgotten before each step, which clears
// the disc each time. Both must agree after every step. Flown a third time,
// each step holds the course while it draws, as a fix does; some steps
// bring no new course, so the release draws the one the rose waited with.
TEST(HsiCourseRedraw, GivesThePictureOfAClearedDisc)
{
    struct Step {
        double track;
        double dtk;
        double xtk;
        double brg;
    };
    std::vector<Step> steps;
    const double needle[] = {0, 1e5, -1e5, 300, -40, 2000, -8000};
    for (int k = 0; k < 900; ++k) {
        const double track = std::fmod(k / 7 * 1.3, 360.0);
        if (k % 5 == 4) {
            Step same = steps.back(); // the same course on a turned rose
            same.track = std::fmod(track + 2.6, 360.0);
            steps.push_back(same);
            continue;
        }
        steps.push_back({track, std::fmod(k * 0.7, 360.0), needle[k % 7] + 0.1 * k, std::fmod(k * 2.9, 360.0)});
    }
    for (auto [width, height] : {std::pair {480, 272}, std::pair {320, 240}}) {
        testutil::FbScreen fb(width, height);
        ASSERT_TRUE(fb.started());
        useInstrumentColours();
        config.trackErrUnit = M; // the texts stay where they are
        const auto picture = [width, height] {
            const Color* p = FbBackBuffer();
            return std::vector<Color>(p, p + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        };
        const auto run = [&](bool forget, bool hold) {
            FbFillRows(0, height, 0);
            HsiDraw(0, 0, 0, false, true, 180);
            std::vector<std::size_t> hashes;
            for (const Step& s : steps) {
                if (forget) {
                    const std::vector<Color> shown = picture();
                    FbFillRows(0, height, 0);
                    for (int y = 0; y < height; ++y) {
                        std::copy_n(shown.begin() + static_cast<std::ptrdiff_t>(y) * width, width, FbRow(y));
                    }
                }
                if (hold) {
                    HsiHoldCourse();
                }
                HsiUpdateTrack(s.track);
                HsiUpdateNav(s.dtk, s.xtk, true, s.brg);
                if (hold) {
                    HsiReleaseCourse();
                }
                const std::vector<Color> now = picture();
                hashes.push_back(std::hash<std::u16string_view> {}(
                    std::u16string_view(reinterpret_cast<const char16_t*>(now.data()), now.size())));
            }
            return hashes;
        };
        const std::vector<std::size_t> asTheyCome = run(false, false);
        const std::vector<std::size_t> cleared = run(true, false);
        const std::vector<std::size_t> held = run(false, true);
        for (std::size_t k = 0; k < steps.size(); ++k) {
            ASSERT_EQ(asTheyCome[k], cleared[k]) << width << "x" << height << ": step " << k << " (track "
                                                 << steps[k].track << ", desired track " << steps[k].dtk << ")";
            ASSERT_EQ(held[k], cleared[k]) << width << "x" << height << ": held, step " << k << " (track "
                                           << steps[k].track << ", desired track " << steps[k].dtk << ")";
        }
    }
}

// A course held on a new rose and replaced before it was drawn still leaves
// what its lines would have left outside the inner disc, where the disc's
// clear does not reach: the arrow's tip, the tail and the needle's ends at
// a stop come within a pixel of its edge on some courses.
TEST(HsiCourseRedraw, AReplacedHeldCourseLeavesItsPixelsOutsideTheDisc)
{
    testutil::FbScreen fb(480, 272);
    ASSERT_TRUE(fb.started());
    useInstrumentColours();
    config.trackErrUnit = M;
    const double needle[] = {0, 1e5, -1e5};
    const auto picture = [] {
        const Color* p = FbBackBuffer();
        return std::vector<Color>(p, p + 480 * 272);
    };
    int differed = 0;
    for (int k = 0; k < 1440; ++k) {
        const double dtk = k * 0.25;
        std::vector<Color> pictures[2];
        for (bool hold : {false, true}) {
            FbFillRows(0, 272, 0);
            HsiDraw(0, dtk, needle[k % 3], false, true, 90);
            if (hold) {
                HsiHoldCourse();
            }
            HsiUpdateTrack(2);
            HsiUpdateNav(std::fmod(dtk + 40, 360), 10, true, 100);
            if (hold) {
                HsiReleaseCourse();
            }
            pictures[hold ? 1 : 0] = picture();
        }
        differed += pictures[0] != pictures[1] ? 1 : 0;
    }
    EXPECT_EQ(differed, 0) << "courses whose held picture differs";
}

} // namespace

namespace {

// The hold and the release come in pairs around what a fix draws; a debug
// build stops where a pair is broken, before a picture with a course still
// waiting can be flushed.
TEST(HsiHoldCourse, ABrokenPairStopsADebugBuild)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the pairs are checked in debug builds only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child a death test runs in starts this test again without the
    // listener's lock: it takes the lock itself.
    std::unique_lock lock(gps.mutex, std::defer_lock);
    if (!gps.mutex.heldByThisThread()) {
        lock.lock();
    }
    testutil::FbScreen fb(480, 272);
    ASSERT_TRUE(fb.started());
    HsiDraw(0, 0, 0, false, true, 0);
    EXPECT_DEATH(HsiReleaseCourse(), "released without a hold");
    HsiHoldCourse();
    EXPECT_DEATH(HsiHoldCourse(), "held twice");
    EXPECT_DEATH(HsiDraw(10, 0, 0, false, true, 0), "full draw while the course is held");
    HsiUpdateTrack(20);
    HsiReleaseCourse();
    HsiDraw(30, 0, 0, false, true, 0); // a pair kept: nothing stops
    HsiHoldCourse();
    HsiReleaseCourse();
#endif
}

} // namespace
