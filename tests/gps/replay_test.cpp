// SPDX-License-Identifier: GPL-2.0-or-later
#include "nmea_fixture.h"
#include "nmea_replay.h"

#include "support/testutil.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using gpstest::sentence;

namespace {

// Every write into a packet-mode pipe is read back as one packet.
std::vector<std::string> packetsOf(int readFd)
{
    std::vector<std::string> packets;
    // In packet mode a read drops whatever part of a packet does not fit the buffer, so this is
    // far larger than any batch written here.
    char buf[65536];
    ssize_t n = 0;
    // The read returns 0 only once the write end is closed; callers close fds[1] first, or this
    // loop would block for ever.
    while ((n = read(readFd, buf, sizeof buf)) > 0) {
        packets.emplace_back(buf, static_cast<std::size_t>(n));
    }
    return packets;
}

} // namespace

TEST(NmeaReplay, OneBatchPerWrite)
{
    testutil::TempDir dir;
    const std::string first = "# a comment before any time\n" + sentence("GPGGA,235958,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")
        + sentence("GPGSV,1,1,01,07,06,336,17") + sentence("GPRMC,235958,A,4807.038,N,01131.000,E,022.4,084.4,230394,,");
    // The GSA sentence and the blank line carry no time, so they stay in the batch of the 235959.5
    // sentences around them.
    const std::string second = sentence("GPGGA,235959.5,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")
        + sentence("GPGSA,A,3,04,05,,,,,,,,,,,2.5,1.3,2.1") + "\r\n"
        + sentence("GPRMC,235959.5,A,4807.038,N,01131.000,E,022.4,084.4,230394,,");
    // ZDA has its time in the first field after the type and GLL in the fifth; both read 000000.0,
    // so they share a batch.
    const std::string third = sentence("GPZDA,000000.0,24,03,1994,00,00") + sentence("GPGLL,4807.038,N,01131.000,E,000000.0,A")
        + "$GPRMC,0000"; // an unfinished last line goes with the batch it follows
    const std::string fourth = sentence("GPRMC,000001,A,4807.038,N,01131.000,E,022.4,084.4,240394,,");
    testutil::writeFile(dir / "log.nmea", first + second + third);
    testutil::writeFile(dir / "log2.nmea", first + second + sentence("GPGGA,000000,,,,,0,00,,,,,,,") + fourth);

    int fds[2];
    ASSERT_EQ(pipe2(fds, O_DIRECT), 0);
    auto start = std::chrono::steady_clock::now();
    // Nothing reads until the replay returns, so the whole log has to fit in the pipe's buffer.
    EXPECT_TRUE(replayNmeaFile(dir / "log.nmea", 0, fds[1]));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "speed 0 does not pause";
    close(fds[1]);
    std::vector<std::string> packets = packetsOf(fds[0]);
    close(fds[0]);
    ASSERT_EQ(packets.size(), 3U);
    EXPECT_EQ(packets[0], first);
    EXPECT_EQ(packets[1], second);
    EXPECT_EQ(packets[2], third);

    // Paced by the log's times: 1.5 s then 0.5 s (across midnight) then 1 s, ten times faster.
    ASSERT_EQ(pipe2(fds, O_DIRECT), 0);
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(replayNmeaFile(dir / "log2.nmea", 10, fds[1]));
    auto took = std::chrono::steady_clock::now() - start;
    close(fds[1]);
    EXPECT_EQ(packetsOf(fds[0]).size(), 4U);
    close(fds[0]);
    // The gaps add up to 3 s, so 300 ms at speed 10, less 10 ms of tolerance. Without the half
    // second across midnight it would be 250 ms and fail. There is no upper limit, as a busy
    // machine may take longer.
    EXPECT_GE(took, std::chrono::milliseconds(290)) << "three gaps of the log, ten times faster";
}

TEST(NmeaReplay, UnreadableFileIsReported)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(replayNmeaFile("/nonexistent/log.nmea", 0, fds[1]));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent/log.nmea"), std::string::npos);
    close(fds[0]);
    close(fds[1]);
}
