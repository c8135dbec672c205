// SPDX-License-Identifier: GPL-2.0-or-later
// A receiver lost in flight and back, on the navigation screen: the loss
// takes the needle, the bearing pointer and the fix quality off the screen,
// the next fix puts them back, and both pictures are those of a full redraw
// of the same state, at every screen size.
#include "app/app.h"
#include "config/config.h"
#include "display/fb.h"
#include "display/fields.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "nav/navigator.h"
#include "nav/navscreen.h"
#include "nav/navstart.h"
#include "plan_fixture.h"
#include "support/fbprobe.h"
#include "support/synthetic_flight.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double START_LAT = 48.1173;
constexpr double START_LON = 11.5167;
constexpr double LEG_COURSE = 48.0;
constexpr int FIRST_SECOND = 36000;

// Every element its own colour, so that one drawn over another shows.
constexpr Color BACKGROUND = 0x0000;
constexpr Color ROSE = 0x1111;
constexpr Color ROUTE = 0x4444;
constexpr Color CDI = 0x5555;
constexpr Color SCALE = 0x6666;
constexpr Color BEARING = 0x7777;
constexpr Color OK = 0xCCCC;
constexpr Color CAUTION = 0xEEEE;

// Second i of a flight along the first leg, 300 m right of it, at 150 km/h.
std::string second(int i)
{
    const synthetic::LatLon onLeg = synthetic::travel({START_LAT, START_LON}, LEG_COURSE, 1000.0 + 41.7 * i);
    const synthetic::LatLon at = synthetic::travel(onLeg, LEG_COURSE + 90.0, 300.0);
    const std::string utc = synthetic::nmeaTime(FIRST_SECOND + i);
    const std::string lat = synthetic::nmeaLatitude(at.latDeg);
    const std::string lon = synthetic::nmeaLongitude(at.lonDeg);
    char body[160];
    std::string out;
    std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,1,08,0.9,%.1f,M,47.3,M,,", utc.c_str(), lat.c_str(),
                  lon.c_str(), 800.0 + i);
    out += synthetic::sentence(body);
    out += synthetic::sentence("GPGSA,A,3,04,05,07,09,13,15,16,21,,,,,1.6,0.9,1.4");
    std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,81.0,%.1f,140624,3.1,E,A", utc.c_str(), lat.c_str(),
                  lon.c_str(), LEG_COURSE + 0.3 * (i % 4));
    out += synthetic::sentence(body);
    return out;
}

std::string flightPlan()
{
    const synthetic::LatLon north = synthetic::travel({START_LAT, START_LON}, LEG_COURSE, 60000.0);
    const synthetic::LatLon end = synthetic::travel(north, LEG_COURSE + 20.0, 40000.0);
    return plantest::gpx(synthetic::rtepts({{"EDDM", START_LAT, START_LON, 450},
                                            {"NORTH", north.latDeg, north.lonDeg, 1500},
                                            {"EDDP", end.latDeg, end.lonDeg, 300}},
                                           6, 0));
}

void feed(const std::string& chunk) { parseNmeaBuffer(chunk.data(), static_cast<long>(chunk.size())); }

class LostReceiver : public plantest::PlanTest, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    void SetUp() override
    {
        plantest::PlanTest::SetUp();
        ASSERT_TRUE(fb_.started());
        ColorSchema& c = config.colors;
        c.background = BACKGROUND;
        c.compassRose = ROSE;
        c.dirMarker = 0x2222;
        c.magneticDir = 0x3333;
        c.routeIndicator = ROUTE;
        c.cdi = CDI;
        c.cdiScale = SCALE;
        c.bearing = BEARING;
        c.altScale = 0x8888;
        c.vsi = 0x9999;
        c.altMarker = 0xAAAA;
        c.text = 0xBBBB;
        c.ok = OK;
        c.warning = 0xDDDD;
        c.caution = CAUTION;
        c.airplaneSymbol = 0xF0F0;
        // The XTK text then stands on the rows of the blank line that replaces it.
        config.trackErrUnit = NM;

        plantest::freshReceiverAndNavigator();
        ASSERT_EQ(NavLoadFlightPlan(route("leg.gpx", flightPlan()).c_str()), 3);
        feed(second(0));
        feed(second(1));
        NavStartNavigation();
        ASSERT_EQ(Navigator.status, NAV_TO_WAYPOINT);
        setCurrentScreen(SCREEN_HSI);
        fullRedraw();
        for (int i = 2; i < 8; ++i) {
            feed(second(i));
        }
        watchGpsFixes(0);
    }

    void TearDown() override
    {
        setCurrentScreen(SCREEN_NONE);
        plantest::PlanTest::TearDown();
    }

    static std::vector<Color> picture()
    {
        const int w = screen.width;
        const int h = screen.height;
        std::vector<Color> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                    testutil::pixelAt(x, y);
            }
        }
        return pixels;
    }

    // The whole screen drawn from the present state on a cleared buffer.
    // fixClock: the clock then in the colour a fix gives it (a full redraw
    // marks it as one without a fix).
    static void fullRedraw(bool fixClock = true)
    {
        std::lock_guard lock(gps.mutex);
        FbFillRows(0, screen.height, config.colors.background);
        NavRedrawScreen();
        if (fixClock) {
            ShowUtc(gps.hour, gps.minute, gps.second, 0);
        }
    }

    // How the picture drawn piece by piece differs from the full redraw's.
    // The fields, the tape and the marker are the same pixel for pixel; in
    // the instrument the partial updates clear the inner disc, which takes
    // the inner ends of the rose's long ticks, and nothing else may differ.
    static std::string againstFullRedraw(bool fixClock = true)
    {
        const std::vector<Color> shown = picture();
        fullRedraw(fixClock);
        const std::vector<Color> full = picture();
        const int w = screen.width;
        std::string out;
        int count = 0;
        for (std::size_t p = 0; p < shown.size(); ++p) {
            const int x = static_cast<int>(p % static_cast<std::size_t>(w));
            const bool tickEnd = x < screen.height - 7 && full[p] == ROSE && shown[p] == BACKGROUND;
            if (shown[p] != full[p] && !tickEnd && count++ < 3) {
                out += " at " + std::to_string(x) + "," + std::to_string(p / static_cast<std::size_t>(w)) + ": "
                    + std::to_string(shown[p]) + " against " + std::to_string(full[p]);
            }
        }
        return count == 0 ? "" : std::to_string(count) + " pixels differ:" + out;
    }

    // Pixels of the colour inside the instrument's square.
    static int inInstrument(Color color)
    {
        int n = 0;
        for (int y = 0; y < screen.height; ++y) {
            for (int x = 0; x < screen.height; ++x) {
                n += testutil::pixelAt(x, y) == color ? 1 : 0;
            }
        }
        return n;
    }

    static int fieldX() { return screen.height + 28; }

    // The satellite and fix rows as the screen shows them: at 320x240 in the
    // narrow column's face and words, lower down on taller screens.
    static std::string receiverRows(Color satColor, Color fixColor)
    {
        const int x = fieldX();
        if (screen.height == 240) {
            return testutil::narrowTextAt(x, 222, 8, satColor, BACKGROUND) + "|"
                + testutil::narrowTextAt(x, 232, 7, fixColor, BACKGROUND);
        }
        const int satRow = screen.height == 480 ? 441 : 250;
        const int fixRow = screen.height == 480 ? 459 : 260;
        return testutil::textAt(x, satRow, 10, satColor, BACKGROUND) + "|"
            + testutil::textAt(x, fixRow, 12, fixColor, BACKGROUND);
    }
    static std::string lostRows() { return screen.height == 240 ? "SAT--/--|no data" : "SAT: --/--|FIX: no data"; }
    static std::string backRows() { return screen.height == 240 ? "SAT 8/ 8|3D mode" : "SAT:  8/ 8|FIX: 3D mode"; }

    testutil::FbScreen fb_ {GetParam().first, GetParam().second};
};

TEST_P(LostReceiver, TheLossTakesNeedleAndFixOffAndTheNextFixPutsThemBack)
{
    ASSERT_GT(inInstrument(CDI), 0) << "the needle of the leg before the loss";
    ASSERT_GT(inInstrument(BEARING), 0);
    watchGpsFixes(GPS_LOST_AFTER_MS - 1);
    ASSERT_FALSE(gps.fixLost);

    watchGpsFixes(GPS_LOST_AFTER_MS);
    ASSERT_TRUE(gps.fixLost);
    EXPECT_EQ(inInstrument(CDI), 0) << "a needle off the centre";
    EXPECT_EQ(inInstrument(SCALE), 0) << "a deviation scale";
    EXPECT_EQ(inInstrument(BEARING), 0) << "a bearing pointer";
    EXPECT_GT(inInstrument(ROUTE), 0) << "the course arrow and the centred needle stay";
    EXPECT_EQ(receiverRows(CAUTION, CAUTION), lostRows());
    EXPECT_EQ(againstFullRedraw(), "") << "lost";

    // What a receiver without a fix still sends changes nothing of that.
    feed(synthetic::sentence("GPGSV,1,1,01,01,45,100,40") + synthetic::sentence("GPGGA,100010,,,,,0,00,,,M,,M,,"));
    EXPECT_EQ(receiverRows(CAUTION, CAUTION), lostRows());
    EXPECT_EQ(inInstrument(CDI), 0);
    EXPECT_EQ(againstFullRedraw(false), "") << "lost, with sentences without a fix";

    feed(second(20));
    ASSERT_FALSE(gps.fixLost);
    EXPECT_GT(inInstrument(CDI), 0) << "the needle back";
    EXPECT_GT(inInstrument(BEARING), 0) << "the bearing pointer back";
    EXPECT_EQ(receiverRows(OK, OK), backRows());
    EXPECT_EQ(againstFullRedraw(), "") << "back";
}

INSTANTIATE_TEST_SUITE_P(Screens, LostReceiver,
                         ::testing::Values(std::make_pair(480, 272), std::make_pair(320, 240),
                                           std::make_pair(800, 480)),
                         [](const auto& size) {
                             return std::to_string(size.param.first) + "x" + std::to_string(size.param.second);
                         });

} // namespace
