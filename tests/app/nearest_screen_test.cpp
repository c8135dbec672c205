// SPDX-License-Identifier: GPL-2.0-or-later
// The Nearest screen read back from the pixels at three screen sizes: its
// rows, pages and filter, the rows following the fix, no position, an empty
// card; and Direct-to from a row touched, with and without a loaded plan.
#include "app/app.h"
#include "app/nearest.h"
#include "app/screens.h"
#include "base/log.h"
#include "config/config.h"
#include "display/fb.h"
#include "fix/fanout.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "nav/navigator.h"
#include "nav/waypoints.h"
#include "support/fbprobe.h"
#include "support/synthetic_flight.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Size {
    int width;
    int height;
};

// Around 46N 9E, where the aircraft is: the distances and bearings in the
// comments are worked out on a sphere of 6371 km. Tower is no landing place.
const char* const FIELDS_CUP =
    "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\n"
    "\"Alpha\",ALP,CH,4606.000N,00900.000E,376m,5,090,800m,,\n"            // 000, 11.12 km
    "\"Bravo Very Long Airfield Name Beyond Any Row Of The Screen\",BRV,CH,4600.000N,00912.000E,,2,,,,\n" // 090, 15.45 km
    "\"Charlie\",CHA,CH,4548.000N,00900.000E,656ft,4,180,1200m,,\n"       // 180, 22.24 km
    "\"Tower\",TWR,CH,4603.000N,00900.000E,500m,1,,,,\n"                  // 000, 5.56 km
    "\"Delta\",DEL,CH,4700.000N,00900.000E,,5,,,,\n"                      // 111.2 km
    "\"Echo\",ECH,CH,4518.000N,00900.000E,,5,,,,\n"                       // 77.8 km
    "\"Foxtrot\",FOX,CH,4730.000N,00900.000E,,5,,,,\n"                    // 166.8 km
    "\"Golf\",GLF,CH,4830.000N,00900.000E,,5,,,,\n";                      // 278.0 km

class NearestScreenOn : public ::testing::TestWithParam<Size> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fb.started());
        ASSERT_TRUE(logOpen());
        testutil::makeDirs(fb.card("Waypoints"));
        testutil::makeDirs(fb.card("Routes"));
        testutil::writeFile(fb.card("Waypoints/fields.cup"), FIELDS_CUP);
        ASSERT_EQ(WaypointsLoad(), 8);
        appState = AppState {};
        placeAircraft(46.0, 9.0, 100.0);
    }
    void TearDown() override
    {
        NavRelease();
        WaypointsRelease();
        clearStatusMessage();
        logClose();
    }

    static void placeAircraft(double latDeg, double lonEastDeg, double speedKmh)
    {
        gps.fix = 3;
        gps.fixLost = false;
        gps.latitude = deg2rad(latDeg);
        gps.longitude = deg2rad(-lonEastDeg);
        gps.speedKmh = speedKmh;
        gps.mslAltitudeMeters = 1000;
        gps.time = 36000;
    }

    NearestLayout layout() const { return nearestLayout(GetParam().width, GetParam().height); }
    int nameChars() const { return layout().lineChars - 18; }

    // Drawing runs under the fix-and-drawing lock, as in the program.
    static void redraw()
    {
        std::lock_guard lock(gps.mutex);
        drawCurrentScreen();
    }
    void show(ScreenId id)
    {
        setCurrentScreen(id);
        redraw();
    }
    void openNearest()
    {
        nearestOpen();
        show(SCREEN_NEAREST);
    }
    void tap(int x, int y)
    {
        handleTouch(TouchEvent {0, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 0});
        redraw();
    }
    void tapRow(int row)
    {
        const NearestLayout l = layout();
        tap(GetParam().width / 2, l.listTop + row * l.rowPitch + l.rowPitch / 2);
    }
    void tapButton(int index)
    {
        const NearestLayout l = layout();
        tap(l.buttonX[static_cast<std::size_t>(index)] + l.buttonWidth / 2, l.buttonY + l.buttonHeight / 2);
    }
    void tapMenuCell(int column, int row)
    {
        const TouchArea a = menuTouchArea(menuLayout(GetParam().width, GetParam().height), column, row);
        tap((a.left + a.right) / 2, (a.top + a.bottom) / 2);
    }

    // A line of text as the pilot reads it, trailing blanks left off; '?'
    // where a cell is no glyph in fg.
    static std::string read(int x, int y, int chars, Color fg)
    {
        std::string text = testutil::textAt(x, y, static_cast<std::size_t>(chars), fg, config.colors.background);
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    std::string rowLine(int row, int line, Color fg) const
    {
        const NearestLayout l = layout();
        const int y = l.listTop + row * l.rowPitch + (l.rowPitch - TEXT_LINE_PITCH - 8) / 2 + line * TEXT_LINE_PITCH;
        return read(l.textX, y, l.lineChars, fg);
    }
    // The first line of a row: the name cut or padded to its column, then the way there.
    std::string expected(const std::string& name, const std::string& way) const
    {
        std::string cut = name.substr(0, static_cast<std::size_t>(nameChars()));
        return cut + std::string(static_cast<std::size_t>(nameChars()) - cut.size(), ' ') + way;
    }
    std::string heading() const
    {
        const NearestLayout l = layout();
        return read(l.heading.x, l.heading.y, 17, config.colors.dirMarker);
    }

    testutil::FbScreen fb {GetParam().width, GetParam().height};
};

TEST_P(NearestScreenOn, ListsTheNearestAirfieldsWithTheWayToEach)
{
    openNearest();
    const Color text = config.colors.text;
    EXPECT_EQ(heading(), "Nearest airfields");
    EXPECT_EQ(rowLine(0, 0, text), expected("Alpha", " 000  11.1Km  0:07"));
    EXPECT_EQ(rowLine(0, 1, text), "  1234 ft  376 m  RWY 090 800 m");
    EXPECT_EQ(rowLine(1, 0, text), expected("Bravo Very Long Airfield Name Beyond Any Row Of The Screen", " 090  15.4Km  0:09"));
    EXPECT_EQ(rowLine(1, 1, text), ""); // neither elevation nor runway in its file
    EXPECT_EQ(rowLine(2, 0, text), expected("Charlie", " 180  22.2Km  0:13"));
    EXPECT_EQ(rowLine(2, 1, text), "  656 ft  200 m  RWY 180 1200 m");
    EXPECT_EQ(rowLine(3, 0, text), expected("Echo", " 180  77.8Km  0:47"));
    EXPECT_EQ(rowLine(4, 0, text), expected("Delta", " 000   111Km  1:07"));
    EXPECT_EQ(rowLine(5, 0, text), expected("Foxtrot", " 000   167Km  1:40"));

    // Below the stall speed the times are dashes.
    placeAircraft(46.0, 9.0, 20.0);
    openNearest();
    EXPECT_EQ(rowLine(0, 0, text), expected("Alpha", " 000  11.1Km --:--"));

    // The buttons lie inside the screen, below the last row.
    const NearestLayout l = layout();
    EXPECT_GE(l.buttonY, l.listTop + NEAREST_ROWS * l.rowPitch);
    EXPECT_LT(l.buttonX[2] + l.buttonWidth, GetParam().width);
    EXPECT_LE(l.buttonY + l.buttonHeight, GetParam().height);
    EXPECT_GE(l.buttonHeight, GetParam().width == 480 ? 31 : 36);
}

TEST_P(NearestScreenOn, NextTurnsThePagesAndTheFilterShowsEveryWaypoint)
{
    openNearest();
    const Color text = config.colors.text;
    tapButton(1); // Next
    EXPECT_EQ(rowLine(0, 0, text), expected("Golf", " 000   278Km  2:47"));
    EXPECT_EQ(rowLine(1, 0, text), "");
    tapButton(1); // past the last page, the first again
    EXPECT_EQ(rowLine(0, 0, text).substr(0, 5), "Alpha");

    tapButton(0); // All
    EXPECT_EQ(heading(), "Nearest waypoints");
    EXPECT_EQ(rowLine(0, 0, text), expected("Tower", " 000   5.6Km  0:03"));
    EXPECT_EQ(rowLine(1, 0, text).substr(0, 5), "Alpha");
    tapButton(0); // Airfields again
    EXPECT_EQ(rowLine(0, 0, text).substr(0, 5), "Alpha");

    tapButton(2);
    EXPECT_EQ(getCurrentScreen(), SCREEN_MENU);
}

TEST_P(NearestScreenOn, WithoutAFixItListsNothing)
{
    gps.fix = 1;
    openNearest();
    EXPECT_EQ(rowLine(0, 0, config.colors.warning), "No position yet");
    for (int row = 1; row < NEAREST_ROWS; ++row) {
        EXPECT_EQ(rowLine(row, 0, config.colors.text), "") << row;
    }
    tapRow(0);
    EXPECT_EQ(getCurrentScreen(), SCREEN_NEAREST);
}

TEST_P(NearestScreenOn, AnEmptyCardSaysSoAndStillListsThePlan)
{
    WaypointsRelease();
    testutil::writeFile(fb.card("Routes/plan.gpx"),
                        synthetic::gpx(synthetic::rtepts({{"Start", 46.0, 9.0, 400}, {"Goal", 46.3, 9.0, 600}}, 3, 0)));
    appState.routeFiles = {"plan.gpx"};
    show(SCREEN_MENU);
    tapMenuCell(1, 3); // Nearest, on the menu
    ASSERT_EQ(getCurrentScreen(), SCREEN_NEAREST);
    EXPECT_EQ(rowLine(0, 0, config.colors.warning), "No airfields on the card");
    appState.loadedWaypoints = NavLoadFlightPlan(fb.card("Routes/plan.gpx").c_str());
    appState.loadedPlan = "plan.gpx";
    ASSERT_EQ(appState.loadedWaypoints, 2);
    tapButton(0); // All
    EXPECT_EQ(rowLine(0, 0, config.colors.warning), expected("#1 Start", " 000   0.0Km  0:00"));
    EXPECT_EQ(rowLine(1, 0, config.colors.warning).substr(0, 7), "#2 Goal");
}

// With each fix on the Nearest screen the list is drawn again, from the new place.
TEST_P(NearestScreenOn, EachFixRedrawsTheList)
{
    setNearestListDrawer(drawNearestList);
    openNearest();
    EXPECT_EQ(rowLine(0, 0, config.colors.text).substr(0, 5), "Alpha");
    {
        std::lock_guard lock(gps.mutex);
        placeAircraft(45.85, 9.0, 100.0); // 5.6 km north of Charlie
        handOnGpsChanges(GpsChanges {GPS_BATCH | GPS_POSITION_CHANGED, 0});
    }
    EXPECT_EQ(rowLine(0, 0, config.colors.text), expected("Charlie", " 180   5.6Km  0:03"));
    {
        std::lock_guard lock(gps.mutex);
        gps.fix = 1;
        handOnGpsChanges(GpsChanges {GPS_BATCH | GPS_FIX_CHANGED, 0});
    }
    EXPECT_EQ(rowLine(0, 0, config.colors.warning), "No position yet");
    EXPECT_EQ(rowLine(1, 0, config.colors.text), "");
    setNearestListDrawer(nullptr);
}

// Touching a row asks first; GO replaces the loaded plan by one leg from
// here, without a route log, and starts it at once.
TEST_P(NearestScreenOn, DirectToReplacesTheLoadedPlanByOneLeg)
{
    testutil::writeFile(fb.card("Routes/plan.gpx"),
                        synthetic::gpx(synthetic::rtepts({{"Start", 46.0, 9.0, 400}, {"Goal", 46.3, 9.0, 600}}, 3, 0)));
    appState.routeFiles = {"plan.gpx"};
    appState.loadedWaypoints = NavLoadFlightPlan(fb.card("Routes/plan.gpx").c_str());
    appState.loadedPlan = "plan.gpx";
    ASSERT_EQ(appState.loadedWaypoints, 2);
    const std::string routeLog = testutil::readFile(fb.card("Routes/plan.txt"));

    openNearest();
    tapRow(0);
    ASSERT_EQ(getCurrentScreen(), SCREEN_DIRECT_QUESTION);
    const MenuLayout menu = menuLayout(GetParam().width, GetParam().height);
    EXPECT_EQ(read(menu.heading.x, menu.heading.y, 19, config.colors.dirMarker), "Go direct to Alpha?");
    tapMenuCell(0, 4); // Cancel
    EXPECT_EQ(getCurrentScreen(), SCREEN_NEAREST);
    EXPECT_EQ(Navigator.numWayPoints, 2);
    EXPECT_STREQ(Navigator.destination->name, "Goal");

    tapRow(0);
    tapMenuCell(1, 4); // GO
    EXPECT_EQ(getCurrentScreen(), SCREEN_HSI);
    ASSERT_EQ(Navigator.numWayPoints, 2);
    EXPECT_STREQ(Navigator.destination->name, "Alpha");
    EXPECT_EQ(Navigator.currentWayPoint, Navigator.destination);
    EXPECT_EQ(NavGetStatus(), NAV_TO_DESTINATION);
    EXPECT_NEAR(rad2deg(Navigator.departure->latitude), 46.0, 1e-9);
    EXPECT_DOUBLE_EQ(Navigator.departure->altitude, 1000);
    EXPECT_DOUBLE_EQ(Navigator.destination->altitude, 376);
    ASSERT_NE(statusLine.text, nullptr);
    EXPECT_STREQ(statusLine.text, "Direct to Alpha: 11.1 Km, 0:07 (plan.gpx unloaded)");
    // No route log of its own, and the plan's stays as it was.
    std::set<std::string> routes;
    DIR* dir = opendir(fb.card("Routes").c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.') {
            routes.insert(e->d_name);
        }
    }
    closedir(dir);
    EXPECT_EQ(routes, (std::set<std::string> {"plan.gpx", "plan.txt"}));
    EXPECT_EQ(testutil::readFile(fb.card("Routes/plan.txt")), routeLog);

    // Back on the menu the line still says where the aircraft flies; a
    // direct-to cannot be reversed, and can be unloaded.
    tap(1, 1);
    EXPECT_EQ(getCurrentScreen(), SCREEN_MENU);
    EXPECT_STREQ(statusLine.text, "Direct to Alpha: 11.1 Km, 0:07 (plan.gpx unloaded)");
    tapMenuCell(0, 2); // Reverse flight plan: disabled
    EXPECT_STREQ(Navigator.destination->name, "Alpha");
    tapMenuCell(0, 3); // Unload flight plan
    EXPECT_EQ(Navigator.numWayPoints, 0);
    EXPECT_TRUE(appState.directTo.empty());
}

// GO to a point of the loaded plan keeps the plan and flies on from there.
TEST_P(NearestScreenOn, DirectToAPlanPointContinuesThePlan)
{
    testutil::writeFile(fb.card("Routes/plan.gpx"),
                        synthetic::gpx(synthetic::rtepts(
                            {{"Start", 46.0, 9.0, 400}, {"Turn", 46.3, 9.0, 600}, {"Goal", 46.3, 9.5, 500}}, 3, 0)));
    appState.routeFiles = {"plan.gpx"};
    appState.loadedWaypoints = NavLoadFlightPlan(fb.card("Routes/plan.gpx").c_str());
    appState.loadedPlan = "plan.gpx";
    ASSERT_EQ(appState.loadedWaypoints, 3);
    openNearest();
    tapButton(0); // All
    // Start (0 km), Tower, Alpha, Bravo, Charlie, Turn (33.4 km).
    ASSERT_EQ(rowLine(5, 0, config.colors.warning).substr(0, 7), "#2 Turn");
    tapRow(5);
    ASSERT_EQ(getCurrentScreen(), SCREEN_DIRECT_QUESTION);
    tapMenuCell(1, 4); // GO
    EXPECT_EQ(getCurrentScreen(), SCREEN_HSI);
    EXPECT_EQ(Navigator.numWayPoints, 3);
    EXPECT_EQ(appState.loadedWaypoints, 3);
    ASSERT_NE(Navigator.currentWayPoint, nullptr);
    EXPECT_STREQ(Navigator.currentWayPoint->name, "Turn");
    EXPECT_EQ(NavGetStatus(), NAV_TO_WAYPOINT);
    EXPECT_STREQ(statusLine.text, "Direct to Turn: 33.4 Km, 0:20");
}

INSTANTIATE_TEST_SUITE_P(Sizes, NearestScreenOn,
                         ::testing::Values(Size {320, 240}, Size {480, 272}, Size {800, 480}),
                         [](const auto& param) {
                             return std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
                         });

} // namespace
