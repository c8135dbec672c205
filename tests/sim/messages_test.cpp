// SPDX-License-Identifier: GPL-2.0-or-later
// What goes wrong is said where the pilot looks: on the status line of the
// main menu, read back from the screen of a running simulator, as well as in
// the log.
#include "support/menu_taps.h"
#include "support/screen_text.h"
#include "support/sim_runner.h"
#include "support/synthetic_flight.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using testutil::SimExit;
using testutil::SimRun;

namespace {

// Default colours of the configuration.
constexpr std::uint16_t OK = 0x0F00;
constexpr std::uint16_t WARNING = 0xFF00;
constexpr std::uint16_t CAUTION = 0xF000;

using Size = std::pair<int, int>;

class PilotMessages : public ::testing::TestWithParam<Size> {
protected:
    void SetUp() override
    {
        fs::create_directories(card + "Routes");
        fs::create_directories(card + "Tracks");
    }

    // Runs the script with EXIT and its "Yes" after it; each "snapshot @N" becomes a picture
    // that look(N) reads.
    void run(std::string script)
    {
        for (std::size_t at = script.find('@'); at != std::string::npos; at = script.find('@', at)) {
            std::size_t end = script.find('\n', at);
            script.replace(at, end - at, shot(std::stoul(script.substr(at + 1, end - at - 1))));
        }
        const auto [width, height] = GetParam();
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SimExit result = sim.run(
            {"--size", size, "--script", sim.script(testutil::tapsFor(width, height, script + "tap 300 225\ntap 110 225\n"))},
            60);
        ASSERT_FALSE(result.timedOut) << sim.stderrText();
        EXPECT_EQ(result.status, 0) << sim.stderrText();
    }

    std::string shot(std::size_t i) const { return sim.beside("shot" + std::to_string(i) + ".png"); }

    // The status line of picture i as far as the screen shows it; where it
    // wraps, its lines read one after the other, a blank between them.
    std::string status(std::size_t i, const std::string& expected, std::uint16_t color)
    {
        const auto [width, height] = GetParam();
        testutil::ScreenImage image = testutil::loadScreenPng(shot(i));
        if (image.width != width || image.height != height) {
            return "(no picture)";
        }
        const MenuLayout layout = menuLayout(width, height);
        const TextPlace at = layout.status;
        if (layout.statusLines == 1) {
            int fits = std::min(static_cast<int>(expected.size()), (width - at.x) / 8);
            return testutil::readText(image, at.x, at.y, fits, color);
        }
        std::string shown;
        for (int line = 0; line < layout.statusLines; ++line) {
            std::string text =
                testutil::readText(image, at.x, at.y + line * layout.statusLinePitch, layout.statusChars, color);
            text.erase(text.find_last_not_of(' ') + 1);
            if (!text.empty()) {
                shown += (shown.empty() ? "" : " ") + text;
            }
        }
        return shown;
    }

    // expected as far as the screen has room for it: whole where the line
    // wraps.
    std::string visible(const std::string& expected) const
    {
        const auto [width, height] = GetParam();
        const MenuLayout layout = menuLayout(width, height);
        if (layout.statusLines > 1) {
            return expected;
        }
        return expected.substr(0, static_cast<std::size_t>((width - layout.status.x) / 8));
    }

    void expectInLog(const std::vector<std::string>& lines)
    {
        std::string log = sim.log();
        std::size_t at = 0;
        for (const std::string& line : lines) {
            at = log.find(line, at);
            ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\nin:\n" << log;
        }
    }

    testutil::TempDir dir;
    std::string root = dir / "root";
    std::string card = root + "/mnt/sdcard/Pelmarindove/";
    SimRun sim {root};
};

// A fault found at start-up stays on the menu, though the start-up goes on
// with other messages, until the pilot has seen it: the next action's
// message then replaces it.
TEST_P(PilotMessages, StartUpFaultsStayOnTheMenuUntilSeen)
{
    struct Case {
        const char* what;
        const char* config;
        const char* shown;
        std::uint16_t color;
        std::vector<std::string> logged; // in this order, around the message shown
    };
    const std::vector<Case> cases = {
        {"GPS device missing", "<PelmarindoveConfig><GPSreceiver devName=\"/dev/ttyUSB7\"/></PelmarindoveConfig>\n",
         "GPS: cannot open /dev/ttyUSB7: No such file or directory", CAUTION,
         {"Found 1 GPX flight plan files.\n", "ERROR: Can't open the GPS serial port or pipe on the chosen device.\n",
          "GPS: cannot open /dev/ttyUSB7: No such file or directory\n"}},
        {"config.xml not XML",
         "<?xml version=\"1.0\"?>\n<PelmarindoveConfig>\n  <aircraft><speeds cruise=150/></aircraft>\n"
         "</PelmarindoveConfig>\n",
         "ERROR: config.xml line 3: Error parsing element attribute; default settings used.", CAUTION,
         {"ERROR: config.xml line 3: Error parsing element attribute; default settings used.\n",
          "Found 1 GPX flight plan files.\n"}},
        {"misspelled key",
         "<?xml version=\"1.0\"?>\n<PelmarindoveConfig>\n  <aircraft><speeds crusie=\"150\"/><fuel/></aircraft>\n"
         "</PelmarindoveConfig>\n",
         "WARNING: config.xml line 3: unknown attribute \"crusie\" of <speeds>, ignored.", WARNING,
         {"WARNING: config.xml line 3: unknown attribute \"crusie\" of <speeds>, ignored.\n",
          "Found 1 GPX flight plan files.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        SetUp();
        testutil::writeFile(card + "config.xml", c.config);
        testutil::writeFile(card + "Routes/abc.gpx",
                            "<gpx><rte><rtept lat=\"45\" lon=\"9\"/><rtept lat=\"45.5\" lon=\"9\"/></rte></gpx>");
        // The first tap touches no button: it waits until the menu is up.
        run("tap 470 5\nsnapshot @0\ntap 310 105\nsnapshot @1\n");
        EXPECT_EQ(status(0, c.shown, c.color), visible(c.shown));
        EXPECT_EQ(status(1, "Track recorder started.", OK), visible("Track recorder started."));
        expectInLog(c.logged);
    }
}

// A plan that is refused says why, with the file's name; a plan whose
// departure is far from the aircraft loads with a warning. Neither refusal
// leaves a route log.
TEST_P(PilotMessages, LoadSaysWhyAPlanIsRefusedOrFar)
{
    testutil::writeFile(card + "Routes/bad.gpx", "<gpx>\n<rte>\n<rtept lat=\"45\" lon=\"9\"></rte>\n</gpx>\n");
    testutil::writeFile(card + "Routes/wpts.gpx",
                        "<gpx><wpt lat=\"45\" lon=\"9\"/><wpt lat=\"46\" lon=\"9\"/><trk><trkseg/></trk></gpx>");
    testutil::writeFile(card + "Routes/far.gpx",
                        "<gpx><rte><rtept lat=\"45\" lon=\"9\"/><rtept lat=\"45.5\" lon=\"9\"/></rte></gpx>");
    // One degree of latitude south of the departure: 111.195 km.
    std::string fix;
    for (int s = 0; s < 3; ++s) {
        const std::string utc = synthetic::nmeaTime(10 * 3600 + s);
        const std::string place = synthetic::nmeaLatitude(44.0) + "," + synthetic::nmeaLongitude(9.0);
        fix += synthetic::sentence("GPRMC," + utc + ",A," + place + ",0.0,0.0,200626,,");
        fix += synthetic::sentence("GPGGA," + utc + "," + place + ",1,08,0.9,150.0,M,47.0,M,,");
        fix += synthetic::sentence("GPGSA,A,3,1,2,3,4,5,6,7,8,,,,,1.6,0.9,1.3");
    }
    testutil::writeFile(sim.beside("fix.nmea"), fix);

    std::vector<std::string> listed;
    const std::set<std::string> plans {"bad.gpx", "wpts.gpx", "far.gpx"};
    DIR* listing = opendir((card + "Routes").c_str());
    ASSERT_NE(listing, nullptr);
    while (dirent* entry = readdir(listing)) {
        if (plans.count(entry->d_name) != 0) {
            listed.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    ASSERT_EQ(listed.size(), 3u);

    // The fix is replayed at its own pace, so it is in long before the first LOAD.
    std::string script = "tap 470 5\nnmea " + sim.beside("fix.nmea") + "\n";
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // The chooser keeps its selection: one step on to the next plan.
        script += std::string("tap 110 65\n") + (i > 0 ? "tap 310 105\n" : "") + "tap 310 225\nsnapshot @"
                  + std::to_string(i) + "\n";
    }
    run(script);

    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i]);
        if (listed[i] == "bad.gpx") {
            const std::string shown = "ERROR: bad.gpx line 3: Start-end tags mismatch";
            EXPECT_EQ(status(i, shown, CAUTION), visible(shown));
        } else if (listed[i] == "wpts.gpx") {
            const std::string shown = "No route in wpts.gpx: 2 waypoints, 1 track";
            EXPECT_EQ(status(i, shown, CAUTION), visible(shown));
        } else {
            const std::string shown = "WARNING: the plan starts 111 km from here.";
            EXPECT_EQ(status(i, shown, WARNING), visible(shown));
        }
    }
    expectInLog({"Loaded route: far.gpx - 2 WayPoints\n", "WARNING: the plan starts 111 km from here.\n"});
    expectInLog({"ERROR: bad.gpx line 3: Start-end tags mismatch\n"});
    expectInLog({"No route in wpts.gpx: 2 waypoints, 1 track\n"});
    EXPECT_FALSE(testutil::fileExists(card + "Routes/bad.txt"));
    EXPECT_FALSE(testutil::fileExists(card + "Routes/wpts.txt"));
    EXPECT_TRUE(testutil::fileExists(card + "Routes/far.txt"));
}

// A recorder that cannot write its track stops by itself on the GPS side:
// the menu that shows meanwhile says why, at once, and offers to start it
// again.
TEST_P(PilotMessages, RecorderThatCannotWriteSaysSoOnTheMenu)
{
    // Where the track folder should be, a file: no track can be made.
    fs::remove_all(card + "Tracks");
    testutil::writeFile(card + "Tracks", "not a folder\n");
    std::string fix;
    for (int s = 0; s < 3; ++s) {
        const std::string utc = synthetic::nmeaTime(10 * 3600 + s);
        const std::string place = synthetic::nmeaLatitude(45.0) + "," + synthetic::nmeaLongitude(9.0);
        fix += synthetic::sentence("GPRMC," + utc + ",A," + place + ",0.0,0.0,200626,,");
        fix += synthetic::sentence("GPGGA," + utc + "," + place + ",1,08,0.9,150.0,M,47.0,M,,");
    }
    testutil::writeFile(sim.beside("fix.nmea"), fix);
    // No touch after the start of the recorder: the menu is drawn again by the
    // recorder's stop alone. The second touch of the button starts it again.
    run("tap 470 5\ntap 310 105\nnmea " + sim.beside("fix.nmea") + "\nwait 1\nsnapshot @0\ntap 310 105\n");
    const std::string shown = "BlackBox ERROR: Unable to write track file.";
    EXPECT_EQ(status(0, shown, CAUTION), visible(shown));
    expectInLog({"Track recorder started.\n", "BlackBox ERROR: Unable to write track file.\n",
                 "Track recorder started.\n"});
}

INSTANTIATE_TEST_SUITE_P(Screens, PilotMessages,
                         ::testing::Values(Size {480, 272}, Size {800, 480}, Size {320, 240}),
                         [](const auto& param) {
                             return std::to_string(param.param.first) + "x" + std::to_string(param.param.second);
                         });

} // namespace
