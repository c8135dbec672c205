// SPDX-License-Identifier: GPL-2.0-or-later
// Every button of the menus, touched through the touch pipe of a running
// simulator, with what the pilot then reads on the screen and in the log.
#include "support/screen_text.h"
#include "support/sim_runner.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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
constexpr std::uint16_t TITLE = 0xF000;
constexpr std::uint16_t BACKGROUND = 0x0000;

// One step of the tour: a touch, then the screen as the program left it.
struct Step {
    const char* what;
    int x;
    int y;
};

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

    // Runs the steps as a script (each tap waits until the program has acted
    // on it), with a snapshot before the first and after each but the last.
    void tour(const std::vector<Step>& steps)
    {
        // A touch on no button first: it waits until the menu is up and waiting.
        std::string script = "tap 470 5\nsnapshot " + shot(0) + "\n";
        for (std::size_t i = 0; i < steps.size(); ++i) {
            script += "tap " + std::to_string(steps[i].x) + " " + std::to_string(steps[i].y) + "\n";
            if (i + 1 < steps.size()) {
                script += "snapshot " + shot(i + 1) + "\n";
            }
        }
        SimExit result = sim.run({"--script", sim.script(script), "--snapshot", sim.beside("end.png")}, 60);
        ASSERT_FALSE(result.timedOut) << sim.stderrText();
        EXPECT_EQ(result.status, 0) << sim.stderrText();
    }

    std::string shot(std::size_t i) const { return sim.beside("step" + std::to_string(i) + ".png"); }

    // What the pilot read after step i (0: before the first touch).
    void look(std::size_t i) { image = testutil::loadScreenPng(i == SIZE_MAX ? sim.beside("end.png") : shot(i)); }

    std::string text(int x, int y, std::size_t count, std::uint16_t fg)
    {
        if (image.pixels.size() != 480u * 272u) {
            return "(no picture)";
        }
        return testutil::readText(image, x, y, static_cast<int>(count), fg);
    }

    std::string status(std::size_t count, std::uint16_t color = OK) { return text(10, 260, count, color); }

    // The face colour of the button whose box starts at (x, y).
    std::uint16_t face(int x, int y) { return image.pixels.empty() ? 0 : image.at(x + 2, y + 2); }

    testutil::TempDir dir;
    std::string root = dir / "root";
    std::string card = root + "/mnt/sdcard/Pelmarindove/";
    SimRun sim {root};
    testutil::ScreenImage image;
};

TEST_F(Menu, EveryButtonDoesWhatItSays)
{
    enum : std::size_t {
        START, CHOOSER, NEXT_ON_LAST, BACK, CHOOSER_AGAIN, LOADED, REVERSED, RECORDING, PAUSED, RESUMED, HSI_READY,
        BACK_FROM_HSI, NAVIGATING, BACK_FROM_NAV, UNLOADED, STOPPED, QUESTION, NOT_SWITCHED_OFF, QUESTION_AGAIN,
        NO_ANSWER
    };
    tour({
        {"Load flight plan", 110, 65},  {"    Next >>", 310, 105},          {"Back to menu", 110, 225},
        {"Load flight plan", 110, 65},  {"    LOAD", 310, 225},              {"Reverse flight plan", 110, 145},
        {"Start Track Recorder", 310, 105}, {"Pause Track Recorder", 310, 145}, {"Resume Track Recorder", 310, 145},
        {"Show HSI", 310, 65},          {"anywhere", 10, 10},              {"Start navigation", 110, 105},
        {"anywhere", 470, 260},         {"Unload flight plan", 110, 185},  {"Stop Track Recorder", 310, 105},
        {"EXIT", 300, 225},             {"No", 300, 225},                  {"EXIT", 300, 225},
        {"between the answers", 210, 225}, {"Yes", 110, 225},
    });

    look(START);
    EXPECT_EQ(status(30), "Found 1 GPX flight plan files.");
    EXPECT_EQ(face(20, 50), ENABLED) << "Load flight plan";
    EXPECT_EQ(face(20, 90), DISABLED) << "Start navigation";
    EXPECT_EQ(face(20, 130), DISABLED) << "Reverse flight plan";
    EXPECT_EQ(face(20, 170), DISABLED) << "Unload flight plan";
    EXPECT_EQ(face(220, 130), DISABLED) << "Pause Track Recorder";

    // The chooser: one plan, so neither Previous nor Next moves.
    look(CHOOSER);
    EXPECT_EQ(text(20, 35, 25, TEXT), "1 GPX flight plans found.");
    EXPECT_EQ(text(20, 70, 7, WARNING), "abc.gpx");
    EXPECT_EQ(face(20, 90), DISABLED) << "<< Previous";
    EXPECT_EQ(face(220, 90), DISABLED) << "    Next >>";
    look(NEXT_ON_LAST);
    EXPECT_EQ(text(20, 70, 7, WARNING), "abc.gpx");
    // Back to menu leaves no status line.
    look(BACK);
    EXPECT_EQ(text(30, 60, 16, LABEL), "Load flight plan");
    EXPECT_EQ(status(10), "          ");

    look(LOADED);
    EXPECT_EQ(status(35), "Loaded route: abc.gpx - 3 WayPoints");
    EXPECT_EQ(face(20, 90), ENABLED) << "Start navigation";
    EXPECT_EQ(face(20, 130), ENABLED) << "Reverse flight plan";
    EXPECT_EQ(face(20, 170), ENABLED) << "Unload flight plan";
    look(REVERSED);
    EXPECT_EQ(status(35), "Route reversed.                    ");

    look(RECORDING);
    EXPECT_EQ(status(23), "Track recorder started.");
    EXPECT_EQ(text(230, 100, 19, LABEL), "Stop Track Recorder");
    EXPECT_EQ(face(220, 130), ENABLED) << "Pause Track Recorder";
    look(PAUSED);
    EXPECT_EQ(status(23), "Track recorder paused. ");
    EXPECT_EQ(text(230, 140, 21, LABEL), "Resume Track Recorder");
    look(RESUMED);
    EXPECT_EQ(status(23), "Track recorder resumed.");
    EXPECT_EQ(text(230, 140, 20, LABEL), "Pause Track Recorder");

    // The navigation screen before navigation; any touch returns with the plan's
    // message.
    look(HSI_READY);
    EXPECT_EQ(text(300, 52, 19, TEXT), "NAV: Ready to start");
    look(BACK_FROM_HSI);
    EXPECT_EQ(status(35), "Loaded route: abc.gpx - 3 WayPoints");
    // Start navigation without a fix waits for one on the navigation screen.
    look(NAVIGATING);
    EXPECT_EQ(text(300, 52, 16, TEXT), "NAV: Waiting FIX");
    look(BACK_FROM_NAV);
    EXPECT_EQ(status(35), "Loaded route: abc.gpx - 3 WayPoints");
    EXPECT_EQ(face(20, 90), DISABLED) << "Start navigation, once started";

    look(UNLOADED);
    EXPECT_EQ(status(35), "Route unloaded.                    ");
    EXPECT_EQ(face(20, 130), DISABLED) << "Reverse flight plan";
    EXPECT_EQ(face(20, 170), DISABLED) << "Unload flight plan";
    look(STOPPED);
    EXPECT_EQ(status(23), "Track recorder stopped.");
    EXPECT_EQ(text(230, 100, 20, LABEL), "Start Track Recorder");
    EXPECT_EQ(face(220, 130), DISABLED) << "Pause Track Recorder";

    // EXIT asks; "No", where EXIT was, goes back to the menu as it was left.
    look(QUESTION);
    EXPECT_EQ(text(20, 20, 11, TITLE), "Switch off?");
    EXPECT_EQ(text(30, 220, 3, LABEL), "Yes");
    EXPECT_EQ(text(230, 220, 2, LABEL), "No");
    EXPECT_EQ(face(20, 210), ENABLED) << "Yes";
    EXPECT_EQ(face(220, 210), ENABLED) << "No";
    EXPECT_EQ(face(20, 50), BACKGROUND) << "no menu button stays on the question";
    look(NOT_SWITCHED_OFF);
    EXPECT_EQ(text(230, 220, 4, LABEL), "EXIT");
    EXPECT_EQ(status(23), "Track recorder stopped.");
    look(QUESTION_AGAIN);
    EXPECT_EQ(text(20, 20, 11, TITLE), "Switch off?");
    // A touch beside both answers is none.
    look(NO_ANSWER);
    EXPECT_EQ(text(20, 20, 11, TITLE), "Switch off?");

    // The last picture: the EXIT message stays while the program shuts down.
    look(SIZE_MAX);
    EXPECT_EQ(status(31, WARNING), "Exit: releasing all... Goodbye!");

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
