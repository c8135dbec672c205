// SPDX-License-Identifier: GPL-2.0-or-later
// The airspace warning on the navigation screen: read from the screen after
// fixes through the batch step, and acknowledged by a touch.
#include "app/screens.h"
#include "display/fb.h"
#include "nav/airspace.h"
#include "nav/navscreen.h"
#include "plan_fixture.h"
#include "support/fbprobe.h"
#include "support/synthetic_flight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using synthetic::LatLon;

constexpr Color BACKGROUND = 0x0000;
constexpr Color TEXT = 0xBBBB;
constexpr Color WARNING = 0xDDDD;
constexpr Color CAUTION = 0xEEEE;
constexpr double SPEED_KMH = 150.0;

// A control zone of 1 NM around CTR_CENTRE, and a terminal area whose floor
// of 2,300 ft (701 m) lies over TMA_AREA's square of a tenth of a degree.
constexpr LatLon CTR_CENTRE {45.5, 5.5};
constexpr LatLon TMA_CORNER {45.0, 5.0};
constexpr LatLon TMA_INSIDE {45.05, 5.05};
constexpr double TMA_FLOOR_M = 2300 * 0.3048;

const char* AIRSPACE_FILE = "AC D\n"
                            "AN TEST CTR\n"
                            "AL GND\n"
                            "AH 2500 ft\n"
                            "V X=45:30:00 N 005:30:00 E\n"
                            "DC 1\n"
                            "AC C\n"
                            "AN TEST TMA\n"
                            "AL 2300 ft\n"
                            "AH FL65\n"
                            "DP 45:00:00 N 005:00:00 E\n"
                            "DP 45:06:00 N 005:00:00 E\n"
                            "DP 45:06:00 N 005:06:00 E\n"
                            "DP 45:00:00 N 005:06:00 E\n";

// One second of receiver output: GGA and RMC at the place, altitude and track.
std::string epoch(int second, LatLon at, double altitudeM, double trackDeg)
{
    const std::string utc = synthetic::nmeaTime(36000 + second);
    const std::string lat = synthetic::nmeaLatitude(at.latDeg);
    const std::string lon = synthetic::nmeaLongitude(at.lonDeg);
    char body[160];
    std::string out;
    std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,1,08,0.9,%.1f,M,47.3,M,,", utc.c_str(), lat.c_str(), lon.c_str(),
                  altitudeM);
    out += synthetic::sentence(body);
    std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,%.2f,%.1f,140624,3.1,E,A", utc.c_str(), lat.c_str(),
                  lon.c_str(), SPEED_KMH / 1.852, trackDeg);
    out += synthetic::sentence(body);
    return out;
}

void feed(const std::string& chunk) { parseNmeaBuffer(chunk.data(), static_cast<long>(chunk.size())); }

struct Rows {
    std::vector<std::string> text;
    Color color;
};

// A screen size and where the warning's rows stand on it: between the
// altitude and the route's rows, in the narrow face where the field column
// uses it; at 800 x 480 the 272-high rows 142 and 152 scaled.
struct ScreenCase {
    int width;
    int height;
    int rows[2];
    bool narrow;
    std::size_t chars;
};

class AirspaceScreenTest : public plantest::PlanTest, public ::testing::WithParamInterface<ScreenCase> {
protected:
    void SetUp() override
    {
        plantest::PlanTest::SetUp();
        ASSERT_TRUE(fb_.started());
        config.colors.background = BACKGROUND;
        config.colors.text = TEXT;
        config.colors.warning = WARNING;
        config.colors.caution = CAUTION;
        config.distUnit = KM;
        std::filesystem::create_directories(root.card("Airspace"));
        const std::string path = root.card("Airspace/test.txt");
        testutil::writeFile(path, AIRSPACE_FILE);
        const AirspaceFileReport report = AirspaceLoadFile(path.c_str());
        ASSERT_EQ(report.loaded, 2) << "error " << report.error << ", skipped " << report.skipped << ": " << report.firstBadText;
        plantest::freshReceiverAndNavigator();
        setCurrentScreen(SCREEN_HSI);
        redraw();
    }

    void TearDown() override
    {
        setCurrentScreen(SCREEN_NONE);
        AirspaceClear();
        plantest::PlanTest::TearDown();
    }

    static void redraw()
    {
        std::lock_guard lock(gps.mutex);
        FbFillRows(0, screen.height, config.colors.background);
        drawCurrentScreen();
    }

    // Seconds first to last of a straight flight at the speed on trackDeg
    // that ends at the place.
    static void flyTo(LatLon end, double altitudeM, double trackDeg, int first, int last)
    {
        for (int s = first; s <= last; ++s) {
            const double back = SPEED_KMH / 3.6 * (last - s);
            feed(epoch(s, synthetic::travel(end, trackDeg + 180, back), altitudeM, trackDeg));
        }
    }

    // The warning's rows as the screen shows them, read in the colour c.
    static std::vector<std::string> rows(Color c)
    {
        std::lock_guard lock(gps.mutex);
        const ScreenCase& p = GetParam();
        const int x = screen.height + 28;
        std::vector<std::string> out;
        for (int y : p.rows) {
            std::string t = p.narrow ? testutil::narrowTextAt(x, y, p.chars, c, BACKGROUND)
                                     : testutil::textAt(x, y, p.chars, c, BACKGROUND);
            t.erase(t.find_last_not_of(' ') + 1);
            out.push_back(t);
        }
        return out;
    }

    static double altitudeShown()
    {
        std::lock_guard lock(gps.mutex);
        return gps.mslAltitudeMeters;
    }

    bool narrow() const { return GetParam().narrow; }

    testutil::FbScreen fb_ {GetParam().width, GetParam().height};
};

using Texts = std::vector<std::string>;

// Approaching the zone head-on, inside it, and under the area's floor: the
// class and name, the time or INSIDE, the distance and the vertical
// separation, in the colour of near or inside; the full redraw the same.
TEST_P(AirspaceScreenTest, TheWarningRowsShowTheMostUrgentAirspace)
{
    // 5.2 km from the centre on the last fix: 3.35 km to the zone, 80 s at 150 km/h.
    const LatLon approach = synthetic::travel(CTR_CENTRE, 228, 5200);
    flyTo(approach, 600, 48, 0, 2);
    EXPECT_EQ(rows(WARNING), narrow() ? Texts({"D 1:20", "3.3Km"}) : Texts({"D TEST CTR", "in 1:20 3.3 Km"}));
    redraw();
    EXPECT_EQ(rows(WARNING), narrow() ? Texts({"D 1:20", "3.3Km"}) : Texts({"D TEST CTR", "in 1:20 3.3 Km"}));

    flyTo(CTR_CENTRE, 600, 48, 3, 5);
    EXPECT_EQ(rows(CAUTION), narrow() ? Texts({"D INSIDE", ""}) : Texts({"D TEST CTR", "INSIDE"}));

    // Far from the zone, past its hold, 50 m or so under the area's floor: within its margin now.
    flyTo(TMA_INSIDE, 650, 90, 100, 115);
    char below[16];
    std::snprintf(below, sizeof below, "%+.0f m", altitudeShown() - TMA_FLOOR_M);
    EXPECT_EQ(rows(WARNING), narrow() ? Texts({"C 0:00", below}) : Texts({"C TEST TMA", std::string("in 0:00 ") + below}));
    redraw();
    EXPECT_EQ(rows(WARNING), narrow() ? Texts({"C 0:00", below}) : Texts({"C TEST TMA", std::string("in 0:00 ") + below}));

    // Clear of both, and past the hold: the rows are blank again.
    flyTo(synthetic::travel(TMA_CORNER, 225, 20000), 650, 225, 200, 215);
    EXPECT_EQ(rows(TEXT), Texts({"", ""}));
}

// A touch while the warning shows acknowledges it and stays on the screen;
// the airspace keeps silent while the aircraft stays in it; the next touch
// leaves the screen as it always has.
TEST_P(AirspaceScreenTest, ATouchAcknowledgesTheWarningAndTheNextLeavesTheScreen)
{
    const TouchEvent release {0, 100, 100, 0};
    flyTo(CTR_CENTRE, 600, 48, 0, 2);
    ASSERT_EQ(rows(CAUTION), narrow() ? Texts({"D INSIDE", ""}) : Texts({"D TEST CTR", "INSIDE"}));

    EXPECT_FALSE(handleTouch(release));
    EXPECT_EQ(getCurrentScreen(), SCREEN_HSI);
    redraw();
    EXPECT_EQ(rows(TEXT), Texts({"", ""}));
    flyTo(CTR_CENTRE, 600, 48, 3, 30);
    EXPECT_EQ(rows(TEXT), Texts({"", ""}));

    EXPECT_FALSE(handleTouch(release));
    EXPECT_EQ(getCurrentScreen(), SCREEN_MENU);
}

// Without a warning a touch leaves the navigation screen at once.
TEST_P(AirspaceScreenTest, WithoutAWarningATouchLeavesTheScreen)
{
    flyTo(synthetic::travel(TMA_CORNER, 225, 20000), 650, 225, 0, 2);
    ASSERT_EQ(rows(TEXT), Texts({"", ""}));
    EXPECT_FALSE(handleTouch(TouchEvent {0, 100, 100, 0}));
    EXPECT_EQ(getCurrentScreen(), SCREEN_MENU);
}

INSTANTIATE_TEST_SUITE_P(Screens, AirspaceScreenTest,
                         ::testing::Values(ScreenCase {320, 240, {153, 163}, true, 8}, ScreenCase {480, 272, {142, 152}, false, 22},
                                           ScreenCase {800, 480, {251, 268}, false, 36}),
                         [](const auto& param) {
                             return std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
                         });

} // namespace
