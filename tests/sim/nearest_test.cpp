// SPDX-License-Identifier: GPL-2.0-or-later
// Nearest and Direct-to through pelmarindove-sim: a plan loaded and then
// replaced by a direct-to to the field touched, which the flight reaches; a
// screen without a position and a card without waypoints.
#include "support/menu_taps.h"
#include "support/screen_text.h"
#include "support/sim_runner.h"
#include "support/synthetic_flight.h"
#include "support/testutil.h"

#include "app/nearest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;
using testutil::SimExit;
using testutil::SimRun;

namespace {

// Default colours of the configuration.
constexpr std::uint16_t TEXT = 0x0F00;
constexpr std::uint16_t WARNING = 0xFF00;

class NearestSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"Routes", "Tracks", "Waypoints"}) {
            fs::create_directories(card + folder);
        }
    }

    // The program shut down as after EXIT.
    static void expectShutdown(SimRun& sim)
    {
        sim.sendSignal(SIGTERM);
        const SimExit result = sim.wait(30);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 0) << sim.stderrText();
    }

    // Where the first line of a row of the Nearest list stands.
    static int rowY(int width, int height, int row)
    {
        const NearestLayout l = nearestLayout(width, height);
        return l.listTop + row * l.rowPitch + (l.rowPitch - TEXT_LINE_PITCH - 8) / 2;
    }

    testutil::TempDir dir;
    std::string root = dir / "root";
    std::string card = root + "/mnt/sdcard/Pelmarindove/";
};

// The plan goes north-east from Field by Mid to Home; the card knows Home as
// an airfield. On the ground at Field the pilot loads the plan, opens Nearest,
// touches Home and GO: the plan is unloaded, the direct-to flown, and the
// flight along the plan ends it at Home.
TEST_F(NearestSim, DirectToTheFieldTouchedEndsThere)
{
    const std::string plan = card + "Routes/line.gpx";
    testutil::writeFile(plan, synthetic::gpx(synthetic::rtepts(
                                  {{"Field", 45.000, 9.000, 150}, {"Mid", 45.030, 9.040, 600}, {"Home", 45.060, 9.080, 300}},
                                  3, 0)));
    testutil::writeFile(card + "Waypoints/fields.cup",
                        "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\n"
                        "\"Home\",HOM,IT,4503.600N,00904.800E,300m,5,045,900m,,\n"
                        "\"Mast\",MST,IT,4501.000N,00901.000E,800m,1,,,,\n");
    SimRun sim(root);
    const int row0 = rowY(480, 272, 0) + 5;
    // Load the plan, start the flight, and once there is a fix: Nearest, the
    // first airfield, GO.
    sim.start({"--replay-speed", "10", "--fly", plan, "--script",
               sim.script("tap 110 65\ntap 310 225\nfly\nwait 0.5\ntap 310 185\ntap 240 " + std::to_string(row0)
                          + "\ntap 310 225\n")});
    ASSERT_TRUE(testutil::waitForScreenText(sim, 480, 272, 308, 52, "AV: Nav ended", TEXT, 120 * testutil::slowdown()))
        << "[" << testutil::screenText(sim, 480, 272, 300, 52, 14, TEXT) << "]" << sim.log() << sim.stderrText();
    EXPECT_EQ(testutil::screenText(sim, 480, 272, 300, 62, 12, TEXT), "WPT: Nowhere");
    const std::string routeLog = testutil::readFile(card + "Routes/line.txt");
    expectShutdown(sim);

    const std::string log = sim.log();
    EXPECT_NE(log.find("Loaded route: line.gpx - 3 WayPoints\n"), std::string::npos) << log;
    const std::size_t direct = log.find("Direct to Home: ");
    ASSERT_NE(direct, std::string::npos) << log;
    EXPECT_NE(log.find(" (line.gpx unloaded)\n", direct), std::string::npos) << log;
    EXPECT_NE(log.find("Nearest waypoint is: Present position No: 0 at 0.000000 Km\nNext waypoint is: Home\n"), std::string::npos) << log;
    // The direct-to wrote no route log; the plan's is as its load left it.
    std::set<std::string> routes;
    for (const auto& e : fs::directory_iterator(card + "Routes")) {
        routes.insert(e.path().filename().string());
    }
    EXPECT_EQ(routes, (std::set<std::string> {"line.gpx", "line.txt"}));
    EXPECT_NE(routeLog.find("* Travel from Mid to Home"), std::string::npos) << routeLog;
}

// Before the first fix the list is empty and says why; with a fix, a card
// whose Waypoints/ folder is empty says it has no airfields.
TEST_F(NearestSim, WithoutAFixAndWithoutWaypoints)
{
    SimRun sim(root);
    sim.start({"--size", "320x240", "--script", sim.script(testutil::tapsFor(320, 240, "tap 310 185\n"))});
    const int y = rowY(320, 240, 0);
    ASSERT_TRUE(testutil::waitForScreenText(sim, 320, 240, 8, y, "No position yet", WARNING, 20 * testutil::slowdown()))
        << "[" << testutil::screenText(sim, 320, 240, 8, y, 15, WARNING) << "]" << sim.log() << sim.stderrText();
    ASSERT_TRUE(sim.waitForPath(root + "/var/run/gpsfeed", 20, true));
    bool listed = false;
    for (int second = 0; second < 40 && !listed; ++second) {
        const std::string time = synthetic::nmeaTime(36000 + second);
        sim.nmea(synthetic::sentence("GPRMC," + time + ",A,4600.000,N,00900.000,E,0.0,0.0,200626,,,A")
                 + synthetic::sentence("GPGGA," + time + ",4600.000,N,00900.000,E,1,07,1.0,500.0,M,48.0,M,,")
                 + synthetic::sentence("GPGSA,A,3,01,02,03,04,05,06,07,,,,,,1.5,1.0,1.1"));
        listed = testutil::waitForScreenText(sim, 320, 240, 8, y, "No airfields on the card", WARNING, 0.5);
    }
    EXPECT_TRUE(listed) << "[" << testutil::screenText(sim, 320, 240, 8, y, 24, WARNING) << "]" << sim.log();
    expectShutdown(sim);
    EXPECT_NE(sim.log().find("Waypoints: 0 loaded from 0 files."), std::string::npos) << sim.log();
}

} // namespace
