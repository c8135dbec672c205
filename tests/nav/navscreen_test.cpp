// SPDX-License-Identifier: GPL-2.0-or-later
// The first picture of the navigation screen, drawn from the gps record and
// the navigator on a 480 x 272 file screen.
#include "nav/navscreen.h"

#include "app/app.h"
#include "config/config.h"
#include "display/fb.h"
#include "gps/gps.h"
#include "nav/navigator.h"
#include "support/fbprobe.h"

#include <gtest/gtest.h>

#include <array>

#include <mutex>
#include <string>
#include <vector>

using testutil::columnsOf;
using testutil::rowsOf;
using testutil::textAt;

namespace {

constexpr int X = 300;
constexpr Color TEXT = 0x1234;
constexpr Color OK = 0x2345;
constexpr Color WARNING = 0x3456;
constexpr Color CAUTION = 0x4567;
constexpr Color ROUTE = 0x3003;
constexpr Color BEARING = 0x7007;
constexpr Color ALT_SCALE = 0x8008;
constexpr double PI = 3.141592653589793;

class NavScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fb_.started());
        ColorSchema& c = config.colors;
        c.background = 0;
        c.text = TEXT;
        c.ok = OK;
        c.warning = WARNING;
        c.caution = CAUTION;
        c.routeIndicator = ROUTE;
        c.bearing = BEARING;
        c.altScale = ALT_SCALE;
        config.distUnit = KM;
        config.speedUnit = KMH;
        // The record and the navigator as the program starts with them.
        {
            std::lock_guard lock(gps.mutex);
            static_cast<GpsFix&>(gps) = GpsFix {};
        }
        Navigator = NavigatorRecord {};
        setCurrentScreen(SCREEN_HSI);
    }

    void TearDown() override
    {
        Navigator.currentWayPoint = nullptr;
        setCurrentScreen(SCREEN_NONE);
    }

    // The full redraw as the main loop makes it: under the fix-and-drawing lock.
    static void redraw()
    {
        std::lock_guard lock(gps.mutex);
        NavRedrawScreen();
    }

    // A plan loaded but not started: its first leg and totals at cruise speed.
    void loadPlan(NavStatus status)
    {
        Navigator.status = status;
        Navigator.currentWayPoint = &wayPoint_;
        Navigator.desiredTrack = PI / 4;
        Navigator.bearing = PI / 2;
        Navigator.crossTrackError = 100;
        Navigator.legDistToGo = 18.52;
        Navigator.legSpeed = 100;
        Navigator.legTimeToGo = 0.1852;
        Navigator.totDistToGo = 50;
        Navigator.totSpeed = 100;
        Navigator.eta = 14.5;
        Navigator.distToTarget = -1.0;
        Navigator.alongTrack = -1.0;
    }

    static std::string field(int row, std::size_t n, Color color = TEXT) { return textAt(X, row, n, color, 0); }

    static std::vector<Color> screenPixels()
    {
        std::vector<Color> pixels;
        for (int y = 0; y < 272; ++y) {
            for (int x = 0; x < 480; ++x) {
                pixels.push_back(testutil::pixelAt(x, y));
            }
        }
        return pixels;
    }

    static bool rowEmpty(int row)
    {
        for (int y = row; y < row + 8; ++y) {
            if (columnsOf(0, y, X, 480).size() != 180u) {
                return false;
            }
        }
        return true;
    }

    char name_[5] = "EHLE";
    WayPoint wayPoint_ {.seq = 1, .name = name_};
    testutil::FbScreen fb_ {480, 272};
};

TEST_F(NavScreenTest, DrawsNothingOnAnotherScreen)
{
    setCurrentScreen(SCREEN_MENU);
    redraw();
    for (int y = 0; y < 272; ++y) {
        ASSERT_EQ(columnsOf(0, y, 0, 480).size(), 480u) << "row " << y;
    }
    // The fix-and-drawing lock is left free.
    EXPECT_TRUE(gps.mutex.try_lock());
    gps.mutex.unlock();
}

TEST_F(NavScreenTest, BeforeAnyFixAndAnyPlan)
{
    redraw();
    // Nothing known yet: no position, speed, altitude or tape.
    for (int row : {2, 12, 32, 133}) {
        EXPECT_TRUE(rowEmpty(row)) << "row " << row;
    }
    EXPECT_TRUE(rowsOf(ALT_SCALE, 275, 0, 272).empty());
    // The receiver fields from the initial record: no time yet.
    EXPECT_EQ(field(240, 14, WARNING), "UTC: --:--:-- ");
    EXPECT_EQ(field(250, 10, CAUTION), "SAT:  0/ 0");
    EXPECT_EQ(field(260, 12, CAUTION), "FIX: Unknown");
    EXPECT_EQ(field(52, 22), "NAV: Nav not set      ");
    EXPECT_EQ(field(62, 22), "WPT: Nowhere          ");
    // The instrument without a route: the TRK text but no DTK line.
    EXPECT_EQ(textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK 000");
    EXPECT_TRUE(columnsOf(ROUTE, 17, 0, 272).empty());
    EXPECT_TRUE(gps.mutex.try_lock());
    gps.mutex.unlock();
}

TEST_F(NavScreenTest, StatesWithoutARoute)
{
    struct Case {
        NavStatus status;
        const char* statusLine;
        const char* wayPointLine;
    };
    const Case cases[] = {
        {NAV_NO_ROUTE, "NAV: No route set     ", "WPT: Nowhere          "},
        {NAV_BUSY, "NAV: Busy, planning   ", "WPT: Unknown          "},
    };
    for (const Case& c : cases) {
        FbFillRows(0, 272, 0);
        loadPlan(c.status);
        redraw();
        EXPECT_EQ(field(52, 22), c.statusLine);
        EXPECT_EQ(field(62, 22), c.wayPointLine);
        EXPECT_TRUE(columnsOf(ROUTE, 17, 0, 272).empty()) << c.statusLine;
        EXPECT_TRUE(rowEmpty(72)) << c.statusLine;
        EXPECT_TRUE(rowEmpty(172)) << c.statusLine;
    }
}

TEST_F(NavScreenTest, AfterLoadingBeforeAnyFix)
{
    loadPlan(NAV_READY);
    redraw();
    EXPECT_EQ(field(52, 22), "NAV: Ready to start   ");
    EXPECT_EQ(field(62, 9), "WPT: EHLE");
    // The leg's own distance: no distance to the target yet.
    EXPECT_EQ(field(72, 19), "DTG:  18.520 Km    ");
    EXPECT_EQ(field(92, 18), "AS: 100.0 Km/h    ");
    EXPECT_EQ(field(102, 17), "ETE:  0:11:07    ");
    EXPECT_EQ(field(172, 22), "Tot DTG:  50.000 Km   ");
    EXPECT_EQ(field(192, 17), "ETA: 14:30:00    ");
    EXPECT_TRUE(rowEmpty(82));
    // With a route but no leg to follow: DTK shown, bearing line blank.
    EXPECT_EQ(textAt(3, 14, 7, ROUTE, 0), "DTK 045");
    EXPECT_EQ(textAt(3, 25, 7, BEARING, 0), "       ");
}

// What the leg's and the route's rows show in each status: the figures of
// the leg flown, the plan's before the start, dashes where the status has a
// field but no figure for it, blanks where it has none.
TEST_F(NavScreenTest, LegAndRouteFieldsByState)
{
    constexpr const char* BLANK = nullptr;
    constexpr const char* NO_DTG = "DTG:     --- Km    ";
    constexpr const char* NO_SPEED = "AS:   --- Km/h    ";
    constexpr const char* NO_ETE = "ETE: --:--:--    ";
    constexpr const char* NO_TOTAL = "Tot DTG:     --- Km     ";
    constexpr const char* NO_ETA = "ETA: --:--:--    ";
    constexpr const char* TARGET = "DTG:   6.371 Km    ";
    constexpr const char* LEG = "DTG:  18.520 Km    ";
    constexpr const char* ATD = "ATD:  12.742 Km  ";
    constexpr const char* SPEED = "AS: 100.0 Km/h    ";
    constexpr const char* ETE = "ETE:  0:11:07    ";
    constexpr const char* TOTAL = "Tot DTG:  50.000 Km   ";
    constexpr const char* ETA = "ETA: 14:30:00    ";
    struct Case {
        const char* what;
        NavStatus status;
        int wayPoints;
        double distToTarget;
        double alongTrack;
        std::array<const char*, 7> rows; // 72, 82, 92, 102, 172, 182, 192
    };
    const Case cases[] = {
        {"no route", NAV_NO_ROUTE, 0, 0.001, 0.002, {BLANK, BLANK, BLANK, BLANK, BLANK, BLANK, BLANK}},
        {"ready, no fix yet", NAV_READY, 3, -1.0, -1.0, {LEG, BLANK, SPEED, ETE, TOTAL, SPEED, ETA}},
        {"ready", NAV_READY, 3, 0.001, -1.0, {TARGET, BLANK, SPEED, ETE, TOTAL, SPEED, ETA}},
        {"one point, no fix yet", NAV_READY, 1, -1.0, -1.0, {NO_DTG, BLANK, NO_SPEED, NO_ETE, NO_TOTAL, NO_SPEED, NO_ETA}},
        {"one point", NAV_READY, 1, 0.001, -1.0, {TARGET, BLANK, NO_SPEED, NO_ETE, NO_TOTAL, NO_SPEED, NO_ETA}},
        {"waiting", NAV_WAIT_FIX, 3, 0.001, 0.002, {NO_DTG, BLANK, NO_SPEED, NO_ETE, NO_TOTAL, NO_SPEED, NO_ETA}},
        {"to the departure", NAV_TO_DEPARTURE, 3, 0.001, 0.002, {TARGET, BLANK, NO_SPEED, NO_ETE, NO_TOTAL, NO_SPEED, NO_ETA}},
        {"on a leg", NAV_TO_WAYPOINT, 3, 0.001, 0.002, {LEG, ATD, SPEED, ETE, TOTAL, SPEED, ETA}},
        {"last leg, not measured", NAV_TO_DESTINATION, 3, 0.001, -1.0, {LEG, BLANK, SPEED, ETE, TOTAL, SPEED, ETA}},
        {"direct", NAV_DIRECT_DESTINATION, 1, 0.001, 0.002, {LEG, BLANK, NO_SPEED, ETE, TOTAL, NO_SPEED, ETA}},
        {"ended", NAV_ENDED, 3, 0.001, 0.002, {TARGET, BLANK, BLANK, BLANK, BLANK, BLANK, BLANK}},
    };
    constexpr std::array<int, 7> ROWS {72, 82, 92, 102, 172, 182, 192};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FbFillRows(0, 272, 0);
        loadPlan(c.status);
        Navigator.numWayPoints = c.wayPoints;
        Navigator.distToTarget = c.distToTarget;
        Navigator.alongTrack = c.alongTrack;
        redraw();
        for (std::size_t i = 0; i < ROWS.size(); ++i) {
            if (c.rows[i] == BLANK) {
                EXPECT_TRUE(rowEmpty(ROWS[i])) << "row " << ROWS[i];
            } else {
                EXPECT_EQ(field(ROWS[i], std::string(c.rows[i]).size()), c.rows[i]) << "row " << ROWS[i];
            }
        }
    }
    Navigator.numWayPoints = 0;
}

TEST_F(NavScreenTest, FollowingALegShowsTheBearing)
{
    loadPlan(NAV_TO_WAYPOINT);
    redraw();
    EXPECT_EQ(textAt(3, 25, 7, BEARING, 0), "BRG 090");
    EXPECT_EQ(field(52, 22), "NAV: Nav to WPT       ");
}

TEST_F(NavScreenTest, EndedShowsOnlyTheDistanceToTheTarget)
{
    loadPlan(NAV_ENDED);
    Navigator.distToTarget = 0.001;
    redraw();
    EXPECT_EQ(field(52, 22), "NAV: Nav ended        ");
    EXPECT_EQ(field(62, 22), "WPT: Nowhere          ");
    EXPECT_EQ(field(72, 19), "DTG:   6.371 Km    ");
    for (int row : {92, 102, 172, 192}) {
        EXPECT_TRUE(rowEmpty(row)) << "row " << row;
    }
}

TEST_F(NavScreenTest, AFixIsDrawnFromTheReceiverValues)
{
    gps.altitudeMeters = 304.8;
    gps.altitudeFeet = 1000;
    gps.mslAltitudeMeters = 250;
    gps.mslAltitudeFeet = 820.2;
    gps.latDegrees = 52;
    gps.latMinutes = 30.25f;
    gps.north = 1;
    gps.lonDegrees = 4;
    gps.lonMinutes = 5.5f;
    gps.east = 1;
    gps.speedKmh = 185.2;
    gps.speedKnots = 100;
    gps.time = 9 * 3600 + 8 * 60 + 7;
    gps.hour = 9;
    gps.minute = 8;
    gps.second = 7;
    gps.satsUsed = 7;
    gps.satsInView = 11;
    gps.fix = 3;
    gps.trueCourse = 90;
    redraw();
    // The altitude above mean sea level, as the per-fix update shows it.
    EXPECT_EQ(field(133, 19), "820 Ft   250 m     ");
    EXPECT_EQ(field(2, 18), " 52 30' 15.000\" N ");
    EXPECT_EQ(field(12, 18), "  4  5' 30.000\" E ");
    EXPECT_EQ(field(32, 17), "GS:  185.20 Km/h ");
    EXPECT_EQ(field(240, 13, WARNING), "UTC: 09:08:07");
    EXPECT_EQ(field(250, 10, OK), "SAT:  7/11");
    EXPECT_EQ(field(260, 12, OK), "FIX: 3D mode");
    EXPECT_EQ(textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK 090");
    // The tape for 820 ft: 1300 ft on row 6 + 0.26 x 20, rounded.
    std::vector<int> ticks = rowsOf(ALT_SCALE, 275, 0, 272);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front(), 11);
}

// Leaving the screen and entering it again, with the aircraft parked: the
// field and the tape are drawn again at the same altitude above sea level.
TEST_F(NavScreenTest, EnteringAgainShowsTheSameAltitude)
{
    gps.altitudeMeters = 117;
    gps.altitudeFeet = 383.9;
    gps.mslAltitudeMeters = 70;
    gps.mslAltitudeFeet = 229.7;
    redraw();
    std::vector<Color> first = screenPixels();
    EXPECT_EQ(field(133, 19), "230 Ft   70 m      ");
    EXPECT_EQ(rowsOf(ALT_SCALE, 275, 0, 272).front(), 6 + 8); // 729 ft on top: 700 ft on row 14

    FbFillRows(0, 272, 0);
    redraw();
    EXPECT_EQ(screenPixels(), first);
}

} // namespace
