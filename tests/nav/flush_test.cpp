// SPDX-License-Identifier: GPL-2.0-or-later
// The screen file through a turning flight on the navigation screen: after
// each fix it holds exactly the picture that copying the whole back buffer
// would give, although each flush copies only what was drawn since the one
// before.
#include "app/app.h"
#include "config/config.h"
#include "display/fb.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "nav/navigator.h"
#include "nav/navscreen.h"
#include "nav/navstart.h"
#include "plan_fixture.h"
#include "support/synthetic_flight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr double PI = 3.141592653589793;
constexpr double START_LAT = 47.2;
constexpr double START_LON = 8.6;
constexpr double LEG_COURSE = 48.0;

class FlushTest : public plantest::PlanTest {
protected:
    void SetUp() override
    {
        PlanTest::SetUp();
        // Two bytes a pixel make 261120 bytes. The 0x55 filler differs from a zeroed buffer, so a
        // pixel that no flush has copied shows up in the comparison even where the picture is
        // black.
        testutil::writeFile(screenFile(), std::string(480 * 272 * 2, '\x55'));
        ASSERT_EQ(FbInit(), FB_STARTED);
        {
            std::lock_guard lock(gps.mutex);
            // Assigns just the GpsFix part of gps. The mutex being held lies outside that part and
            // cannot be assigned.
            static_cast<GpsFix&>(gps) = GpsFix {};
        }
        resetNmeaParser();
    }

    void TearDown() override
    {
        // The screen is deselected while the frame buffer is still open, and the buffer is closed
        // before the base class takes down the tree that holds its file.
        setCurrentScreen(SCREEN_NONE);
        FbClose();
        PlanTest::TearDown();
    }

    std::string screenFile() const { return root.path() + "/dev/fb"; }

    // One second of receiver output where the aircraft now is; then it flies
    // on for that second at 150 km/h.
    std::string second(int i)
    {
        const double h = synthetic::turningHeading(i, LEG_COURSE);
        const std::string utc = synthetic::nmeaTime(36000 + i);
        const std::string latText = synthetic::nmeaLatitude(lat_);
        const std::string lonText = synthetic::nmeaLongitude(lon_);
        std::string out;
        char body[128];
        std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,1,09,0.9,%.1f,M,47.3,M,,", utc.c_str(), latText.c_str(),
                      lonText.c_str(), 450.0 + 2.0 * i);
        out += synthetic::sentence(body);
        // Both sentences carry the same time and position, so they describe one fix. RMC speed is
        // in knots: 81.0 is about 150 km/h, and the i % 3 term makes the shown speed change by a
        // tenth between fixes.
        std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,%.1f,%.1f,200614,3.1,E,A", utc.c_str(), latText.c_str(),
                      lonText.c_str(), 81.0 + 0.1 * (i % 3), h);
        out += synthetic::sentence(body);
        const double metres = 150.0 / 3.6;
        // The move comes after the sentences are built, so a fix reports where its second began.
        // 41.67 m due north is 0.000374 degrees; due east at latitude 47.2, where a degree is
        // about 75.6 km, it is 0.00055.
        lat_ += metres * std::cos(h * PI / 180) / 111320.0;
        lon_ += metres * std::sin(h * PI / 180) / (111320.0 * std::cos(lat_ * PI / 180));
        return out;
    }

    void fly(int i)
    {
        const std::string chunk = second(i);
        parseNmeaBuffer(chunk.data(), static_cast<long>(chunk.size()));
    }

    // The back buffer as the device would show it after a whole-frame copy.
    static std::string backBuffer()
    {
        const char* p = reinterpret_cast<const char*>(FbBackBuffer());
        return {p, p + static_cast<std::size_t>(FbStridePixels()) * static_cast<std::size_t>(screen.height) * 2};
    }

    // The first pixel where two pictures differ, as "x,y".
    static std::string firstDifference(const std::string& a, const std::string& b)
    {
        // Steps by whole 16-bit pixels. With a width of 480, a difference at byte 1000 is pixel
        // 500, reported as "20,1". "sizes" means that one picture is merely longer than the other.
        for (std::size_t k = 0; k < a.size() && k < b.size(); k += 2) {
            if (a.compare(k, 2, b, k, 2) != 0) {
                const std::size_t pixel = k / 2;
                return std::to_string(pixel % static_cast<std::size_t>(screen.width)) + "," +
                       std::to_string(pixel / static_cast<std::size_t>(screen.width));
            }
        }
        return a.size() == b.size() ? "none" : "sizes";
    }

    double lat_ = START_LAT;
    double lon_ = START_LON;
};

TEST_F(FlushTest, EveryFixLeavesTheScreenOfAFullFlush)
{
    const std::string plan = synthetic::rtepts({{"HOME", START_LAT, START_LON, 450},
                                                {"NORTH", START_LAT + 2.0, START_LON + 2.4, 2500},
                                                {"EAST", 49.5, 11.5, 300}},
                                               6, 0);
    const std::string path = route("turns.gpx", plantest::gpx(plan));
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 3);
    int i = 0;
    // Two fixes go in first, so that navigation starts from a known position.
    for (; i < 2; ++i) {
        fly(i);
    }
    NavStartNavigation();
    ASSERT_EQ(Navigator.status, NAV_TO_WAYPOINT);
    setCurrentScreen(SCREEN_HSI);
    {
        std::lock_guard lock(gps.mutex);
        NavRedrawScreen();
        FbFlush();
    }
    // ASSERT_TRUE on a plain comparison keeps a failure from printing two whole pictures, as
    // ASSERT_EQ would.
    ASSERT_TRUE(testutil::readFile(screenFile()) == backBuffer()) << "the first flush copies the whole frame";

    int roseTurns = 0;
    int lastDegree = -1;
    for (; i < 150; ++i) {
        fly(i);
        const std::string flushed = testutil::readFile(screenFile());
        ASSERT_TRUE(flushed == backBuffer()) << "fix " << i << ": the flush left out a drawn pixel, first at "
                                         << firstDifference(flushed, backBuffer());
        // Rounding can give 360, which the remainder folds to 0 so that north counts as one
        // heading. Starting from -1 makes the first fix count as a turn.
        const int degree = static_cast<int>(std::lround(synthetic::turningHeading(i, LEG_COURSE))) % 360;
        roseTurns += degree != lastDegree ? 1 : 0;
        lastDegree = degree;
    }
    // 150 fixes cover little more than 6 km of a first leg of over 200 km, so the first waypoint
    // is still ahead.
    EXPECT_EQ(Navigator.status, NAV_TO_WAYPOINT);
    EXPECT_GT(roseTurns, 10) << "the flight turns the rose";
}

// A receiver read as its bytes come (a slow serial line) gives the GSV of
// a second in a read after the one of its GGA: the count of satellites in
// view it brings is on the screen when that read is done, not one second
// later with the next batch.
TEST_F(FlushTest, ASentenceReadAfterItsBatchIsOnTheScreen)
{
    const std::string path = route("line.gpx", plantest::gpx(synthetic::rtepts(
                                                   {{"HOME", START_LAT, START_LON, 450}, {"NORTH", 49.0, 10.0, 900}}, 6, 0)));
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 2);
    fly(0);
    setCurrentScreen(SCREEN_HSI);
    {
        std::lock_guard lock(gps.mutex);
        NavRedrawScreen();
        FbFlush();
    }
    for (int i = 1; i < 4; ++i) {
        fly(i);
        const std::string gsv = synthetic::sentence("GPGSV,3,1,12,04,17,161,39,07,86,207,49,08,32,136,38,09,18,315,44");
        parseNmeaBuffer(gsv.data(), static_cast<long>(gsv.size()));
        EXPECT_EQ(gps.satsInView, 12);
        const std::string flushed = testutil::readFile(screenFile());
        ASSERT_TRUE(flushed == backBuffer()) << "second " << i << ": the count in view is not on the screen, first at "
                                         << firstDifference(flushed, backBuffer());
    }
}

} // namespace
