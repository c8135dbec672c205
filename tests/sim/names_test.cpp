// SPDX-License-Identifier: GPL-2.0-or-later
// Names with letters outside ASCII, as a pilot enters them: a plan whose file
// and waypoints are named in UTF-8 and a pilot and aircraft in config.xml. The
// screen and the IGC flight log show them spelled in ASCII, at every size.
#include "support/igc_check.h"
#include "support/menu_taps.h"
#include "support/screen_text.h"
#include "support/sim_runner.h"
#include "support/synthetic_flight.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testutil::SimExit;
using testutil::SimRun;

namespace {

// Default colours of the configuration.
constexpr std::uint16_t TEXT = 0x0F00;
constexpr std::uint16_t WARNING = 0xFF00;

struct Size {
    int width;
    int height;
};

class Names : public ::testing::TestWithParam<Size> {
protected:
    void SetUp() override
    {
        fs::create_directories(card + "Routes");
        fs::create_directories(card + "Tracks");
        testutil::writeFile(card + "config.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<PelmarindoveConfig>\n"
                            "  <pilot name=\"J\u00fcrgen M\u00fcller\"/>\n"
                            "  <aircraft><identity type=\"\u0421\u043a\u0430\u0443\u0442 C42\" "
                            "registration=\"D-M\u00c4BC\"/></aircraft>\n"
                            "</PelmarindoveConfig>\n");
        // A short hop from Kempten to Füssen.
        testutil::writeFile(card + "Routes/F\u00fcssen.gpx",
                            synthetic::gpx(synthetic::rtept("47.7236", "10.3347", "705", "Kempten") +
                                           synthetic::rtept("47.5700", "10.7000", "808", "F\u00fcssen")));
    }

    // What the screen picture shows from (x, y): the cells of count characters
    // that fit on the screen.
    static std::string shown(const testutil::ScreenImage& image, int x, int y, const std::string& text,
                             std::uint16_t fg)
    {
        const int fit = std::min(static_cast<int>(text.size()), (image.width - 9 - x) / 8 + 1);
        return testutil::readText(image, x, y, fit, fg);
    }

    static std::string fitting(const testutil::ScreenImage& image, int x, const std::string& text)
    {
        const int fit = std::min(static_cast<int>(text.size()), (image.width - 9 - x) / 8 + 1);
        return text.substr(0, static_cast<std::size_t>(fit));
    }

    // The IGC flight log once its header is on the card, or "".
    std::string igcText(double seconds)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& entry : fs::directory_iterator(card + "Tracks")) {
                if (entry.path().extension() == ".igc") {
                    std::string text = testutil::readFile(entry.path().string());
                    if (text.find("\r\nI013637SIU\r\n") != std::string::npos) {
                        return text;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    testutil::TempDir dir;
    std::string root = dir / "root";
    std::string card = root + "/mnt/sdcard/Pelmarindove/";
};

TEST_P(Names, AreShownAndLoggedSpelledInAscii)
{
    const Size size = GetParam();
    SimRun sim(root);
    const std::string chooser = sim.beside("chooser.png");
    const std::string hsi = sim.beside("hsi.png");
    // Open the chooser, load the plan, start the recorder, show the
    // instrument (ready to start: the first leg's end is the waypoint), fly.
    sim.start({"--size", std::to_string(size.width) + "x" + std::to_string(size.height), "--replay-speed", "0",
               "--fly", card + "Routes/F\u00fcssen.gpx", "--script",
               sim.script(testutil::tapsFor(size.width, size.height,
                                            "tap 110 65\nsnapshot " + chooser +
                                                "\ntap 310 225\ntap 310 105\ntap 310 65\nsnapshot " + hsi +
                                                "\nfly\n"))});
    const std::string igc = igcText(60 * testutil::slowdown());
    sim.sendSignal(SIGTERM);
    SimExit result = sim.wait(60 * testutil::slowdown());
    ASSERT_FALSE(result.timedOut) << sim.stderrText();
    EXPECT_EQ(result.status, 0) << sim.stderrText();

    const testutil::ScreenImage chosen = testutil::loadScreenPng(chooser);
    ASSERT_EQ(chosen.width, size.width) << "no chooser picture";
    const TextPlace name = menuLayout(size.width, size.height).selectedName;
    EXPECT_EQ(shown(chosen, name.x, name.y, "Fuessen.gpx", WARNING), fitting(chosen, name.x, "Fuessen.gpx"));

    const testutil::ScreenImage instrument = testutil::loadScreenPng(hsi);
    ASSERT_EQ(instrument.width, size.width) << "no instrument picture";
    const int x = size.height + 28;
    if (size.height == 240) {
        // The narrow column: no room for the label, the status on the two rows above.
        EXPECT_EQ(testutil::readText(instrument, x, 72, 8, TEXT, NARROW_CHAR_PITCH), "Fuessen ");
    } else {
        // The waypoint's row, scaled by the screen's height.
        const int row = size.height == 480 ? 109 : 62;
        EXPECT_EQ(shown(instrument, x, row, "WPT: Fuessen ", TEXT), fitting(instrument, x, "WPT: Fuessen "));
    }

    ASSERT_FALSE(igc.empty()) << "no IGC flight log with its header\n" << sim.log();
    testutil::IgcLog log = testutil::readIgc(igc);
    ASSERT_TRUE(log.errors.empty()) << log.errors.front();
    for (const char* header :
         {"HFPLTPILOTINCHARGE:Juergen Mueller", "HFGTYGLIDERTYPE:Skaut C42", "HFGIDGLIDERID:D-MAeBC"}) {
        EXPECT_TRUE(std::find(log.headers.begin(), log.headers.end(), header) != log.headers.end())
            << header << "\n" << igc;
    }
    // The route log is a text file of the card: the names stay as they are.
    EXPECT_NE(testutil::readFile(card + "Routes/F\u00fcssen.txt").find("* Travel from Kempten to F\u00fcssen\n"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Names, ::testing::Values(Size {320, 240}, Size {480, 272}, Size {800, 480}),
                         [](const auto& param) {
                             return std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
                         });

} // namespace
