// SPDX-License-Identifier: GPL-2.0-or-later
// The touch reader over a real named pipe standing in for the touch device.
#include "touch/tsreader.h"

#include "base/log.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A joined thread may linger in the task list for a moment after its exit.
int threadCountSettlingAt(int expected)
{
    int count = testutil::threadCount();
    for (int tries = 0; count != expected && tries < 2000; ++tries) {
        std::this_thread::sleep_for(1ms);
        count = testutil::threadCount();
    }
    return count;
}

// How many descriptors of this process refer to the file at path.
int openCount(const std::string& path)
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            char target[4096];
            ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == path) {
                ++count;
            }
        }
        closedir(dir);
    }
    return count;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class TouchReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        devicePath = root / "dev/ts";
        ASSERT_EQ(mkfifo(devicePath.c_str(), 0600), 0);
        // Held for the whole test, as the device would be: the reader never sees end-of-file.
        writer = open(devicePath.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
    }

    void TearDown() override
    {
        TSreaderStop();
        close(writer);
    }

    void send(const std::vector<TouchEvent>& records)
    {
        ssize_t bytes = static_cast<ssize_t>(records.size() * sizeof(TouchEvent));
        ASSERT_EQ(write(writer, records.data(), static_cast<std::size_t>(bytes)), bytes);
    }

    // Runs one wait on another thread, the way the main loop waits.
    std::future<std::pair<int, TouchEvent>> waitAsync()
    {
        std::uint32_t before = TSreaderWaitCount();
        auto result = std::async(std::launch::async, [] {
            TouchEvent event {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
            int got = TSreaderWaitTouch(&event);
            return std::pair {got, event};
        });
        while (!(TSreaderIsWaiting() && TSreaderWaitCount() != before)) {
            std::this_thread::sleep_for(1ms);
        }
        return result;
    }

    testutil::DeviceRoot root;
    std::string devicePath;
    int writer = -1;
};

TEST_F(TouchReader, DeliversOnlyTheReleaseOfATouchAtItsPosition)
{
    ASSERT_EQ(TSreaderStart(), TS_RUNNING);
    auto wait = waitAsync();
    // A press dragged across the screen, then lifted: one burst as the driver sends it.
    send({{120, 10, 10, 0}, {90, 20, 25, 0}, {60, 30, 40, 0}, {0, 311, 227, 0}});
    ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
    auto [got, event] = wait.get();
    EXPECT_EQ(got, 1);
    EXPECT_EQ(event.pressure, 0);
    EXPECT_EQ(event.x, 311);
    EXPECT_EQ(event.y, 227);

    // Nothing else was handed over: the next wait finds no event and ends only when cancelled.
    auto next = waitAsync();
    EXPECT_EQ(next.wait_for(200ms), std::future_status::timeout);
    TSreaderCancelWait();
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(next.get().first, 0);
}

TEST_F(TouchReader, ReleaseWhileNobodyWaitsIsLostAndTheNextOneIsDelivered)
{
    ASSERT_EQ(TSreaderStart(), TS_RUNNING);
    send({{0, 5, 6, 0}});
    std::this_thread::sleep_for(200ms); // the reader takes it while the main thread is busy

    auto wait = waitAsync();
    EXPECT_EQ(wait.wait_for(200ms), std::future_status::timeout) << "an old release was delivered again";
    send({{50, 70, 80, 0}, {0, 70, 81, 0}});
    ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
    auto [got, event] = wait.get();
    EXPECT_EQ(got, 1);
    EXPECT_EQ(event.x, 70);
    EXPECT_EQ(event.y, 81);
}

// A touch already down when the main thread begins to wait (the screen
// changed under the finger, or a quick second tap began while the new screen
// was drawn) belongs to the screen before: its release is not handed over,
// and the next touch is.
TEST_F(TouchReader, ATouchBegunBeforeTheWaitIsNotTakenForTheNewScreen)
{
    ASSERT_EQ(TSreaderStart(), TS_RUNNING);
    send({{80, 300, 225, 0}});
    // The reader takes the press while the main thread is busy.
    for (int bytes = 1; bytes > 0;) {
        ASSERT_EQ(ioctl(writer, FIONREAD, &bytes), 0);
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(200ms);

    auto wait = waitAsync();
    send({{60, 301, 226, 0}, {0, 302, 227, 0}});
    EXPECT_EQ(wait.wait_for(300ms), std::future_status::timeout) << "the release of the earlier touch was taken";
    // A touch of its own, press and release, and a release that came without a press.
    send({{70, 40, 50, 0}, {0, 41, 51, 0}});
    ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
    auto [got, event] = wait.get();
    EXPECT_EQ(got, 1);
    EXPECT_EQ(event.x, 41);
    EXPECT_EQ(event.y, 51);

    auto next = waitAsync();
    send({{0, 7, 8, 0}});
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(next.get().second.x, 7);
}

TEST_F(TouchReader, CancelEndsTheWaitWithoutATouch)
{
    ASSERT_EQ(TSreaderStart(), TS_RUNNING);

    // Cancelled while waiting, from another thread.
    auto wait = waitAsync();
    TSreaderCancelWait();
    ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
    auto [got, event] = wait.get();
    EXPECT_EQ(got, 0);
    EXPECT_EQ(event.x, 0xAAAA) << "a cancelled wait must leave the event untouched";

    // Cancelled before the wait: the next wait ends at once, and only that one.
    TSreaderCancelWait();
    TouchEvent ignored {};
    EXPECT_EQ(TSreaderWaitTouch(&ignored), 0);
    auto later = waitAsync();
    send({{0, 1, 2, 0}});
    ASSERT_EQ(later.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(later.get().first, 1);
}

TEST_F(TouchReader, SecondStartKeepsTheOneThread)
{
    int before = testutil::threadCount();
    ASSERT_EQ(TSreaderStart(), TS_RUNNING);
    int running = testutil::threadCount();
    EXPECT_EQ(running, before + 1);
    EXPECT_EQ(TSreaderStart(), TS_RUNNING);
    EXPECT_EQ(testutil::threadCount(), running);
}

TEST_F(TouchReader, StopWhileIdleEndsTheThreadPromptlyAndReleases)
{
    int before = testutil::threadCount();
    // Repeated so that a stop also lands just after the thread started, before its first wait.
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(TSreaderStart(), TS_RUNNING) << "round " << round;
        if (round % 2 == 1) {
            std::this_thread::sleep_for(1ms);
        }
        auto start = Clock::now();
        TSreaderStop();
        double seconds = secondsSince(start);
        ASSERT_LT(seconds, 1.0) << "round " << round;
        ASSERT_EQ(threadCountSettlingAt(before), before) << "round " << round;
    }

    // Released: the device is closed and a wait returns at once without touching the event.
    TouchEvent event {7, 8, 9, 10};
    auto start = Clock::now();
    EXPECT_EQ(TSreaderWaitTouch(&event), -1);
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(event.pressure, 7);
    EXPECT_EQ(event.x, 8);
    EXPECT_EQ(event.y, 9);
    EXPECT_EQ(event.pad, 10);
    EXPECT_EQ(TSreaderRelease(), -1);

    EXPECT_EQ(openCount(devicePath), 1) << "the reader still holds the device open";
}

TEST_F(TouchReader, StopWhileTheMainThreadWaitsEndsTheWait)
{
    ASSERT_EQ(TSreaderStart(), TS_RUNNING);
    auto wait = waitAsync();
    TSreaderStop();
    ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(wait.get().first, -1);
}

TEST_F(TouchReader, StopOfANeverStartedReaderOnlyReleases)
{
    int before = testutil::threadCount();
    // A stop signal sent anywhere here would end the test program.
    TSreaderStop();
    EXPECT_EQ(testutil::threadCount(), before);
    TouchEvent event {};
    EXPECT_EQ(TSreaderWaitTouch(&event), -1);
    // And the reader still starts afterwards.
    EXPECT_EQ(TSreaderStart(), TS_RUNNING);
}

// CPU time this process has used, in seconds.
double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The writer of the touch pipe goes away and comes back, several times: while
// there is none the reader waits without using the processor, and the touches
// of each new writer are delivered.
TEST_F(TouchReader, WaitsWhileTheDeviceHasNoWriterAndTakesTheNextWritersTouches)
{
    ASSERT_EQ(TSreaderStart(), TS_RUNNING);
    close(writer); // the pipe now reports end of file
    writer = -1;
    for (std::uint16_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(1s);
        EXPECT_LT(processCpuSeconds() - before, 0.25) << "the reader spins while nobody writes";

        const int next = open(devicePath.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        auto wait = waitAsync();
        const TouchEvent release {0, static_cast<std::uint16_t>(100 + round), 50, 0};
        ASSERT_EQ(write(next, &release, sizeof release), static_cast<ssize_t>(sizeof release));
        ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
        auto [got, event] = wait.get();
        EXPECT_EQ(got, 1);
        EXPECT_EQ(event.x, 100 + round);
        close(next);
    }
    // And it still stops at once while it waits for a writer.
    auto start = Clock::now();
    TSreaderStop();
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(openCount(devicePath), 0) << "the reader still holds the device open";
}

TEST(TouchReaderDevice, MissingDeviceFailsTheStartWithItsMessage)
{
    testutil::DeviceRoot root; // no dev/ts in it
    ASSERT_TRUE(logOpen());
    EXPECT_EQ(TSreaderStart(), TS_UNINITIALISED);
    TouchEvent event {};
    EXPECT_EQ(TSreaderWaitTouch(&event), -1);
    logClose();
    EXPECT_EQ(testutil::readFile(root.card("log.txt")), "TSreader: ERROR can't open the device: /dev/ts\n");
}

} // namespace
