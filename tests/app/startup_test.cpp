// SPDX-License-Identifier: GPL-2.0-or-later
// The start-up as the device runs it, in this process: from the program's
// start until it waits for the first touch, the screen gets the blank frame
// and then one whole picture of the menu in the configured colours with the
// start-up's status line, never a menu drawn in part.
#include "app/app.h"
#include "display/fb.h"
#include "platform/platform.h"
#include "support/screen_text.h"
#include "support/testutil.h"
#include "touch/tsreader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace {

constexpr int WIDTH = 480;
constexpr int HEIGHT = 272;

// The colours of the card's config.xml, none of them a default.
constexpr std::uint16_t BACKGROUND = 0x0841;
constexpr std::uint16_t TITLE = 0xF800;        // dirMarker
constexpr std::uint16_t OK = 0x07E0;
constexpr std::uint16_t BUTTON = 0x0010;       // buttonEnabled
constexpr std::uint16_t LABEL = 0xFFFF;        // buttonLabelEnabled
// What the screen showed before the program: no colour of the menu.
constexpr std::uint16_t BEFORE = 0x5555;

// A named pipe held open for reading and writing, as the device's drivers
// are: the program never sees its end.
class Pipe {
public:
    explicit Pipe(const std::string& path)
    {
        mkfifo(path.c_str(), 0600);
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Pipe()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int fd = -1;
};

struct AtTheMenu {
    bool reached = false;
    FbFlushCounts flushes;
    std::uint32_t clears = 0;
    testutil::ScreenImage screen;
};

TEST(Startup, PresentsABlankFrameThenTheWholeMenu)
{
    testutil::DeviceRoot root;
    testutil::writeFile(root.card("config.xml"),
                        "<PelmarindoveConfig><colorSchema><colors background=\"0841\" dirMarker=\"F800\" "
                        "magneticDir=\"001F\" ok=\"07E0\" buttonEnabled=\"0010\" buttonDisabled=\"8410\" "
                        "buttonLabelEnabled=\"FFFF\" buttonLabelDisabled=\"C618\"/></colorSchema>"
                        "</PelmarindoveConfig>");
    testutil::writeFile(root.card("Routes/abc.gpx"),
                        "<gpx><rte><rtept lat=\"45.0\" lon=\"9.0\"/><rtept lat=\"45.5\" lon=\"9.0\"/></rte></gpx>");
    const std::string screenFile = root / "dev/fb";
    std::string before;
    for (int i = 0; i < WIDTH * HEIGHT; ++i) {
        before += static_cast<char>(BEFORE & 0xFF);
        before += static_cast<char>(BEFORE >> 8);
    }
    testutil::writeFile(screenFile, before);
    platformSetScreenSize(WIDTH, HEIGHT);
    Pipe touch(root / "dev/ts");
    Pipe gpsFeed(root / "var/run/gpsfeed");
    ASSERT_GE(touch.fd, 0);
    ASSERT_GE(gpsFeed.fd, 0);

    // The program runs on this thread, as on the device; the pilot waits for
    // the menu, looks at it, touches EXIT and answers the question with Yes.
    AtTheMenu seen;
    std::thread pilot([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!TSreaderIsWaiting() && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        seen.reached = TSreaderIsWaiting();
        seen.flushes = FbGetFlushCounts();
        seen.clears = FbClearCount();
        seen.screen = testutil::loadScreenFile(screenFile, WIDTH, HEIGHT);
        if (!seen.reached) {
            appRequestShutdown();
            return;
        }
        // EXIT asks first; "Yes" switches off once the question waits.
        const std::uint32_t menuWait = TSreaderWaitCount();
        const TouchEvent exitButton {0, 300, 225, 0};
        EXPECT_EQ(write(touch.fd, &exitButton, sizeof exitButton), static_cast<ssize_t>(sizeof exitButton));
        while (!(TSreaderIsWaiting() && TSreaderWaitCount() != menuWait)
               && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (TSreaderWaitCount() == menuWait) {
            ADD_FAILURE() << "EXIT drew no question";
            appRequestShutdown();
            return;
        }
        const TouchEvent yesButton {0, 110, 225, 0};
        EXPECT_EQ(write(touch.fd, &yesButton, sizeof yesButton), static_cast<ssize_t>(sizeof yesButton));
    });
    const int status = pelmarindoveRun();
    pilot.join();

    EXPECT_EQ(status, 0);
    ASSERT_TRUE(seen.reached) << "the program never waited for a touch";
    // The blank frame once, when the touch reader runs; the receiver's start
    // presents what it changed, which on the menu is nothing; then the whole
    // menu. Two frames reach the device, and the screen is cleared once
    // besides the renderer's start.
    EXPECT_EQ(seen.flushes.flushes, 3u);
    EXPECT_EQ(seen.flushes.bytesCopied, static_cast<std::uint32_t>(2 * WIDTH * HEIGHT * 2));
    EXPECT_EQ(seen.clears, 2u);

    // That one picture is the menu as the configuration colours it.
    const testutil::ScreenImage& s = seen.screen;
    EXPECT_EQ(testutil::readText(s, 10, 10, 15, TITLE), "Pelmarindove v.");
    EXPECT_EQ(testutil::readText(s, 10, 260, 30, OK), "Found 1 GPX flight plan files.");
    EXPECT_EQ(testutil::readText(s, 30, 60, 16, LABEL), "Load flight plan");
    EXPECT_EQ(testutil::readText(s, 230, 60, 8, LABEL), "Show HSI");
    EXPECT_EQ(testutil::readText(s, 230, 220, 4, LABEL), "EXIT");
    EXPECT_EQ(s.at(20, 50), BUTTON);
    EXPECT_EQ(s.at(399, 240), BUTTON);
    for (auto [x, y] : {std::pair {0, 0}, {WIDTH - 1, 0}, {450, 150}, {0, HEIGHT - 1}, {WIDTH - 1, HEIGHT - 1}}) {
        EXPECT_EQ(s.at(x, y), BACKGROUND) << "at " << x << ", " << y;
    }
    int left = 0;
    for (std::uint16_t pixel : s.pixels) {
        left += pixel == BEFORE ? 1 : 0;
    }
    EXPECT_EQ(left, 0) << "pixels still showing what was there before the program";
}

} // namespace
