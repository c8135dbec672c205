// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/platform.h"

#include "support/testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the platform layer against a directory tree in place of the device: paths under a
// settable root, the screen file with its geometry and mapping, and the clock. The screen tests
// open the file first, then ask for its geometry or map it, and unmap before closing. Root, screen
// size and fixed time are settings of the whole process, so a test that changes one sets it back.
TEST(PlatformPaths, DevicePathsLiveUnderTheRoot)
{
    platformSetRoot("/tmp/card-tree//");
    EXPECT_EQ(platformRoot(), "/tmp/card-tree");
    EXPECT_EQ(platformPath(FB_DEVICE_PATH), "/tmp/card-tree/dev/fb");
    EXPECT_STREQ(platformBaseDir(), "/tmp/card-tree/mnt/sdcard/Pelmarindove/");
    platformSetRoot("");
    EXPECT_EQ(platformPath(FB_DEVICE_PATH), "/dev/fb");
    EXPECT_STREQ(platformBaseDir(), "/mnt/sdcard/Pelmarindove/");
}

class ScreenFile : public ::testing::Test {
protected:
    void TearDown() override { platformSetScreenSize(480, 272); }
    std::string file() const { return root / "dev/fb"; }
    testutil::DeviceRoot root;
};

TEST_F(ScreenFile, OpenFailsWithoutARegularFileOrDevice)
{
    EXPECT_EQ(platformFbOpen(), -1) << "missing";
    ASSERT_EQ(mkdir(file().c_str(), 0755), 0);
    EXPECT_EQ(platformFbOpen(), -1) << "directory";
    platformFbClose(-1); // harmless
    platformFbUnmap(nullptr, 16);
}

TEST_F(ScreenFile, GeometryComesFromTheScreenSize)
{
    for (auto [w, h] : {std::pair {480, 272}, std::pair {320, 240}}) {
        platformSetScreenSize(w, h);
        // An empty file will do: the geometry comes from the screen size, not from the file's
        // length.
        testutil::writeFile(file(), "");
        int fd = platformFbOpen();
        ASSERT_GE(fd, 0);
        fb_fix_screeninfo fix {};
        fb_var_screeninfo var {};
        ASSERT_EQ(platformFbGetFixedInfo(fd, &fix), 0);
        ASSERT_EQ(platformFbGetVariableInfo(fd, &var), 0);
        EXPECT_EQ(var.xres, static_cast<unsigned>(w));
        EXPECT_EQ(var.yres, static_cast<unsigned>(h));
        EXPECT_EQ(var.bits_per_pixel, 16u);
        // Two bytes a pixel: a width of 480 gives lines of 960 bytes and a frame of 261120.
        EXPECT_EQ(fix.line_length, static_cast<unsigned>(w * 2));
        EXPECT_EQ(fix.smem_len, static_cast<unsigned>(w * h * 2));
        platformFbClose(fd);
    }
}

TEST_F(ScreenFile, MappingIsSharedWithTheFile)
{
    constexpr std::size_t frame = 480 * 272 * 2;
    testutil::writeFile(file(), std::string(frame, '\0'));
    int fd = platformFbOpen();
    ASSERT_GE(fd, 0);
    auto* mem = static_cast<unsigned char*>(platformFbMap(fd, frame));
    ASSERT_NE(mem, nullptr);

    mem[0] = 0x12;
    // The last byte shows that the whole frame is mapped, not just its first page.
    mem[frame - 1] = 0x34;
    std::string seen = testutil::readFile(file());
    ASSERT_EQ(seen.size(), frame);
    EXPECT_EQ(static_cast<unsigned char>(seen[0]), 0x12);
    EXPECT_EQ(static_cast<unsigned char>(seen[frame - 1]), 0x34);

    // Another writer of the file shows through the mapping too.
    int other = open(file().c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(pwrite(other, "\x56", 1, 100), 1);
    close(other);
    EXPECT_EQ(mem[100], 0x56);

    platformFbUnmap(mem, frame);
    platformFbClose(fd);
}

TEST_F(ScreenFile, ShortFileIsNotMapped)
{
    // One byte short of a frame. Touching pages past the end of a mapped file raises SIGBUS, so
    // the mapping has to be refused at the start.
    testutil::writeFile(file(), std::string(480 * 272 * 2 - 1, '\0'));
    int fd = platformFbOpen();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platformFbMap(fd, 480 * 272 * 2), nullptr);
    EXPECT_EQ(platformFbMap(fd, 0), nullptr) << "nothing to map";
    platformFbClose(fd);
}

TEST(PlatformClock, FixedInstantAndLocalTime)
{
    // POSIX counts the offset in TZ westwards, so UTC+2 is two hours behind UTC: 01:00 on 2
    // January becomes 23:00 on the 1st.
    setenv("TZ", "UTC+2", 1);
    tzset();
    platformSetFixedNow(86400 + 3600); // 1970-01-02 01:00 UTC
    EXPECT_EQ(platformNow(), 86400 + 3600);
    std::tm local = platformLocalNow();
    EXPECT_EQ(local.tm_mday, 1);
    EXPECT_EQ(local.tm_hour, 23);
    // 0 brings back the running clock.
    platformSetFixedNow(0);
    EXPECT_GT(platformNow(), 86400 + 3600);
}

} // namespace
