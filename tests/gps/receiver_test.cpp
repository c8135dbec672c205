// SPDX-License-Identifier: GPL-2.0-or-later
#include "nmea_fixture.h"

#include "base/log.h"
#include "config/config.h"
#include "gps/gps.h"
#include "gps/receiver.h"
#include "support/testutil.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using gpstest::sentence;

namespace {

using namespace std::chrono_literals;

float gpsTime()
{
    std::lock_guard lock(gps.mutex);
    return gps.time;
}

template <class Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = 5000ms)
{
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time the whole process uses over one idle second.
double cpuOverOneSecond()
{
    double before = processCpuSeconds();
    std::this_thread::sleep_for(1s);
    return processCpuSeconds() - before;
}

std::string fixAt(int hhmmss)
{
    char body[96];
    std::snprintf(body, sizeof body, "GPGGA,%06d,4807.%03d,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", hhmmss,
                  hhmmss % 1000);
    return sentence(body);
}

float secondsOf(int hhmmss) { return static_cast<float>(hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100); }

void writeAll(int fd, const std::string& text) { ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

// Stops the receiver, failing (instead of hanging) when the stop does not come back.
void stopPromptly()
{
    auto stopped = std::async(std::launch::async, stopGPSreceiver);
    if (stopped.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "stopGPSreceiver did not return while the device was silent";
        std::abort();
    }
}

void setDevice(const char* path)
{
    std::free(config.gpsDevName);
    config.gpsDevName = path == nullptr ? nullptr : strdup(path);
}

} // namespace

TEST(GpsReceiver, NamedPipeWithWritersComingAndGoing)
{
    testutil::DeviceRoot root;
    ASSERT_TRUE(logOpen());
    gpstest::resetGps();
    setDevice(nullptr);
    const std::string fifo = root / "var/run/gpsfeed";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int baseThreads = testutil::threadCount();

    ASSERT_EQ(startGPSreceiver(), 1);
    ASSERT_NE(config.gpsDevName, nullptr);
    EXPECT_STREQ(config.gpsDevName, "/var/run/gpsfeed") << "the default device is stored in the configuration";
    EXPECT_EQ(startGPSreceiver(), 1) << "a second start while running";
    EXPECT_EQ(testutil::threadCount(), baseThreads + 1) << "one reading thread";

    int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    writeAll(writer, fixAt(100000));
    EXPECT_TRUE(waitUntil([] { return gpsTime() == secondsOf(100000); }));

    // The writer goes away: the receiver must wait, not spin, and take the next writer.
    close(writer);
    EXPECT_LT(cpuOverOneSecond(), 0.2) << "the receiver spins after the writer closed";
    writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    writeAll(writer, fixAt(100001));
    EXPECT_TRUE(waitUntil([] { return gpsTime() == secondsOf(100001); })) << "data from a second writer";
    close(writer);

    // A writer that comes and goes without a byte.
    EXPECT_TRUE(waitUntil([&] { return (writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    close(writer);
    EXPECT_LT(cpuOverOneSecond(), 0.2) << "the receiver spins after an empty writer";

    // A sentence split over two writes by two writers still counts.
    writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    std::string next = fixAt(100002);
    writeAll(writer, next.substr(0, 30));
    std::this_thread::sleep_for(50ms);
    writeAll(writer, next.substr(30));
    EXPECT_TRUE(waitUntil([] { return gpsTime() == secondsOf(100002); }));

    // Silent but open: the stop still comes back.
    stopPromptly();
    close(writer);
    // A joined thread may linger in /proc for a moment.
    EXPECT_TRUE(waitUntil([&] { return testutil::threadCount() == baseThreads; })) << "the reading thread ended";
    logClose();
    // Without a grid on the card the start logs only that.
    EXPECT_EQ(testutil::readFile(root.card("log.txt")).find("GPS"), std::string::npos);
    setDevice(nullptr);
}

namespace {

bool fixLost()
{
    std::lock_guard lock(gps.mutex);
    return gps.fixLost;
}

} // namespace

// The device stays open and silent after a fix: the thread must notice the
// loss with no byte arriving, and cost nothing while it waits.
TEST(GpsReceiver, AReceiverSilentAfterItsFixesIsLostWithoutSpinning)
{
    testutil::DeviceRoot root;
    gpstest::resetGps();
    setDevice(nullptr);
    const std::string fifo = root / "var/run/gpsfeed";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(startGPSreceiver(), 1);
    int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    writeAll(writer, fixAt(100000));
    ASSERT_TRUE(waitUntil([] { return gpsTime() == secondsOf(100000); }));
    EXPECT_FALSE(fixLost());

    EXPECT_TRUE(waitUntil(fixLost, 30s)) << "no loss seen while the receiver is silent";
    EXPECT_LT(cpuOverOneSecond(), 0.2) << "the receiver spins once lost";
    writeAll(writer, fixAt(100100));
    EXPECT_TRUE(waitUntil([] { return !fixLost(); })) << "the next fix brings the receiver back";

    stopPromptly();
    close(writer);
    setDevice(nullptr);
}

// A serial receiver, here a pseudo-terminal, gives its fixes whatever mode
// the line was left in: in a terminal's default mode carriage returns would
// arrive as line feeds and no sentence would end as NMEA's do, so the line
// is set raw, at the speed and framing of config.xml.
TEST(GpsReceiver, SerialReceiverGivesFixesFromTheDefaultModeAndFromRaw)
{
    for (bool startRaw : {false, true}) {
        SCOPED_TRACE(startRaw ? "raw at 4800" : "the terminal's default mode");
        testutil::DeviceRoot root;
        gpstest::resetGps();
        int master = -1;
        int slave = -1;
        char name[256] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        if (startRaw) {
            termios raw {};
            ASSERT_EQ(tcgetattr(slave, &raw), 0);
            cfmakeraw(&raw);
            cfsetispeed(&raw, B4800);
            cfsetospeed(&raw, B4800);
            ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
        }
        // The device is found under the root, like every device path.
        std::filesystem::create_symlink(name, root / "dev/gps");
        setDevice("/dev/gps");
        config.gpsBaudRate = 9600;
        config.gpsStopBits = 2;

        ASSERT_EQ(startGPSreceiver(), 1);
        // The line is set when the device is opened, before the receiver sends.
        termios after {};
        EXPECT_TRUE(waitUntil([&] { return tcgetattr(slave, &after) == 0 && cfgetispeed(&after) == B9600; }));
        writeAll(master, fixAt(120000) + fixAt(120001).substr(0, 20));
        EXPECT_TRUE(waitUntil([] { return gpsTime() == secondsOf(120000); }));
        writeAll(master, fixAt(120001).substr(20));
        EXPECT_TRUE(waitUntil([] { return gpsTime() == secondsOf(120001); }));

        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_iflag & (ICRNL | INLCR | IGNCR), 0u) << "carriage returns arrive as they were sent";
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO), 0u) << "no line editing, no echo";
        EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_NE(after.c_cflag & CSTOPB, 0u);
        EXPECT_EQ(after.c_cflag & PARENB, 0u);
        EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));

        EXPECT_LT(cpuOverOneSecond(), 0.2) << "a silent terminal costs nothing";
        stopPromptly();
        close(master);
        close(slave);
        setDevice(nullptr);
        config.gpsBaudRate = 115200;
        config.gpsStopBits = 1;
    }
}

// The pilot reads why on the status line, with the device as config.xml
// names it, and the log holds both lines. The reading thread tries the device
// again every 2 seconds, without spinning, and takes it once it is there: a
// receiver plugged in (or a feed started) after the unit.
TEST(GpsReceiver, DeviceThatCannotBeOpenedIsShownWithItsReasonAndTakenWhenItComes)
{
    testutil::DeviceRoot root;
    ASSERT_TRUE(logOpen());
    gpstest::resetGps();
    clearStatusMessage();
    setDevice("/dev/ttyUSB7");
    int baseThreads = testutil::threadCount();
    EXPECT_EQ(startGPSreceiver(), 1);
    EXPECT_EQ(testutil::threadCount(), baseThreads + 1) << "the reading thread waits for the device";
    ASSERT_NE(statusLine.text, nullptr);
    EXPECT_STREQ(statusLine.text, "GPS: cannot open /dev/ttyUSB7: No such file or directory");
    EXPECT_EQ(statusLine.color, config.colors.caution);
    EXPECT_EQ(statusLine.waiting, STATUS_ERROR);
    EXPECT_LT(cpuOverOneSecond(), 0.2) << "the receiver spins while the device is missing";

    const std::string fifo = root / "dev/ttyUSB7";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = -1;
    // The thread opens the pipe within its 2-second pause; a writer's open waits for it.
    std::thread([&] { writer = open(fifo.c_str(), O_WRONLY); }).join();
    ASSERT_GE(writer, 0);
    writeAll(writer, fixAt(100000));
    EXPECT_TRUE(waitUntil([] { return gpsTime() == secondsOf(100000); })) << "the device that came late is read";
    close(writer);
    stopPromptly();
    logClose();
    std::string log = testutil::readFile(root.card("log.txt"));
    EXPECT_NE(log.find("ERROR: Can't open the GPS serial port or pipe on the chosen device.\n"
                       "GPS: cannot open /dev/ttyUSB7: No such file or directory\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("GPSreceiver: the receiver is back.\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("trying again"), std::string::npos) << "the failure is said once, at the start\n" << log;
    clearStatusMessage();
    setDevice(nullptr);
}

// A device removed while it is read (its writer gone, then the device too)
// is tried again every 2 seconds, the failure logged once, and read again
// when it is back.
TEST(GpsReceiver, DeviceRemovedAndMadeAgainIsReadAgain)
{
    testutil::DeviceRoot root;
    ASSERT_TRUE(logOpen());
    gpstest::resetGps();
    setDevice(nullptr);
    const std::string fifo = root / "var/run/gpsfeed";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(startGPSreceiver(), 1);
    int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    writeAll(writer, fixAt(100000));
    EXPECT_TRUE(waitUntil([] { return gpsTime() == secondsOf(100000); }));
    ASSERT_EQ(unlink(fifo.c_str()), 0);
    close(writer);
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(cpuOverOneSecond(), 0.2) << "the receiver spins while the device is gone";

    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread([&] { writer = open(fifo.c_str(), O_WRONLY); }).join();
    ASSERT_GE(writer, 0);
    writeAll(writer, fixAt(100005));
    EXPECT_TRUE(waitUntil([] { return gpsTime() == secondsOf(100005); })) << "the device made again is read";
    close(writer);
    stopPromptly();
    logClose();
    std::string log = testutil::readFile(root.card("log.txt"));
    const std::string failure = "GPSreceiver: ERROR cannot open /var/run/gpsfeed: No such file or directory; trying "
                                "again every 2 seconds.\n";
    EXPECT_NE(log.find(failure + "GPSreceiver: the receiver is back.\n"), std::string::npos) << log;
}
