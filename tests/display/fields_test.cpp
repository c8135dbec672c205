// SPDX-License-Identifier: GPL-2.0-or-later
// The navigation data fields at x = screen height + 28, in the configured units.
#include "display/fields.h"

#include "config/config.h"
#include "display/fb.h"
#include "geo/units.h"
#include "support/fbprobe.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using testutil::columnsOf;
using testutil::textAt;

namespace {

// The four colours differ from one another and from the background 0, so a comparison made in one
// colour also tells in which role a field was drawn.
constexpr Color TEXT = 0x1234;
constexpr Color OK = 0x2345;
constexpr Color WARNING = 0x3456;
constexpr Color CAUTION = 0x4567;
// NaN and INF stand for quantities that cannot be known; the tables below expect dashes for them,
// not a printed "nan" or "inf".
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Writes to the global config, which outlives a test. Each test has to start from these values
// again, because AnUnchangedFieldIsNotDrawnAgain leaves another colour in config.colors.ok.
void setColors()
{
    ColorSchema& c = config.colors;
    c.background = 0;
    c.text = TEXT;
    c.ok = OK;
    c.warning = WARNING;
    c.caution = CAUTION;
}

struct Units {
    DistanceUnit dist;
    SpeedUnit speed;
};

// One row of a table: draw is run under the given units, then text is expected at pixel row `row`.
// The std::function lets a case capture a local such as tenNm. The colour defaults to TEXT, so a
// table names it just where the field is coloured by state.
struct FieldCase {
    const char* what;
    Units units;
    std::function<void()> draw;
    int row;
    std::string text;
    Color color = TEXT;
};

// Counts, on each of the eight pixel lines of a text row, the columns in x0 up to but not
// including x1 that hold colour 0, and wants the full width. For 0 to 480 that is 480 on each
// line. It relies on setColors having made the background 0.
bool rowEmpty(int row, int x0, int x1)
{
    for (int y = row; y < row + 8; ++y) {
        if (columnsOf(0, y, x0, x1).size() != static_cast<std::size_t>(x1 - x0)) {
            return false;
        }
    }
    return true;
}

// Runs the table tests on a 480x272 screen. gtest builds a new fixture object for each test, so
// each one gets its own framebuffer, while config is shared and set again in SetUp.
class FieldsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no field is drawn without a
        // started screen.
        ASSERT_TRUE(fb_.started());
        setColors();
    }

    // Reads back as many cells as the expected text has characters. Trailing spaces in a table are
    // therefore part of the test: they prove the padding that wipes a longer old text. An expected
    // text without them checks just the start of the field. EXPECT_EQ lets the remaining cases run
    // after a mismatch.
    void check(const FieldCase& c)
    {
        // Clearing first keeps the cases apart: a field that draws nothing would otherwise pass on
        // the text left by the case before it. The units must be set before draw, which formats by
        // them.
        FbFillRows(0, screen.height, 0);
        config.distUnit = c.units.dist;
        config.speedUnit = c.units.speed;
        c.draw();
        EXPECT_EQ(textAt(X, c.row, c.text.size(), c.color, 0), c.text) << c.what;
    }

    // The column's left edge for the fixture's height: 272 + 28. It has to change together with
    // the size given to fb_.
    static constexpr int X = 300;
    testutil::FbScreen fb_ {480, 272};
};

const Units NM_KT {NM, KNOTS};
const Units KM_KMH {KM, KMH};
const Units MI_MPH {MI, MPH};

// ShowLegInfo takes kilometres, km/h and hours whatever the units shown: 18.52 / 1.852 gives
// 10.000 NM, 16.09344 / 1.609344 gives 10.000 Mi, and 1.75 hours gives 1:45:00. The time has a
// value at 99.5 hours but dashes at 0, at 100 and at infinity. Seconds are rounded before they are
// split: 59.7 s becomes 60 and must carry to 0:01:00, not show as 0:00:60. A speed unit outside
// the three known ones falls back to Km/h.
TEST_F(FieldsTest, LegFields)
{
    const FieldCase cases[] = {
        {"NM distance", NM_KT, [] { ShowLegInfo(18.52, 185.2, 0.1); }, 72, "DTG:  10.000 NM    "},
        {"knots", NM_KT, [] { ShowLegInfo(18.52, 185.2, 0.1); }, 92, "AS: 100.0 Knots   "},
        {"six minutes", NM_KT, [] { ShowLegInfo(18.52, 185.2, 0.1); }, 102, "ETE:  0:06:00    "},
        {"km distance", KM_KMH, [] { ShowLegInfo(12.5, 100, 1.75); }, 72, "DTG:  12.500 Km    "},
        {"km/h", KM_KMH, [] { ShowLegInfo(12.5, 100, 1.75); }, 92, "AS: 100.0 Km/h    "},
        {"hours", KM_KMH, [] { ShowLegInfo(12.5, 100, 1.75); }, 102, "ETE:  1:45:00    "},
        {"miles", MI_MPH, [] { ShowLegInfo(16.09344, 160.9344, 99.5); }, 72, "DTG:  10.000 Mi    "},
        {"mph", MI_MPH, [] { ShowLegInfo(16.09344, 160.9344, 99.5); }, 92, "AS: 100.0 MPH     "},
        {"99.5 h", MI_MPH, [] { ShowLegInfo(16.09344, 160.9344, 99.5); }, 102, "ETE: 99:30:00    "},
        {"other units are km", {M, FT_MIN}, [] { ShowLegInfo(1, 50, 1); }, 92, "AS:  50.0 Km/h    "},
        {"time 0", KM_KMH, [] { ShowLegInfo(1, 1, 0); }, 102, "ETE: --:--:--    "},
        {"time 100", KM_KMH, [] { ShowLegInfo(1, 1, 100); }, 102, "ETE: --:--:--    "},
        {"zero speed", KM_KMH, [] { ShowLegInfo(1, 0, INF); }, 102, "ETE: --:--:--    "},
        {"seconds carry", KM_KMH, [] { ShowLegInfo(1, 1, 59.7 / 3600); }, 102, "ETE:  0:01:00    "},
        {"no distance", KM_KMH, [] { ShowLegInfo(NaN, 1, 1); }, 72, "DTG:     --- Km    "},
    };
    for (const FieldCase& c : cases) {
        check(c);
    }
}

// A speed of zero or less leaves the row as it was; not a number, a speed
// that cannot be known, paints dashes over the old one.
TEST_F(FieldsTest, AirSpeedRowKeepsItsTextWithoutASpeed)
{
    // This test cannot go through check(), which clears the screen: what counts here is the text
    // left over from an earlier draw.
    config.distUnit = KM;
    config.speedUnit = KMH;
    // The leg and the route get different speeds, 120 and 130, so that a mix-up of rows 92 and 182
    // would show.
    ShowLegInfo(10, 120, 1);
    ShowRouteInfo(10, 130, 1);
    for (double speed : {-1.0, 0.0}) {
        ShowLegInfo(10, speed, 1);
        ShowRouteInfo(10, speed, 1);
        EXPECT_EQ(textAt(X, 92, 18, TEXT, 0), "AS: 120.0 Km/h    ") << speed;
        EXPECT_EQ(textAt(X, 182, 18, TEXT, 0), "AS: 130.0 Km/h    ") << speed;
    }
    // NaN fails every ordered comparison, so a guard written as speed > 0 would treat it like zero
    // and keep the stale 120 and 130. It needs a test of its own.
    ShowLegInfo(10, NaN, 1);
    ShowRouteInfo(10, NaN, 1);
    EXPECT_EQ(textAt(X, 92, 18, TEXT, 0), "AS:   --- Km/h    ");
    EXPECT_EQ(textAt(X, 182, 18, TEXT, 0), "AS:   --- Km/h    ");
}

TEST_F(FieldsTest, RouteFields)
{
    const FieldCase cases[] = {
        {"total", NM_KT, [] { ShowRouteInfo(185.2, 185.2, 12); }, 172, "Tot DTG: 100.000 NM     "},
        {"route speed", NM_KT, [] { ShowRouteInfo(185.2, 185.2, 12); }, 182, "AS: 100.0 Knots   "},
        {"noon", NM_KT, [] { ShowRouteInfo(185.2, 185.2, 12); }, 192, "ETA: 12:00:00    "},
        {"next day", KM_KMH, [] { ShowRouteInfo(1, 1, 25.5); }, 192, "ETA:  1:30:00    "},
        {"last second", KM_KMH, [] { ShowRouteInfo(1, 1, 47.99); }, 192, "ETA: 23:59:24    "},
        {"48 h", KM_KMH, [] { ShowRouteInfo(1, 1, 48); }, 192, "ETA: --:--:--    "},
        {"no time", KM_KMH, [] { ShowRouteInfo(1, 1, NaN); }, 192, "ETA: --:--:--    "},
    };
    for (const FieldCase& c : cases) {
        check(c);
    }
}

TEST_F(FieldsTest, DistancesFromRadians)
{
    // One radian is 10800 / pi = 3437.7467... minutes of arc, and a nautical mile is taken as one
    // minute. Kilometres and miles use an earth radius of 6371 km instead (3958.7558... miles).
    // The two do not convert into each other at exactly 1.852: 0.001 radian must read 6.371 Km,
    // whereas 3.4377 NM times 1.852 would be 6.367.
    const double tenNm = 10 / 3437.7467707849396;
    const FieldCase cases[] = {
        {"dtg nm", NM_KT, [=] { ShowDtg(tenNm); }, 72, "DTG:  10.000 NM    "},
        {"dtg km", KM_KMH, [] { ShowDtg(0.001); }, 72, "DTG:   6.371 Km    "},
        {"dtg mi", MI_MPH, [] { ShowDtg(1 / 3958.755865744); }, 72, "DTG:   1.000 Mi    "},
        {"atd nm", NM_KT, [=] { ShowAtd(tenNm); }, 82, "ATD:  10.000 NM  "},
        {"atd none", NM_KT, [] { ShowAtd(NaN); }, 82, "ATD:     --- NM  "},
    };
    for (const FieldCase& c : cases) {
        check(c);
    }
}

// In ShowLatLon the flag after each degrees, minutes and seconds group picks the hemisphere: 1
// gives N or E, 0 gives W for the longitude. ShowGroundSpeed gets the same speed in km/h and in
// knots, and ShowAltitude the same height in metres and in feet, so 304.8 and 1000 print as 305 m
// and 1000 Ft. Either altitude turns to dashes when it is not finite.
TEST_F(FieldsTest, PositionSpeedAndAltitude)
{
    const FieldCase cases[] = {
        {"latitude", KM_KMH, [] { ShowLatLon(52, 30, 15.5, 1, 4, 5, 6.25, 0); }, 2, " 52 30' 15.500\" N "},
        {"longitude", KM_KMH, [] { ShowLatLon(52, 30, 15.5, 1, 4, 5, 6.25, 0); }, 12, "  4  5'  6.250\" W "},
        {"south east", KM_KMH, [] { ShowLatLon(33, 0, 0, 0, 151, 12, 59.999, 1); }, 12, "151 12' 59.999\" E "},
        {"gs knots", NM_KT, [] { ShowGroundSpeed(185.2, 100); }, 32, "GS:  100.00 Knots"},
        {"gs mph", MI_MPH, [] { ShowGroundSpeed(160.9344, 86.9); }, 32, "GS:  100.00 MPH  "},
        {"gs km/h", KM_KMH, [] { ShowGroundSpeed(185.2, 100); }, 32, "GS:  185.20 Km/h "},
        {"gs none", KM_KMH, [] { ShowGroundSpeed(NaN, NaN); }, 32, "GS:     --- Km/h "},
        {"altitude", KM_KMH, [] { ShowAltitude(304.8, 1000); }, 133, "1000 Ft   305 m    "},
        {"no altitude", KM_KMH, [] { ShowAltitude(NaN, INF); }, 133, "--- Ft   --- m    "},
    };
    for (const FieldCase& c : cases) {
        check(c);
    }
}

// Row 52 holds the state and row 62 the waypoint name. A state without a text, such as 12, reads
// Unknown, and a null name must leave the label with blanks after it. The name "%s%n%d" has to
// come out letter for letter: it may be an argument of a format but not the format itself, since
// %n would write to memory.
TEST_F(FieldsTest, StatusTexts)
{
    const FieldCase cases[] = {
        {"not set", KM_KMH, [] { ShowNavStatus(0, "Nowhere"); }, 52, "NAV: Nav not set          "},
        {"waypoint", KM_KMH, [] { ShowNavStatus(0, "Nowhere"); }, 62, "WPT: Nowhere                 "},
        {"busy", KM_KMH, [] { ShowNavStatus(2, "Unknown"); }, 52, "NAV: Busy, planning       "},
        {"to waypoint", KM_KMH, [] { ShowNavStatus(6, "EHLE"); }, 52, "NAV: Nav to WPT           "},
        {"direct", KM_KMH, [] { ShowNavStatus(8, "EHLE"); }, 52, "NAV: Nav to Dest.         "},
        {"ended", KM_KMH, [] { ShowNavStatus(9, "x"); }, 52, "NAV: Nav ended            "},
        {"state 12", KM_KMH, [] { ShowNavStatus(12, "x"); }, 52, "NAV: Unknown              "},
        {"no name", KM_KMH, [] { ShowNavStatus(3, nullptr); }, 62, "WPT:                  "},
        {"format in a name", KM_KMH, [] { ShowNavStatus(3, "%s%n%d"); }, 62, "WPT: %s%n%d"},
    };
    for (const FieldCase& c : cases) {
        check(c);
    }
}

TEST_F(FieldsTest, ClockPaintsOverTheTextShownBeforeTheFirstTime)
{
    // Seconds of -65 take three characters and make the text 14 cells long, one more than a normal
    // time.
    ShowUtc(0, 0, -65.0f, 1);
    EXPECT_EQ(textAt(X, 240, 14, WARNING, 0), "UTC: 00:00:-65");
    // The screen is not cleared in between, so the blank in the fourteenth cell is what removes
    // the 5 of "-65". Without that padding the clock would read 10:05:455.
    ShowUtc(10, 5, 45.0f, 0);
    EXPECT_EQ(textAt(X, 240, 14, OK, 0), "UTC: 10:05:45 ");

    // What the screen shows before any time, and the first time over it.
    ShowNoUtc();
    EXPECT_EQ(textAt(X, 240, 14, WARNING, 0), "UTC: --:--:-- ");
    ShowUtc(0, 0, 1.0f, 1);
    EXPECT_EQ(textAt(X, 240, 14, WARNING, 0), "UTC: 00:00:01 ");
}

// Satellites in use decide the colour: none is CAUTION, 3 is WARNING, 4 is OK. A 3D fix is OK,
// modes 2 and 4 are WARNING, and 0, 1 and the out-of-range 5 are CAUTION. For the clock, a last
// argument of 0 means OK and 1 WARNING.
TEST_F(FieldsTest, ReceiverFieldsAreColouredByQuality)
{
    const FieldCase cases[] = {
        {"utc fix", KM_KMH, [] { ShowUtc(12, 34, 56.0f, 0); }, 240, "UTC: 12:34:56", OK},
        {"utc no fix", KM_KMH, [] { ShowUtc(7, 5, 3.0f, 1); }, 240, "UTC: 07:05:03", WARNING},
        {"3 satellites", KM_KMH, [] { ShowSatellites(3, 9); }, 250, "SAT:  3/ 9", WARNING},
        {"4 satellites", KM_KMH, [] { ShowSatellites(4, 9); }, 250, "SAT:  4/ 9", OK},
        {"no satellites", KM_KMH, [] { ShowSatellites(0, 0); }, 250, "SAT:  0/ 0", CAUTION},
        {"fix 0", KM_KMH, [] { ShowFix(0); }, 260, "FIX: Unknown", CAUTION},
        {"fix 1", KM_KMH, [] { ShowFix(1); }, 260, "FIX: No Fix ", CAUTION},
        {"fix 2", KM_KMH, [] { ShowFix(2); }, 260, "FIX: 2D mode", WARNING},
        {"fix 3", KM_KMH, [] { ShowFix(3); }, 260, "FIX: 3D mode", OK},
        {"fix 4", KM_KMH, [] { ShowFix(4); }, 260, "FIX: GPS Fix", WARNING},
        {"fix 5", KM_KMH, [] { ShowFix(5); }, 260, "FIX: Unknown", CAUTION},
    };
    for (const FieldCase& c : cases) {
        check(c);
    }
}

TEST(FieldsShortScreen, ShortFormatsOn240Rows)
{
    // The fixture is fixed at 272 rows, so this test opens its own screen and sets the colours
    // itself. The column then starts at 240 + 28 = 268.
    testutil::FbScreen fb(480, 240);
    ASSERT_TRUE(fb.started());
    setColors();
    constexpr int X = 268;
    // Nautical miles with km/h is a mixed pair on purpose of the checks below: the distance and
    // the speed must each follow their own setting.
    config.distUnit = NM;
    config.speedUnit = KMH;

    // At this height the position and the along-track distance have no place, so the calls must
    // leave rows 2, 12 and 82 untouched over the full width.
    ShowLatLon(52, 30, 15.5, 1, 4, 5, 6.25, 0);
    ShowAtd(0.01);
    EXPECT_TRUE(rowEmpty(2, 0, 480));
    EXPECT_TRUE(rowEmpty(12, 0, 480));
    EXPECT_TRUE(rowEmpty(82, 0, 480));

    ShowGroundSpeed(120, 64.8);
    EXPECT_EQ(textAt(X, 32, 9, TEXT, 0), "120 Km/h ");
    ShowNavStatus(6, "EHLE");
    EXPECT_EQ(textAt(X, 52, 14 + 7, TEXT, 0), "Nav to WPT           ");
    EXPECT_EQ(textAt(X, 62, 4 + 15, TEXT, 0), "EHLE               ");
    // The leg loses its label, a decimal and its seconds here: 10.00 NM and 1:45. Its speed row 92
    // stays blank.
    ShowLegInfo(18.52, 185.2, 1.75);
    EXPECT_EQ(textAt(X, 72, 12, TEXT, 0), "10.00 NM    ");
    EXPECT_TRUE(rowEmpty(92, 0, 480));
    EXPECT_EQ(textAt(X, 102, 9, TEXT, 0), " 1:45    ");
    ShowLegInfo(18.52, 185.2, 0);
    EXPECT_EQ(textAt(X, 102, 9, TEXT, 0), "--:--    ");
    // ShowDtg keeps the long, labelled format at this height, on the same row 72 where ShowLegInfo
    // has just printed the short one.
    ShowDtg(10 / 3437.7467707849396);
    EXPECT_EQ(textAt(X, 72, 19, TEXT, 0), "DTG:  10.000 NM    ");
    ShowRouteInfo(185.2, 185.2, 25.5);
    EXPECT_EQ(textAt(X, 172, 14, TEXT, 0), "100.00 NM     ");
    EXPECT_TRUE(rowEmpty(182, 0, 480));
    EXPECT_EQ(textAt(X, 192, 17, TEXT, 0), "ETA:  1:30:00    ");
}

// Leaving the leg's and the route's rows blank paints out the longest texts
// they can hold, to the screen's edge and not left of the column, on every
// screen size.
TEST(FieldsBlank, LegAndRouteRowsAsOnAClearedScreen)
{
    struct Size {
        int width, height;
        // On 800x480 the rows are those of 272 lines scaled by 480 / 272 and rounded: 72 becomes
        // 127.06 and so 127, 172 becomes 303.5 and so 304. On 320x240 they are not scaled.
        std::vector<int> rows; // of the leg, the along-track distance and the route
    };
    const Size sizes[] = {
        {480, 272, {72, 82, 92, 102, 172, 182, 192}},
        {320, 240, {82, 102, 172, 182, 192}},  // the narrow column, the ETA's label on 182
        {800, 480, {127, 145, 162, 180, 304, 321, 339}},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        // The screen is destroyed at the end of each pass, before the one of the next size is
        // created.
        testutil::FbScreen fb(size.width, size.height);
        ASSERT_TRUE(fb.started());
        setColors();
        config.distUnit = KM;
        config.speedUnit = KMH;
        const int x = size.height + 28;
        FbFillRows(0, size.height, 0);
        // Numbers far wider than their formats.
        ShowLegInfo(1e12, 1e12, 99);
        ShowAtd(1e9);
        ShowRouteInfo(1e12, 1e12, 47);
        // A marked pixel just left of the column on each row shows whether blanking starts too
        // early. It is set after the long texts are drawn and before the rows are blanked, so the
        // blanking calls are what it tests.
        constexpr Color MARK = 0x5A5A;
        for (int row : size.rows) {
            testutil::pokePixel(x - 1, row, MARK);
        }
        ShowNoLegInfo();
        ShowNoAtd();
        ShowNoRouteInfo();
        for (int row : size.rows) {
            EXPECT_TRUE(rowEmpty(row, x, size.width)) << "row " << row;
            EXPECT_EQ(testutil::pixelAt(x - 1, row), MARK) << "row " << row;
        }
    }
}

// A 240-high screen shows the clock, the satellites and the fix below the
// route's rows, where they stand on the screen.
TEST(FieldsShortScreen, ReceiverRowsStandOnTheScreen)
{
    testutil::FbScreen fb(480, 240);
    ASSERT_TRUE(fb.started());
    setColors();
    ShowUtc(1, 2, 3, 0);
    ShowSatellites(5, 7);
    ShowFix(3);
    EXPECT_EQ(textAt(268, 212, 14, OK, 0), "UTC: 01:02:03 ");
    EXPECT_EQ(textAt(268, 222, 10, OK, 0), "SAT:  5/ 7");
    EXPECT_EQ(textAt(268, 232, 12, OK, 0), "FIX: 3D mode");
}

// At 320x240 the column has room for 52 pixels: the same glyphs six pixels
// apart, eight of them, every text read whole from the screen.
TEST(FieldsNarrowColumn, EveryTextReadsWholeAt320x240)
{
    testutil::FbScreen fb(320, 240);
    ASSERT_TRUE(fb.started());
    setColors();
    constexpr int X = 268;
    const double tenNm = 10 / 3437.7467707849396;
    // Decimals give way as a number grows, so that it still fits eight cells with its unit: 5.40,
    // 10.00, 123.4, 1234. Texts too long for one row are split: the state takes rows 52 and 62,
    // which moves the waypoint to 72 and the leg to 82, and the labels of the ETA and UTC stand on
    // the row above their values.
    const FieldCase cases[] = {
        {"gs km/h", KM_KMH, [] { ShowGroundSpeed(185.2, 100); }, 32, "185 Km/h"},
        {"gs knots", NM_KT, [] { ShowGroundSpeed(300, 162); }, 32, "162 Kt  "},
        {"gs mph", MI_MPH, [] { ShowGroundSpeed(160.9344, 86.9); }, 32, "100 MPH "},
        {"status", KM_KMH, [] { ShowNavStatus(3, "EHLE"); }, 52, "Ready to"},
        {"status, second line", KM_KMH, [] { ShowNavStatus(3, "EHLE"); }, 62, "start   "},
        {"departure", KM_KMH, [] { ShowNavStatus(5, "EHLE"); }, 62, "Depart. "},
        {"unknown state", KM_KMH, [] { ShowNavStatus(12, "EHLE"); }, 52, "Unknown "},
        {"waypoint", KM_KMH, [] { ShowNavStatus(6, "EHLE"); }, 72, "EHLE    "},
        {"leg km", KM_KMH, [] { ShowLegInfo(5.4, 100, 1.75); }, 82, "5.40 Km "},
        {"leg NM", NM_KT, [] { ShowLegInfo(18.52, 185.2, 1.75); }, 82, "10.00 NM"},
        {"a hundred NM", NM_KT, [] { ShowLegInfo(228.6, 185.2, 1.75); }, 82, "123.4 NM"},
        {"a thousand NM", NM_KT, [] { ShowLegInfo(2286.2, 185.2, 1.75); }, 82, "1234 NM "},
        {"no distance", KM_KMH, [] { ShowLegInfo(NaN, 1, 1); }, 82, "--- Km  "},
        {"dtg from radians", NM_KT, [=] { ShowDtg(tenNm); }, 82, "10.00 NM"},
        {"ete", KM_KMH, [] { ShowLegInfo(5.4, 100, 1.75); }, 102, " 1:45   "},
        {"no ete", KM_KMH, [] { ShowLegInfo(5.4, 100, 0); }, 102, "--:--   "},
        {"feet", KM_KMH, [] { ShowAltitude(3763.2, 12346); }, 133, "12346 Ft"},
        {"metres", KM_KMH, [] { ShowAltitude(3763.2, 12346); }, 143, "3763 m  "},
        {"route", NM_KT, [] { ShowRouteInfo(185.2, 185.2, 25.5); }, 172, "100.0 NM"},
        {"eta label", NM_KT, [] { ShowRouteInfo(185.2, 185.2, 25.5); }, 182, "ETA:    "},
        {"eta", NM_KT, [] { ShowRouteInfo(185.2, 185.2, 25.5); }, 192, " 1:30:00"},
        {"late eta", KM_KMH, [] { ShowRouteInfo(1, 1, 47.99); }, 192, "23:59:24"},
        {"no eta", KM_KMH, [] { ShowRouteInfo(1, 1, 48); }, 192, "--:--:--"},
        {"utc label", KM_KMH, [] { ShowUtc(12, 34, 56.0f, 0); }, 202, "UTC:    ", OK},
        {"utc", KM_KMH, [] { ShowUtc(12, 34, 56.0f, 0); }, 212, "12:34:56", OK},
        {"utc without fix", KM_KMH, [] { ShowUtc(7, 5, 3.0f, 1); }, 212, "07:05:03", WARNING},
        {"no utc yet", KM_KMH, [] { ShowNoUtc(); }, 212, "--:--:--", WARNING},
        {"satellites", KM_KMH, [] { ShowSatellites(7, 9); }, 222, "SAT 7/ 9", OK},
        {"many satellites", KM_KMH, [] { ShowSatellites(12, 14); }, 222, "SAT12/14", OK},
        {"three satellites", KM_KMH, [] { ShowSatellites(3, 9); }, 222, "SAT 3/ 9", WARNING},
        {"receiver lost", KM_KMH, [] { ShowNoSatellites(); }, 222, "SAT--/--", CAUTION},
        {"3D fix", KM_KMH, [] { ShowFix(3); }, 232, "3D mode ", OK},
        {"no fix", KM_KMH, [] { ShowFix(1); }, 232, "No Fix  ", CAUTION},
        {"fix lost", KM_KMH, [] { ShowFixLost(); }, 232, "no data ", CAUTION},
    };
    for (const FieldCase& c : cases) {
        // The same steps as in FieldsTest::check, but read with the six-pixel pitch and always
        // over eight cells. These end at 268 + 48 = 316, which leaves four pixels to the screen's
        // edge that must stay blank.
        FbFillRows(0, screen.height, 0);
        config.distUnit = c.units.dist;
        config.speedUnit = c.units.speed;
        c.draw();
        EXPECT_EQ(testutil::narrowTextAt(X, c.row, 8, c.color, 0), c.text) << c.what;
        // Nothing of the text right of its eighth cell: no character cut there.
        EXPECT_TRUE(rowEmpty(c.row, X + 8 * 6, 320)) << c.what;
    }

    // A shorter text paints over a longer one, and a field without a value
    // leaves the rows as a cleared screen shows them.
    config.distUnit = NM;
    ShowLegInfo(2286.2, 185.2, 1.75);
    ShowLegInfo(18.52, 185.2, 1.75);
    EXPECT_EQ(testutil::narrowTextAt(X, 82, 8, TEXT, 0), "10.00 NM");
    ShowRouteInfo(185.2, 185.2, 25.5);
    ShowNoLegInfo();
    ShowNoRouteInfo();
    // Row 182 is in the list because the ETA's label stands there at this size and has to vanish
    // with its value.
    for (int row : {82, 102, 172, 182, 192}) {
        EXPECT_TRUE(rowEmpty(row, X, 320)) << "row " << row;
    }
}

} // namespace

namespace {

// A field drawn again with the same text and colour leaves the screen alone:
// a pixel poked into its cells stays. A new text draws again only the cells
// whose character changed; a new colour or a cleared screen draws it whole.
TEST_F(FieldsTest, AnUnchangedFieldIsNotDrawnAgain)
{
    constexpr Color POKED = 0x7E7E;
    constexpr int SAT_ROW = 250;
    // In "SAT:  8/12" the 8 is the character with index 6, and cells are eight pixels wide.
    constexpr int DIGIT_X = X + 6 * 8; // the cell of the satellites in use
    const auto poke = [] {
        testutil::pokePixel(X, SAT_ROW, POKED);
        testutil::pokePixel(DIGIT_X, SAT_ROW, POKED);
    };
    const auto poked = [](int x) { return testutil::pixelAt(x, SAT_ROW) == POKED; };
    // The steps build on one another: each compares with what the step before left on the screen,
    // so their order matters. The changed colour, for one, stays in force to the end. Clearing
    // just the first eight lines must also make the field on row 250 draw whole, so a clear makes
    // the renderer forget fields outside the cleared lines too.
    struct Step {
        const char* what;
        std::function<void()> before;
        int used;
        bool drawnWhole;
        bool digitDrawn;
    };
    const Step steps[] = {
        {"the same text", [] {}, 8, false, false},
        {"the same text again", [] {}, 8, false, false},
        {"a new text", [] {}, 9, false, true},
        {"a new colour, the same text", [] { config.colors.ok = 0x0F0F; }, 9, true, true},
        {"the same once more", [] {}, 9, false, false},
        {"after the screen was cleared", [] { FbFillRows(0, 8, 0); }, 9, true, true},
        {"after the renderer started again", [] { FbClose(); FbInit(); }, 9, true, true},
    };
    FbFillRows(0, screen.height, 0);
    ShowSatellites(8, 12);
    ASSERT_EQ(textAt(X, SAT_ROW, 10, OK, 0), "SAT:  8/12");
    for (const Step& s : steps) {
        s.before();
        // The pixels are poked after before() has run, so a missing one proves that ShowSatellites
        // drew the cell, not that a clear or restart wiped it.
        poke();
        ShowSatellites(s.used, 12);
        EXPECT_EQ(!poked(X), s.drawnWhole) << s.what;
        EXPECT_EQ(!poked(DIGIT_X), s.digitDrawn) << s.what;
        // Text is read back just from cells that were drawn again; elsewhere the poked pixel is
        // still there and would spoil the reading.
        if (s.digitDrawn) {
            EXPECT_EQ(textAt(DIGIT_X, SAT_ROW, 4, config.colors.ok, 0), std::to_string(s.used) + "/12") << s.what;
        }
        if (s.drawnWhole) {
            EXPECT_EQ(textAt(X, SAT_ROW, 10, config.colors.ok, 0), "SAT:  " + std::to_string(s.used) + "/12") << s.what;
        }
    }
}

// Two fields that print to the same row keep one record: the leg's distance
// from ShowLegInfo and from ShowDtg.
TEST_F(FieldsTest, FieldsOfOneRowShareTheirRecord)
{
    constexpr Color POKED = 0x7E7E;
    constexpr int DTG_ROW = 72;
    config.distUnit = KM;
    FbFillRows(0, screen.height, 0);
    ShowLegInfo(12.5, 100, 0.125);
    // km2rad turns the distance into the radians ShowDtg expects, so it prints 3.000 Km over the
    // leg's 12.500 Km.
    ShowDtg(km2rad(3.0));
    ASSERT_EQ(textAt(X, DTG_ROW, 15, TEXT, 0), "DTG:   3.000 Km");
    constexpr int TENS_X = X + 6 * 8; // a cell the two texts differ in
    testutil::pokePixel(TENS_X, DTG_ROW, POKED);
    // With a record for each function, ShowLegInfo would find its own 12.500 unchanged, skip the
    // draw and leave 3.000 on the screen. The repeat of this call further down has nothing new to
    // draw, so the poked pixel must survive it.
    ShowLegInfo(12.5, 100, 0.125);
    EXPECT_EQ(textAt(X, DTG_ROW, 15, TEXT, 0), "DTG:  12.500 Km");
    testutil::pokePixel(TENS_X, DTG_ROW, POKED);
    ShowLegInfo(12.5, 100, 0.125);
    EXPECT_EQ(testutil::pixelAt(TENS_X, DTG_ROW), POKED);
}

} // namespace
