// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's live window on a virtual X display: mouse presses,
// drags and releases reach the program as touches, the window shows what the
// screen file holds, and closing it ends the program as "Yes" to EXIT does.
#include "support/screen_text.h"
#include "support/sim_runner.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef PELMARINDOVE_WINDOW_TESTS
#include <X11/Xlib.h>
#endif

// Runs the simulator in window mode on a private virtual X display and compares two views of it:
// the screen file, read through SimRun, and the window's own pixels, dumped by xwd. The fixture
// prepares a card with one flight plan, starts the display and sets the environment that later
// child processes inherit; TearDown puts it back. A test starts the simulator, takes the window id
// from findWindow, and waits for the menu text before it sends input. That id is what the xdotool
// gestures, the picture comparison and closeWindow work on.
extern char** environ;

namespace fs = std::filesystem;
using testutil::SimExit;
using testutil::SimRun;

namespace {

constexpr int WIDTH = 480;
constexpr int HEIGHT = 272;
// Screen pixel (x, y) fills the window block that starts at (2x, 2y), so the window must measure
// 960 x 544. Mouse positions in the tests are window pixels, twice the screen's.
constexpr int SCALE = 2;
// Default colours of the configuration.
constexpr std::uint16_t WARNING = 0xFF00;
constexpr std::uint16_t LABEL = 0xFFF0;

// The only call stands in the branch for builds with window support, so other builds would warn of
// an unused function. The name goes into the shell line unquoted and must be a plain word.
[[maybe_unused]] bool haveCommand(const char* name)
{
    std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// Standard output of a shell command, or "" when it fails.
std::string output(const std::string& command)
{
    std::string text;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[4096];
    std::size_t got = 0;
    // Reads by byte count, not by line or string, because an xwd picture contains zero bytes.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, got);
    }
    // A non-zero exit discards even text already read, so a search ended by timeout gives "" and
    // not half an answer.
    return pclose(pipe) == 0 ? text : std::string();
}

// An xwd picture: the header is big-endian, the pixels in the order it names.
struct XwdImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB

    // Pixels lie row by row from the top. Only the combined index is range-checked, so an x past
    // the width lands in a following row.
    std::uint32_t at(int x, int y) const { return rgb.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)); }
};

// Returns false, with image untouched, for data that is too short or in a layout the loop below
// does not read.
bool parseXwd(const std::string& data, XwdImage& image)
{
    // Builds the number byte by byte, so the host's own byte order does not matter: 00 00 03 C0
    // gives 960. The unsigned type keeps bytes above 7F from turning negative.
    auto card32 = [&](std::size_t index) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + index * 4;
        return (std::uint32_t {p[0]} << 24) | (std::uint32_t {p[1]} << 16) | (std::uint32_t {p[2]} << 8) | p[3];
    };
    // 100 bytes are 25 four-byte words, which covers the highest index read below, 19.
    if (data.size() < 100) {
        return false;
    }
    std::uint32_t headerSize = card32(0);
    std::uint32_t width = card32(4);
    std::uint32_t height = card32(5);
    std::uint32_t byteOrder = card32(7);
    std::uint32_t bitsPerPixel = card32(11);
    std::uint32_t bytesPerLine = card32(12);
    std::uint32_t masks[3] = {card32(14), card32(15), card32(16)};
    std::uint32_t colours = card32(19);
    // The pixels follow the header and a colour table of 12 bytes an entry: a header of 107 bytes
    // and 256 colours put them at 107 + 3072 = 3179.
    std::size_t start = headerSize + static_cast<std::size_t>(colours) * 12;
    if (bitsPerPixel != 32 || width == 0 || height == 0 || width > 10000 || height > 10000
        || start + static_cast<std::size_t>(bytesPerLine) * height > data.size()) {
        return false;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgb.assign(static_cast<std::size_t>(width) * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Rows advance by bytesPerLine, not width * 4, because a row may end in padding.
            const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + start + y * bytesPerLine + x * 4;
            std::uint32_t v = byteOrder == 0 ? (std::uint32_t {p[3]} << 24) | (std::uint32_t {p[2]} << 16)
                                                   | (std::uint32_t {p[1]} << 8) | p[0]
                                             : (std::uint32_t {p[0]} << 24) | (std::uint32_t {p[1]} << 16)
                                                   | (std::uint32_t {p[2]} << 8) | p[3];
            std::uint32_t rgb = 0;
            for (std::uint32_t mask : masks) {
                // Shifts each mask down to its lowest set bit and moves the pixel by the same
                // amount. With mask 0xFF0000 the shift is 16, so 0x123456 yields 0x12, and the
                // next two masks append 0x34 and 0x56. The test for zero keeps an empty mask from
                // looping for ever. The loop variable is a copy, so the masks stay whole for the
                // next pixel.
                int shift = 0;
                while (mask != 0 && (mask & 1) == 0) {
                    mask >>= 1;
                    ++shift;
                }
                rgb = (rgb << 8) | ((v >> shift) & mask & 0xFF);
            }
            image.rgb[y * width + x] = rgb;
        }
    }
    return true;
}

// Each test gets a fresh fixture, with its own directory and display. The class hides X11's global
// type of the same name, which is why closeWindow writes ::Window.
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef PELMARINDOVE_WINDOW_TESTS
        GTEST_SKIP() << "the simulator was built without window support (no SDL2 or X11 development files)";
#else
        // GTEST_SKIP returns from SetUp, so a missing tool ends it before any file or display is
        // made.
        for (const char* tool : {"xvfb-run", "xdotool", "xwd"}) {
            if (!haveCommand(tool)) {
                GTEST_SKIP() << tool << " not found: the window tests need xvfb-run, xdotool and xwd "
                             << "(Debian xvfb, xdotool, x11-apps)";
            }
        }
        fs::create_directories(card + "Routes");
        fs::create_directories(card + "Tracks");
        testutil::writeFile(card + "Routes/abc.gpx", "<gpx><rte>"
                                                     "<rtept lat=\"45.0\" lon=\"9.0\"><name>A</name></rtept>"
                                                     "<rtept lat=\"45.5\" lon=\"9.0\"><name>B</name></rtept>"
                                                     "</rte></gpx>");
        // Runs before the sanitizer options change, so xvfb-run keeps the original ones. A failed
        // assertion inside returns only from startDisplay; SetUp goes on, but the test body is not
        // run.
        startDisplay();
        if (const char* options = std::getenv("LSAN_OPTIONS")) {
            savedLsan_ = options;
        }
        // Only for the simulators started here: the window system's libraries keep memory to the end.
        setenv("LSAN_OPTIONS", "suppressions=" PELMARINDOVE_SOURCE_DIR "/tests/sim/window.lsan.supp:print_suppressions=0", 1);
        if (const char* options = std::getenv("TSAN_OPTIONS")) {
            savedTsan_ = options;
        }
        // And the renderer of the virtual display runs threads the thread sanitizer cannot follow.
        setenv("TSAN_OPTIONS", "suppressions=" PELMARINDOVE_SOURCE_DIR "/tests/sim/window.tsan.supp:print_suppressions=0", 1);
#endif
    }

    void TearDown() override
    {
        // Still -1 when SetUp skipped, and its negative would then name process 1. The minus sign
        // in kill addresses the whole process group, so the shell and the X server go along with
        // xvfb-run; waitpid then reaps xvfb-run, the direct child.
        if (xvfb_ > 0) {
            kill(-xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
        // Each variable is removed first and set again only if a value was saved; an empty saved
        // string counts as not set.
        unsetenv("DISPLAY");
        unsetenv("XAUTHORITY");
        unsetenv("LSAN_OPTIONS");
        if (!savedLsan_.empty()) {
            setenv("LSAN_OPTIONS", savedLsan_.c_str(), 1);
        }
        unsetenv("TSAN_OPTIONS");
        if (!savedTsan_.empty()) {
            setenv("TSAN_OPTIONS", savedTsan_.c_str(), 1);
        }
        if (!savedDisplay_.empty()) {
            setenv("DISPLAY", savedDisplay_.c_str(), 1);
        }
        if (!savedAuthority_.empty()) {
            setenv("XAUTHORITY", savedAuthority_.c_str(), 1);
        }
    }

    // A virtual display of our own: xvfb-run picks a free number and an
    // authority file, and tells them through a file.
    void startDisplay()
    {
        if (const char* d = std::getenv("DISPLAY")) {
            savedDisplay_ = d;
        }
        if (const char* a = std::getenv("XAUTHORITY")) {
            savedAuthority_ = a;
        }
        std::string said = dir / "display.txt";
        // The line is written under another name and then renamed, because the wait below looks
        // only for existence and could otherwise read a half-written file. xvfb-run keeps the
        // display up while its command runs, so the sleep limits a test to 600 seconds.
        std::string shell = "echo \"$DISPLAY $XAUTHORITY\" > '" + said + ".part' && mv '" + said + ".part' '" + said
                          + "' && exec sleep 600";
        // Depth 24 gives each channel 8 bits, enough for the comparison in mismatches, and the
        // screen has room for the 960 x 544 window.
        std::vector<std::string> words = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", "sh", "-c",
                                          shell};
        // The pointers lead into the strings of words, which must stay unchanged until the spawn
        // has returned.
        std::vector<char*> argv;
        for (std::string& w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group numbered like the child, so TearDown can signal it without
        // hitting the test program itself.
        posix_spawnattr_setpgroup(&attributes, 0);
        int failed = posix_spawnp(&xvfb_, "xvfb-run", nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        ASSERT_EQ(failed, 0) << "cannot start xvfb-run";
        // Waits at most 200 x 50 ms, or 10 seconds.
        for (int i = 0; i < 200 && !fs::exists(said); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string text = testutil::readFile(said);
        // Splits at the first blank: ":99 /tmp/a/Xauthority" gives display ":99" and the rest as
        // the authority file, whose trailing newline must go or the path would name no file.
        std::size_t blank = text.find(' ');
        ASSERT_NE(blank, std::string::npos) << "xvfb-run did not start a display";
        std::string display = text.substr(0, blank);
        std::string authority = text.substr(blank + 1);
        while (!authority.empty() && (authority.back() == '\n' || authority.back() == ' ')) {
            authority.pop_back();
        }
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XAUTHORITY", authority.c_str(), 1);
    }

    // The id of the simulator's window, waiting for it to be mapped.
    std::string findWindow()
    {
        std::string found = output("timeout 20 xdotool search --sync --onlyvisible --name '^Pelmarindove$' 2>/dev/null");
        // xdotool prints one id a line; the first is taken. The result is empty when nothing
        // appeared within 20 seconds.
        std::size_t end = found.find('\n');
        return end == std::string::npos ? found : found.substr(0, end);
    }

    std::string textOnScreen(SimRun& sim, int x, int y, std::size_t count, std::uint16_t fg)
    {
        testutil::ScreenImage image {WIDTH, HEIGHT, sim.screen()};
        // A screen file without all 130560 pixels reads as empty text, so waitForText simply tries
        // again.
        if (image.pixels.size() != static_cast<std::size_t>(WIDTH) * HEIGHT) {
            return {};
        }
        return testutil::readText(image, x, y, static_cast<int>(count), fg);
    }

    bool waitForText(SimRun& sim, int x, int y, const std::string& text, std::uint16_t fg, double seconds)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (textOnScreen(sim, x, y, text.size(), fg) == text) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Screen pixels that the window does not show as the file holds them
    // (each channel's top bits are the screen's bits; every window pixel of
    // the SCALE x SCALE block counts). -1 when there is no picture.
    long mismatches(SimRun& sim, const std::string& windowId)
    {
        XwdImage picture;
        if (!parseXwd(output("xwd -silent -id " + windowId), picture) || picture.width != WIDTH * SCALE
            || picture.height != HEIGHT * SCALE) {
            return -1;
        }
        // The screen is read after the window was dumped, so a drawing in between shows up as
        // differences; settledMismatches therefore repeats the comparison.
        std::vector<std::uint16_t> pixels = sim.screen();
        if (pixels.size() != static_cast<std::size_t>(WIDTH) * HEIGHT) {
            return -1;
        }
        long wrong = 0;
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                std::uint16_t p = pixels[static_cast<std::size_t>(y) * WIDTH + static_cast<std::size_t>(x)];
                for (int k = 0; k < SCALE * SCALE; ++k) {
                    // k runs over the block as (0,0), (1,0), (0,1), (1,1).
                    std::uint32_t c = picture.at(x * SCALE + k % SCALE, y * SCALE + k / SCALE);
                    // Compares the top 5, 6 and 5 bits of red, green and blue. For 0xFFF0 these
                    // are 31, 63 and 16, so a window blue from 0x80 to 0x87 matches.
                    wrong += ((c >> 19) & 0x1F) != (p >> 11u) || ((c >> 10) & 0x3F) != ((p >> 5u) & 0x3Fu)
                          || ((c >> 3) & 0x1F) != (p & 0x1Fu);
                }
            }
        }
        return wrong;
    }

    // Waits until the window shows the screen file exactly (it follows within a frame or two).
    long settledMismatches(SimRun& sim, const std::string& windowId)
    {
        long wrong = -1;
        // Up to 40 tries with 100 ms pauses, some 4 seconds plus the time of the dumps. The last
        // result is returned, which may be -1.
        for (int attempt = 0; attempt < 40; ++attempt) {
            wrong = mismatches(sim, windowId);
            if (wrong == 0) {
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return wrong;
    }

    // Asks the window to close, as a window manager's close button does.
    void closeWindow(const std::string& windowId)
    {
#ifdef PELMARINDOVE_WINDOW_TESTS
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        ::Window id = std::strtoul(windowId.c_str(), nullptr, 10);
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With no event mask the message goes to the client that created the window, which decides
        // itself how to close.
        XSendEvent(display, id, False, NoEventMask, &event);
        XFlush(display);
        XCloseDisplay(display);
#else
        (void)windowId;
#endif
    }

    // Members are initialised in this order: root needs dir, and card needs root.
    testutil::TempDir dir;
    std::string root = dir / "root";
    std::string card = root + "/mnt/sdcard/Pelmarindove/";
    pid_t xvfb_ = -1;
    std::string savedDisplay_;
    std::string savedAuthority_;
    std::string savedLsan_;
    std::string savedTsan_;
};

TEST_F(Window, ShowsTheScreenTakesTheMouseAsAFingerAndClosesLikeExit)
{
    SimRun sim(root);
    sim.start({"--window", "--scale", std::to_string(SCALE)});
    std::string id = findWindow();
    ASSERT_FALSE(id.empty()) << "no window appeared: " << sim.stderrText();
    ASSERT_TRUE(waitForText(sim, 30, 60, "Load flight plan", LABEL, 20)) << sim.stderrText();
    EXPECT_EQ(settledMismatches(sim, id), 0) << "the window shows the menu as the screen file holds it";

    // Pressed on an empty spot, dragged onto "Load flight plan" and held: a
    // finger on the glass does nothing yet; the release there opens the chooser.
    // A touch that comes while the program draws may be lost, so the gesture repeats.
    bool opened = false;
    const std::string windowArg = " --window " + id + " ";
    for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
        // In screen pixels the press is at (470, 5) and the drag passes (100, 60) to end at (110,
        // 65). That is inside the label, whose 16 cells of 8 pixels start at (30, 60).
        output("xdotool mousemove" + windowArg + "940 10 mousedown 1 mousemove" + windowArg + "200 120 mousemove"
               + windowArg + "220 130");
        // Gives the program time to react, so that the check after it can catch a press that acts
        // too early.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(textOnScreen(sim, 30, 60, 16, LABEL), "Load flight plan") << "the press alone acted";
        output("xdotool mouseup 1");
        opened = waitForText(sim, 20, 70, "abc.gpx", WARNING, 1.5);
    }
    ASSERT_TRUE(opened) << "the chooser did not open: " << sim.log() << sim.stderrText();
    EXPECT_EQ(settledMismatches(sim, id), 0) << "the window shows the chooser as the screen file holds it";

    closeWindow(id);
    SimExit result = sim.wait(30);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0) << sim.stderrText();
    EXPECT_NE(sim.log().find("Found 1 GPX flight plan files.\n"), std::string::npos) << sim.log();
}

// An idle window sleeps between frames: no busy loop while nothing changes.
TEST_F(Window, IdleWindowDoesNotSpin)
{
    SimRun sim(root);
    sim.start({"--window"});
    ASSERT_FALSE(findWindow().empty()) << sim.stderrText();
    ASSERT_TRUE(waitForText(sim, 30, 60, "Load flight plan", LABEL, 20)) << sim.stderrText();
    // A loop that never sleeps would use about 2 CPU seconds here alone, above the 1.5 allowed for
    // the run.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Status 0 is expected after the signal, so the program has to end in order and not be killed
    // by it.
    sim.sendSignal(SIGTERM);
    SimExit result = sim.wait(30);
    EXPECT_EQ(result.status, 0) << sim.stderrText();
    // Comparing the screen 30 times a second costs little; spinning costs a whole core.
    EXPECT_LT(result.cpuSeconds, 1.5);
}

} // namespace
