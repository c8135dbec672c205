// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program through pelmarindove-sim on temporary unit trees.
#include "support/menu_taps.h"
#include "support/screen_text.h"
#include "support/sim_runner.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <png.h>
#include <sstream>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::SimExit;
using testutil::SimRun;

namespace {

constexpr int WIDTH = 480;
constexpr int HEIGHT = 272;
constexpr std::uint16_t BUTTON_ENABLED = 0x00F0;  // default enabled button face
constexpr std::uint16_t BUTTON_DISABLED = 0x00B0; // default disabled button face
constexpr const char* EXIT_TAP = "tap 300 225\ntap 110 225\n"; // EXIT, then "Yes" to its question

const char* const UNIT_FOLDERS[] = {"mnt/sdcard/Pelmarindove/Routes", "mnt/sdcard/Pelmarindove/Tracks", "dev",
                                    "var/run", "proc/barcelona", "mnt/flash/sysfile"};

class Sim : public ::testing::Test {
protected:
    // A complete unit tree, as the simulator would create it, minus the hardware.
    void makeUnit()
    {
        for (const char* folder : UNIT_FOLDERS) {
            fs::create_directories(root + "/" + folder);
        }
    }

    bool isFifo(const std::string& path)
    {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }

    // Runs to EXIT through a script and checks that it ended as EXIT ends.
    SimExit runToExit(SimRun& sim, const std::string& taps = "", std::vector<std::string> args = {}, int width = 480,
                      int height = 272)
    {
        args.push_back("--script");
        args.push_back(sim.script(testutil::tapsFor(width, height, taps + EXIT_TAP)));
        SimExit result = sim.run(args);
        EXPECT_FALSE(result.timedOut) << "stderr: " << sim.stderrText();
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 0) << "stderr: " << sim.stderrText();
        return result;
    }

    testutil::TempDir dir;
    std::string root = dir / "root";
};

// Where each expected piece occurs in text, in this order; failures name the missing piece.
void expectInOrder(const std::string& text, const std::vector<std::string>& pieces)
{
    std::size_t at = 0;
    for (const std::string& piece : pieces) {
        std::size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: \"" << piece << "\"\nin:\n" << text;
        at = found + piece.size();
    }
}

bool allOf(const std::string& text, std::size_t from, std::size_t count, const char* allowed)
{
    return from + count <= text.size() && text.substr(from, count).find_first_not_of(allowed) == std::string::npos;
}

// "Started Pelmarindove v. 1.2.3 - Compiled: Mmm dd yyyy hh:mm:ss - host\n"
bool isBanner(const std::string& line)
{
    const std::string head = "Started Pelmarindove v. ";
    const std::string compiled = " - Compiled: ";
    if (line.rfind(head, 0) != 0 || line.empty() || line.back() != '\n') {
        return false;
    }
    std::size_t at = line.find(compiled);
    std::string version = line.substr(head.size(), at == std::string::npos ? 0 : at - head.size());
    if (at == std::string::npos || version.empty() || !allOf(version, 0, version.size(), "0123456789.")
        || std::count(version.begin(), version.end(), '.') != 2) {
        return false;
    }
    std::size_t date = at + compiled.size(); // "Dec 21 2026 09:16:16 - "
    const char* digits = "0123456789";
    return allOf(line, date, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ") && allOf(line, date + 1, 2, "abcdefghijklmnopqrstuvwxyz")
        && allOf(line, date + 4, 1, " 0123456789") && allOf(line, date + 5, 1, digits)
        && allOf(line, date + 7, 4, digits) && allOf(line, date + 12, 2, digits) && line.compare(date + 14, 1, ":") == 0
        && allOf(line, date + 15, 2, digits) && line.compare(date + 17, 1, ":") == 0 && allOf(line, date + 18, 2, digits)
        && line.compare(date + 20, 3, " - ") == 0 && line.size() > date + 24
        && line.find(' ', date + 23) == std::string::npos;
}

// The button box from (x, y), 180 x 31 clipped to the screen, outside the cells of its label
// (10, 10 in, 8 x 8 each).
void expectButtonFace(const std::vector<std::uint16_t>& pixels, int width, int height, int x, int y,
                      int labelLength, std::uint16_t face)
{
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width * height));
    int wrong = 0;
    for (int row = y; row <= y + 30 && row < height; ++row) {
        for (int col = x; col <= x + 179 && col < width; ++col) {
            // The label band, with room for a slanted label leaning 7 pixels left and its end cell.
            bool inLabel = row >= y + 10 && row < y + 18 && col >= x + 3 && col < x + 18 + 8 * labelLength;
            if (!inLabel && pixels[static_cast<std::size_t>(row * width + col)] != face) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels of the button at (" << x << ", " << y << ") not in colour 0x" << std::hex << face;
}

TEST_F(Sim, NoWritableLogLocationPrintsTheErrorAndLeavesTheScreenAlone)
{
    makeUnit();
    // The card folder is a plain file: no log can be created in it.
    fs::remove_all(root + "/mnt/sdcard/Pelmarindove");
    testutil::writeFile(root + "/mnt/sdcard/Pelmarindove", "not a folder");
    std::string screen(WIDTH * HEIGHT * 2, '\x5A');
    testutil::writeFile(root + "/dev/fb", screen);

    SimRun sim(root);
    SimExit result = sim.run();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(sim.stdoutText(), "ERROR: Unable to create the logFile file!\n");
    EXPECT_TRUE(testutil::readFile(root + "/dev/fb") == screen) << "the screen file was touched";
    EXPECT_EQ(testutil::readFile(root + "/mnt/sdcard/Pelmarindove"), "not a folder");
}

TEST_F(Sim, MissingFramebufferIsFatalAndNeverReplaced)
{
    makeUnit();
    fs::create_directory(root + "/dev/fb");

    SimRun sim(root);
    SimExit result = sim.run();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(sim.stdoutText(), "FATAL ERROR: Impossible to open the framebuffer.\n");
    EXPECT_EQ(sim.log(), "ERROR: Unable to start the Frame Buffer renderer!\n");
    EXPECT_TRUE(fs::is_directory(root + "/dev/fb"));
}

TEST_F(Sim, NormalStartLogsTheUnitDrawsTheMenuAndExits)
{
    makeUnit();
    testutil::writeFile(root + "/proc/barcelona/modelname", "GO 720\n");
    testutil::writeFile(root + "/mnt/flash/sysfile/id", "SN-0042\n");

    SimRun sim(root);
    // A touch on no button waits for the menu, which is then pictured.
    const std::string menuPicture = sim.beside("menu.png");
    runToExit(sim, "tap 470 5\nsnapshot " + menuPicture + "\n");
    EXPECT_EQ(sim.stdoutText(), "");
    std::string log = sim.log();
    EXPECT_TRUE(isBanner(log.substr(0, log.find('\n') + 1))) << log;
    expectInOrder(log, {"TomTom model name: GO 720\n",
                        // the serial number keeps its line feed
                        "TomTom device serial number ID: SN-0042\n\n", "Screen resolution: 480x272 pixel\n",
                        "WARNING: No GPX flight plan files found.\n"});

    // The menu: EXIT enabled, "Load flight plan" disabled without plans.
    const std::vector<std::uint16_t> menu = testutil::loadScreenPng(menuPicture).pixels;
    expectButtonFace(menu, WIDTH, HEIGHT, 220, 210, 4, BUTTON_ENABLED);
    expectButtonFace(menu, WIDTH, HEIGHT, 20, 50, 16, BUTTON_DISABLED);
    // The screen as it was left: EXIT's question, "Yes" touched, "No" where EXIT was.
    std::vector<std::uint16_t> pixels = sim.screen();
    expectButtonFace(pixels, WIDTH, HEIGHT, 20, 210, 3, BUTTON_ENABLED);
    expectButtonFace(pixels, WIDTH, HEIGHT, 220, 210, 2, BUTTON_ENABLED);
}

TEST_F(Sim, DeviceIdentityFiles)
{
    struct Case {
        const char* name;
        const char* model; // nullptr: no file
        const char* serial;
        std::vector<std::string> expected;
        const char* absent;
    };
    const Case cases[] = {
        {"both files missing", nullptr, nullptr,
         {"ERROR: unable to read TomTom device model name.\n", "ERROR: unable to read TomTom device serial number ID.\n"},
         "TomTom model name:"},
        {"empty files", "", "",
         {"ERROR: unable to read TomTom device model name.\n", "ERROR: unable to read TomTom device serial number ID.\n"},
         "TomTom device serial number ID:"},
        {"long model line, serial without line feed", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd\n", "X1",
         {"TomTom model name: ABCDEFGHIJKLMNOPQRSTUVWXYZ01\n", "TomTom device serial number ID: X1\n"},
         "ERROR: unable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir caseDir;
        std::string caseRoot = caseDir / "root";
        fs::create_directories(caseRoot + "/proc/barcelona");
        fs::create_directories(caseRoot + "/mnt/flash/sysfile");
        fs::create_directories(caseRoot + "/mnt/sdcard/Pelmarindove/Routes");
        if (c.model != nullptr) {
            testutil::writeFile(caseRoot + "/proc/barcelona/modelname", c.model);
        }
        if (c.serial != nullptr) {
            testutil::writeFile(caseRoot + "/mnt/flash/sysfile/id", c.serial);
        }
        SimRun sim(caseRoot);
        runToExit(sim);
        std::string log = sim.log();
        expectInOrder(log, c.expected);
        EXPECT_EQ(log.find(c.absent), std::string::npos) << log;
    }
}

TEST_F(Sim, FlightPlansAreFoundByNameInDirectoryOrder)
{
    makeUnit();
    std::string routes = root + "/mnt/sdcard/Pelmarindove/Routes";
    for (const char* name : {"a.gpx", "B.GPX", "notes.txt", "gpx"}) {
        testutil::writeFile(routes + "/" + name, "");
    }
    fs::create_directory(routes + "/flightgpx"); // taken by its name alone
    std::vector<std::string> listed;
    const std::set<std::string> plans {"a.gpx", "B.GPX", "flightgpx"};
    DIR* listing = opendir(routes.c_str());
    ASSERT_NE(listing, nullptr);
    while (dirent* entry = readdir(listing)) {
        if (plans.count(entry->d_name) != 0) {
            listed.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    ASSERT_EQ(listed.size(), 3u);

    // Load each plan in the chooser in turn: first rewind, then step to the plan, then LOAD.
    // None of them is a valid route, so each load names its path in the error it logs.
    std::string taps;
    for (int index = 0; index < 3; ++index) {
        taps += "tap 30 65\ntap 30 105\ntap 30 105\n";
        for (int step = 0; step < index; ++step) {
            taps += "tap 300 105\n";
        }
        taps += "tap 300 225\n";
    }
    SimRun sim(root);
    runToExit(sim, taps);
    std::string log = sim.log();
    EXPECT_NE(log.find("Found 3 GPX flight plan files.\n"), std::string::npos) << log;
    std::vector<std::string> loaded;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::string success = "Loaded route: ";
        const std::string failure = "ERROR ";
        std::size_t plan = line.find("/Routes/");
        if (line.rfind(success, 0) == 0 && line.find(" - ") != std::string::npos) {
            loaded.push_back(line.substr(success.size(), line.rfind(" - ") - success.size()));
        } else if (line.rfind(failure, 0) == 0 && plan != std::string::npos && line.find('\'', plan) != std::string::npos) {
            plan += 8;
            loaded.push_back(line.substr(plan, line.find('\'', plan) - plan));
        }
    }
    EXPECT_EQ(loaded, listed) << log;
}

class SimSignal : public Sim, public ::testing::WithParamInterface<int> {};

TEST_P(SimSignal, RunsTheShutdownOfExit)
{
    makeUnit();
    SimRun sim(root);
    std::string picture = sim.beside("running.png");
    // Two taps on an empty spot: after the second one the main loop has waited for a touch again.
    sim.start({"--script", sim.script("tap 5 5\ntap 5 5\nsnapshot " + picture + "\n")});
    ASSERT_TRUE(sim.waitForPath(picture)) << sim.stderrText();
    sim.sendSignal(GetParam());
    SimExit result = sim.wait();
    EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, 0);
    // The log is complete only when it was closed by the shutdown.
    expectInOrder(sim.log(), {"Started Pelmarindove v. ", "Screen resolution: 480x272 pixel\n",
                              "WARNING: No GPX flight plan files found.\n"});
    // The picture taken while it ran.
    std::string png = testutil::readFile(picture);
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x01\xe0\0\0\x01\x10", 8)) << "not 480 x 272";
}

INSTANTIATE_TEST_SUITE_P(TermIntAndHup, SimSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& param) {
    return param.param == SIGTERM ? "SIGTERM" : param.param == SIGINT ? "SIGINT" : "SIGHUP";
});

TEST_F(Sim, SmallScreenWorks)
{
    makeUnit();
    SimRun sim(root);
    runToExit(sim, "", {"--size", "320x240"}, 320, 240);
    EXPECT_NE(sim.log().find("Screen resolution: 320x240 pixel\n"), std::string::npos) << sim.log();
    EXPECT_EQ(fs::file_size(root + "/dev/fb"), 320u * 240u * 2u);
    // EXIT, in the compact grid's right column and last row.
    const TouchArea exit = menuTouchArea(menuLayout(320, 240), 1, 4);
    const std::vector<std::uint16_t> pixels = sim.screen();
    ASSERT_EQ(pixels.size(), 320u * 240u);
    for (auto [x, y] : {std::pair {exit.left, exit.top}, std::pair {exit.right - 1, exit.bottom}}) {
        EXPECT_EQ(pixels[static_cast<std::size_t>(y * 320 + x)], BUTTON_ENABLED) << x << ", " << y;
    }
}

TEST_F(Sim, MissingRootBecomesAFreshUnit)
{
    root = dir / "new/unit"; // not even its parent exists
    SimRun sim(root);
    runToExit(sim);
    for (const char* folder : UNIT_FOLDERS) {
        EXPECT_TRUE(fs::is_directory(root + "/" + folder)) << folder;
    }
    EXPECT_TRUE(fs::is_regular_file(root + "/dev/fb"));
    EXPECT_EQ(fs::file_size(root + "/dev/fb"), static_cast<std::uintmax_t>(WIDTH * HEIGHT * 2));
    EXPECT_TRUE(isFifo(root + "/dev/ts"));
    EXPECT_TRUE(isFifo(root + "/var/run/gpsfeed"));
    EXPECT_NE(sim.log().find("WARNING: No GPX flight plan files found.\n"), std::string::npos);
}

TEST_F(Sim, ExistingRootGetsOnlyTheMissingHardware)
{
    // A card without Routes or Tracks, a screen file of the wrong size, no pipes, no identity folders.
    std::string card = root + "/mnt/sdcard/Pelmarindove";
    fs::create_directories(card);
    fs::create_directories(root + "/dev");
    testutil::writeFile(card + "/keep.txt", "pilot's notes\n");
    testutil::writeFile(root + "/dev/fb", std::string(1000, '\x11'));

    SimRun sim(root);
    runToExit(sim);
    EXPECT_EQ(fs::file_size(root + "/dev/fb"), static_cast<std::uintmax_t>(WIDTH * HEIGHT * 2));
    EXPECT_TRUE(isFifo(root + "/dev/ts"));
    EXPECT_TRUE(isFifo(root + "/var/run/gpsfeed"));
    std::set<std::string> onCard;
    for (const auto& entry : fs::directory_iterator(card)) {
        onCard.insert(entry.path().filename().string());
    }
    EXPECT_EQ(onCard, (std::set<std::string> {"keep.txt", "log.txt"})) << "only the program's log may appear";
    EXPECT_EQ(testutil::readFile(card + "/keep.txt"), "pilot's notes\n");
    EXPECT_FALSE(fs::exists(root + "/proc"));
    EXPECT_FALSE(fs::exists(root + "/mnt/flash"));
    EXPECT_NE(sim.log().find("ERROR: could not open the Routes directory.\n"), std::string::npos) << sim.log();
}

// Reads an 8-bit RGB PNG into rows of r, g, b bytes.
bool readPng(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgb)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

TEST_F(Sim, SnapshotAtTheEndIsTheScreenInRgb)
{
    makeUnit();
    SimRun sim(root);
    std::string picture = sim.beside("end.png");
    runToExit(sim, "", {"--snapshot", picture});
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(readPng(picture, width, height, rgb)) << sim.stderrText();
    ASSERT_EQ(width, WIDTH);
    ASSERT_EQ(height, HEIGHT);

    // 0x00F0 is red 0, green 7 of 63, blue 16 of 31: 0, 28, 132 in eight bits.
    auto at = [&](int x, int y) { return rgb.data() + (static_cast<std::size_t>(y) * WIDTH + x) * 3; };
    const std::uint8_t* face = at(225, 212);
    EXPECT_EQ(face[0], 0);
    EXPECT_EQ(face[1], 28);
    EXPECT_EQ(face[2], 132);
    // Black background stays black, and every pixel matches the screen file's pixel.
    const std::uint8_t* corner = at(WIDTH - 1, HEIGHT - 1);
    EXPECT_EQ(corner[0] | corner[1] | corner[2], 0);
    std::vector<std::uint16_t> pixels = sim.screen();
    int mismatches = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            std::uint16_t p = pixels[static_cast<std::size_t>(y * WIDTH + x)];
            const std::uint8_t* c = at(x, y);
            // Each channel's top bits are the screen's bits.
            mismatches += (c[0] >> 3) != (p >> 11) || (c[1] >> 2) != ((p >> 5) & 0x3F) || (c[2] >> 3) != (p & 0x1F);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(Sim, OutsideTouchWritersComeAndGoWithoutWaking)
{
    makeUnit();
    SimRun sim(root);
    sim.start();
    ASSERT_TRUE(sim.waitForPath(root + "/dev/ts", 20, true));
    // Writers that open, write a touch on an empty spot and close again.
    sim.touch(5, 5);
    sim.touch(6, 6);
    std::this_thread::sleep_for(1500ms); // idle: nobody writes, the program must sleep
    auto end = std::chrono::steady_clock::now() + 30s;
    // EXIT and "Yes" to its question, in turn until the main loop has taken
    // both (a touch that comes while it draws is lost).
    const std::pair<std::uint16_t, std::uint16_t> exitThenYes[] = {{300, 225}, {110, 225}};
    for (int i = 0; sim.running() && std::chrono::steady_clock::now() < end; ++i) {
        sim.touch(exitThenYes[i % 2].first, exitThenYes[i % 2].second);
        SimExit result;
        if (sim.tryWait(0.1, result)) {
            EXPECT_EQ(result.status, 0);
            // A reader spinning on end-of-file would have burnt the idle time.
            EXPECT_LT(result.cpuSeconds, 0.75);
            return;
        }
    }
    FAIL() << "the program did not take EXIT from an outside writer";
}

// Without a display the window cannot open: said before anything starts.
TEST_F(Sim, WindowWithoutADisplayIsRefused)
{
    std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    std::string wayland = std::getenv("WAYLAND_DISPLAY") != nullptr ? std::getenv("WAYLAND_DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    SimRun sim(root);
    SimExit result = sim.run({"--window"});
    if (!display.empty()) {
        setenv("DISPLAY", display.c_str(), 1);
    }
    if (!wayland.empty()) {
        setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
    }
    EXPECT_EQ(result.status, 2);
    std::string err = sim.stderrText();
    EXPECT_TRUE(err.find("no display") != std::string::npos || err.find("without window support") != std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(root));
}

// A picture that cannot be written names the file as it was given; one the
// program's end was to leave fails the run.
TEST_F(Sim, SnapshotThatCannotBeWrittenIsAnError)
{
    makeUnit();
    std::string blocked = dir / "blocked";
    fs::create_directories(blocked);
    // A folder where the picture should go: the rename cannot replace it.
    fs::create_directories(blocked + "/picture.png");
    SimRun sim(root);
    std::string script = sim.script("snapshot " + blocked + "/picture.png\n" + EXIT_TAP);
    SimExit result = sim.run({"--script", script, "--snapshot", blocked + "/picture.png"});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 2) << sim.stderrText();
    std::string err = sim.stderrText();
    std::string expected = "snapshot: cannot write " + blocked + "/picture.png: ";
    std::size_t first = err.find(expected);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find(expected, first + 1), std::string::npos) << "both pictures fail: " << err;
    EXPECT_EQ(err.find(".part"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(blocked + "/picture.png.part"));
}

TEST_F(Sim, HelpAndBadUsage)
{
    {
        SimRun sim(root);
        SimExit result = sim.run({"--help"});
        EXPECT_EQ(result.status, 0);
        for (const char* option : {"--root", "--size", "--nmea", "--replay-speed", "--script", "--snapshot", "--fly",
                                   "--cruise", "--climb", "--wind", "--window", "--scale", "--version"}) {
            EXPECT_NE(sim.stdoutText().find(option), std::string::npos) << option;
        }
        EXPECT_FALSE(fs::exists(root));
    }
    {
        SimRun sim(root);
        SimExit result = sim.run({"--version"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(sim.stdoutText(), "pelmarindove-sim 1.0.0\n");
        EXPECT_FALSE(fs::exists(root));
    }
    std::string badScript = dir / "bad.txt";
    testutil::writeFile(badScript, "# fine\ntap 10 20\npress 1 2\n");
    const std::vector<std::vector<std::string>> usages = {
        {"--size", "480"},           {"--size", "0x272"},  {"--size", "480x272x3"}, {"--replay-speed", "-1"},
        {"--replay-speed", "fast"},  {"--bogus"},          {"--script"},            {"--script", badScript},
        {"--script", dir / "none"},
    };
    for (const auto& args : usages) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args.back() : ""));
        SimRun sim(root);
        SimExit result = sim.run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(sim.stdoutText(), "");
        EXPECT_NE(sim.stderrText(), "");
        EXPECT_FALSE(fs::exists(root)) << "nothing may be created on bad usage";
    }

    // What the simulator cannot begin with, and what its message must name.
    std::string plan = dir / "plan.gpx";
    testutil::writeFile(plan, "<gpx><rte><rtept lat=\"45\" lon=\"9\"/><rtept lat=\"45.1\" lon=\"9\"/></rte></gpx>");
    std::string tracksOnly = dir / "tracks.gpx";
    testutil::writeFile(tracksOnly, "<gpx><trk/></gpx>");
    std::string flyScript = dir / "fly.txt";
    testutil::writeFile(flyScript, "wait 1\nfly\n");
    const std::string missing = dir / "none/x";
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
        {{"--size", "319x240"}, "too small: the screens are laid out for 320x240 and larger"},
        {{"--size", "480x200"}, "too small"},
        {{"--nmea", missing}, missing + ": No such file or directory"},
        {{"--nmea", dir.path()}, dir.path() + ": Is a directory"},
        {{"--fly", missing}, missing + ": No such file or directory"},
        {{"--fly", tracksOnly}, tracksOnly + " holds no route"},
        {{"--fly", plan, "--nmea", plan}, "exclude each other"},
        {{"--cruise", "200"}, "needs --fly"},
        {{"--fly", plan, "--cruise", "20"}, "--cruise wants km/h from 60 to 1000, not: 20"},
        {{"--fly", plan, "--climb", "nan"}, "--climb wants"},
        {{"--fly", plan, "--wind", "90"}, "--wind wants DEG/KT"},
        {{"--fly", plan, "--wind", "90/200"}, "wind must be below 70 % of the cruise speed"},
        {{"--script", flyScript}, "fly.txt:2: fly needs --fly"},
        {{"--scale", "3"}, "needs --window"},
        {{"--window", "--scale", "0"}, "--scale wants a whole number"},
        {{"--window", "--scale", "2.5"}, "--scale wants a whole number"},
        {{"--snapshot", missing + ".png"}, "cannot write the snapshot " + missing + ".png: No such file or directory"},
    };
    for (const auto& [args, reason] : refusals) {
        SCOPED_TRACE(args.front() + " " + args.back());
        SimRun sim(root);
        SimExit result = sim.run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(sim.stdoutText(), "");
        EXPECT_NE(sim.stderrText().find(reason), std::string::npos) << sim.stderrText();
        EXPECT_FALSE(fs::exists(root)) << "nothing may be created before the program starts";
    }
    SimRun sim(root);
    sim.run({"--script", badScript});
    EXPECT_NE(sim.stderrText().find("bad.txt:3: unknown command: press"), std::string::npos) << sim.stderrText();
}

} // namespace
