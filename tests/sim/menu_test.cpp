// Every button of the menus, touched through the touch pipe of a running
// simulator, with what the pilot then reads on the screen and in the log.
#include "support/screen_text.h"
#include "support/sim_runner.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using testutil::SimExit;
using testutil::SimRun;

namespace {

// Default colours of the configuration.
constexpr std::uint16_t TEXT = 0x0F00;
constexpr std::uint16_t OK = 0x0F00;
constexpr std::uint16_t WARNING = 0xFF00;
constexpr std::uint16_t LABEL = 0xFFF0;
constexpr std::uint16_t ENABLED = 0x00F0;
constexpr std::uint16_t DISABLED = 0x00B0;

class Menu : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(card + "Routes");
        fs::create_directories(card + "Tracks");
        testutil::writeFile(card + "Routes/abc.gpx",
                            "<gpx><rte>"
                            "<rtept lat=\"45.0\" lon=\"9.0\"><name>A</name></rtept>"
                            "<rtept lat=\"45.5\" lon=\"9.0\"><name>B</name></rtept>"
                            "<rtept lat=\"45.5\" lon=\"10.0\"><name>C</name></rtept>"
                            "</rte></gpx>");
    }

    testutil::ScreenImage image() { return {480, 272, sim.screen()}; }

    std::string text(int x, int y, std::size_t count, std::uint16_t fg)
    {
        testutil::ScreenImage shot = image();
        if (shot.pixels.size() != 480u * 272u) {
            return {};
        }
        return testutil::readText(shot, x, y, static_cast<int>(count), fg);
    }

    // Waits until the text stands on the screen, then lets the main loop reach its wait.
    bool showsText(int x, int y, const std::string& expected, std::uint16_t fg)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (text(x, y, expected.size(), fg) == expected) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "expected \"" << expected << "\" at " << x << "," << y << ", found \""
                      << text(x, y, expected.size(), fg) << "\"";
        return false;
    }

    bool status(const std::string& message, std::uint16_t color = OK) { return showsText(10, 260, message, color); }

    // The face colour of the button whose box starts at (x, y).
    std::uint16_t face(int x, int y) { return image().at(x + 2, y + 2); }

    testutil::TempDir dir;
    std::string root = dir / "root";
    std::string card = root + "/mnt/sdcard/Pelmarindove/";
    SimRun sim {root};
};

TEST_F(Menu, EveryButtonDoesWhatItSays)
{
    sim.start();
    ASSERT_TRUE(status("Found 1 GPX flight plan files."));
    EXPECT_EQ(face(20, 50), ENABLED) << "Load flight plan";
    EXPECT_EQ(face(20, 90), DISABLED) << "Start navigation";
    EXPECT_EQ(face(20, 130), DISABLED) << "Reverse flight plan";
    EXPECT_EQ(face(20, 170), DISABLED) << "Unload flight plan";
    EXPECT_EQ(face(220, 130), DISABLED) << "Pause Track Recorder";

    // The chooser: one plan, so neither Previous nor Next moves; Back leaves no status line.
    sim.touch(110, 65);
    ASSERT_TRUE(showsText(20, 35, "1 GPX flight plans found.", TEXT));
    EXPECT_EQ(text(20, 70, 7, WARNING), "abc.gpx");
    EXPECT_EQ(face(20, 90), DISABLED) << "<< Previous";
    EXPECT_EQ(face(220, 90), DISABLED) << "    Next >>";
    sim.touch(310, 105);
    sim.touch(110, 225);
    ASSERT_TRUE(showsText(30, 60, "Load flight plan", LABEL));
    EXPECT_EQ(text(10, 260, 10, OK), "          ") << "no status line after Back to menu";

    sim.touch(110, 65);
    ASSERT_TRUE(showsText(20, 35, "1 GPX flight plans found.", TEXT));
    sim.touch(310, 225);
    ASSERT_TRUE(status("Loaded route: abc.gpx - 3 WayPoints"));
    EXPECT_EQ(face(20, 90), ENABLED) << "Start navigation";
    EXPECT_EQ(face(20, 130), ENABLED) << "Reverse flight plan";
    EXPECT_EQ(face(20, 170), ENABLED) << "Unload flight plan";

    sim.touch(110, 145);
    ASSERT_TRUE(status("Route reversed.                "));

    sim.touch(310, 105);
    ASSERT_TRUE(status("Track recorder started."));
    EXPECT_EQ(text(230, 100, 19, LABEL), "Stop Track Recorder");
    EXPECT_EQ(face(220, 130), ENABLED) << "Pause Track Recorder";
    sim.touch(310, 145);
    ASSERT_TRUE(status("Track recorder paused. "));
    EXPECT_EQ(text(230, 140, 21, LABEL), "Resume Track Recorder");
    sim.touch(310, 145);
    ASSERT_TRUE(status("Track recorder resumed."));
    EXPECT_EQ(text(230, 140, 20, LABEL), "Pause Track Recorder");

    // The navigation screen before navigation; any touch returns with the plan's message.
    sim.touch(310, 65);
    ASSERT_TRUE(showsText(308, 52, "AV: Ready to start", TEXT));
    sim.touch(10, 10);
    ASSERT_TRUE(status("Loaded route: abc.gpx - 3 WayPoints"));

    // Start navigation without a fix waits for one on the navigation screen.
    sim.touch(110, 105);
    ASSERT_TRUE(showsText(308, 52, "AV: Waiting FIX", TEXT));
    sim.touch(470, 260);
    ASSERT_TRUE(status("Loaded route: abc.gpx - 3 WayPoints"));
    EXPECT_EQ(face(20, 90), DISABLED) << "Start navigation, once started";

    sim.touch(110, 185);
    ASSERT_TRUE(status("Route unloaded.                    "));
    EXPECT_EQ(face(20, 130), DISABLED) << "Reverse flight plan";
    EXPECT_EQ(face(20, 170), DISABLED) << "Unload flight plan";

    sim.touch(310, 105);
    ASSERT_TRUE(status("Track recorder stopped."));
    EXPECT_EQ(text(230, 100, 20, LABEL), "Start Track Recorder");
    EXPECT_EQ(face(220, 130), DISABLED) << "Pause Track Recorder";

    sim.touch(300, 225);
    SimExit result = sim.wait(30);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << sim.stderrText();
    EXPECT_EQ(text(10, 260, 31, WARNING), "Exit: releasing all... Goodbye!");

    std::string log = sim.log();
    std::size_t at = 0;
    for (const char* line : {"Found 1 GPX flight plan files.\n", "Loaded route: abc.gpx - 3 WayPoints\n",
                             "Track recorder started.\n", "Track recorder stopped.\n"}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    }
    for (const char* quiet : {"Route reversed.", "Route unloaded.", "paused", "resumed", "Goodbye"}) {
        EXPECT_EQ(log.find(quiet), std::string::npos) << quiet << " is shown, not logged";
    }
    EXPECT_NE(testutil::readFile(card + "Routes/abc.txt").find("\n\n\nREVERSED ROUTE\n\n* Travel from C to B\n"),
              std::string::npos);
    // Started and stopped without a fix: no track file.
    EXPECT_TRUE(fs::is_empty(card + "Tracks"));
}

} // namespace
