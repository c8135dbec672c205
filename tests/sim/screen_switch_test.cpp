// SPDX-License-Identifier: GPL-2.0-or-later
// Switching between the menu and the navigation screen while a fast replay
// keeps the GPS thread drawing: every menu the pilot gets back is the menu,
// whole, with nothing of the navigation screen on it.
#include "support/screen_text.h"
#include "support/sim_runner.h"
#include "support/synthetic_flight.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

using testutil::SimExit;
using testutil::SimRun;

namespace {

constexpr int CYCLES = 150;

// Taps "Show HSI", then anywhere on the navigation screen to return, and
// takes a snapshot of the menu it returned to, cycles times.
std::string switchingScript(const SimRun& sim, int cycles)
{
    // A touch on no button first: it waits until the menu is up.
    std::string script = "tap 470 5\n";
    for (int i = 0; i < cycles; ++i) {
        script += "tap 310 65\ntap 240 136\nsnapshot " + sim.beside("menu" + std::to_string(i) + ".png") + "\n";
    }
    return script + "tap 300 225\ntap 110 225\n"; // EXIT, "Yes"
}

// The pixels that differ between two pictures of the same size, but for a
// status line that says the receiver is lost: once the replay has ended and
// five seconds have passed, the menu says so (the cycles may outlast it on a
// slow machine), and nothing else on it may differ.
int differingPixels(const testutil::ScreenImage& shown, const testutil::ScreenImage& menu)
{
    constexpr std::uint16_t CAUTION = 0xF000;
    constexpr int LINE_X = 10;
    constexpr int LINE_Y = 260;
    constexpr int LOST_LENGTH = 31; // "GPS: no data since HH:MM:SS UTC"
    const std::string line = testutil::readText(shown, LINE_X, LINE_Y, LOST_LENGTH, CAUTION);
    const bool lost = line.rfind("GPS: no data since ", 0) == 0 && line.substr(LOST_LENGTH - 4) == " UTC";
    int count = 0;
    for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
        const int x = static_cast<int>(i % static_cast<std::size_t>(shown.width));
        const int y = static_cast<int>(i / static_cast<std::size_t>(shown.width));
        const bool inLostLine = lost && y >= LINE_Y && y < LINE_Y + 8 && x >= LINE_X && x < LINE_X + 8 * LOST_LENGTH;
        count += shown.pixels[i] != menu.pixels[i] && !inLostLine;
    }
    return count;
}

TEST(ScreenSwitch, EveryMenuShownDuringAFastReplayIsTheMenuWhole)
{
    testutil::TempDir dir;
    // An hour of the turning flight, replayed as fast as the pipe takes it:
    // the GPS thread draws on the navigation screen without a pause.
    const std::string flight = dir / "flight.nmea";
    testutil::writeFile(flight, synthetic::turningFlightLog(3600, {47.2, 8.6}, 48.0));

    // The menu the switch returns to, drawn with no fix ever arriving.
    SimRun quiet {dir / "quiet"};
    SimExit ended = quiet.run({"--script", quiet.script(switchingScript(quiet, 1))}, 60);
    ASSERT_EQ(ended.status, 0) << quiet.stderrText();
    const testutil::ScreenImage menu = testutil::loadScreenPng(quiet.beside("menu0.png"));
    ASSERT_EQ(menu.pixels.size(), 480u * 272u);

    SimRun sim {dir / "busy"};
    ended = sim.run({"--nmea", flight, "--replay-speed", "1200", "--script", sim.script(switchingScript(sim, CYCLES))},
                    240);
    ASSERT_FALSE(ended.timedOut) << sim.stderrText();
    ASSERT_EQ(ended.status, 0) << sim.stderrText();

    int torn = 0;
    std::string which;
    for (int i = 0; i < CYCLES; ++i) {
        testutil::ScreenImage shown = testutil::loadScreenPng(sim.beside("menu" + std::to_string(i) + ".png"));
        ASSERT_EQ(shown.pixels.size(), menu.pixels.size()) << "snapshot " << i;
        if (int differing = differingPixels(shown, menu); differing != 0) {
            ++torn;
            which += " " + std::to_string(i) + " (" + std::to_string(differing) + " pixels)";
        }
    }
    EXPECT_EQ(torn, 0) << "menus with pieces of another screen:" << which;
}

} // namespace
