// SPDX-License-Identifier: GPL-2.0-or-later
#include "gps/receiver.h"

#include "base/log.h"
#include "config/config.h"
#include "gps/geoid.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::size_t READ_BUFFER_BYTES = 24576;
// Pause before reopening a device that ended again at once, and the longest
// wait when the stop cannot wake the thread directly.
constexpr int RETRY_PAUSE_MS = 1000;
constexpr int FALLBACK_WAIT_MS = 200;
// How often a device that cannot be opened (not plugged in yet, removed, a
// feed that has not started) is tried again.
constexpr int REOPEN_PAUSE_MS = 2000;

struct ReceiverState {
    ReceiverState() = default;
    ReceiverState(const ReceiverState&) = delete;
    ReceiverState& operator=(const ReceiverState&) = delete;
    // A program that ends without the stop must not abort on a joinable thread.
    ~ReceiverState()
    {
        if (receiverThread.joinable()) {
            receiverThread.detach();
        }
    }

    std::thread receiverThread;
    // int, not int16_t: a 16-bit atomic reads back without its sign on ARMv5.
    std::atomic<int> receiverState {-1}; // -1 not initialised, 0 not running, 1 running
    int gpsDevice = -1;                  // opened by the start, then the reading thread's
    // The stop's wake-up of the reading thread: a pipe, which every kernel
    // has (the device's is older than eventfd with flags).
    int wakeRead = -1;
    int wakeWrite = -1;
};

ReceiverState receiver;

// A serial receiver's line is set up at each open: in a terminal's default
// mode its carriage returns would arrive as line feeds, and the parser needs
// both. A pipe or a file is read as it is.
int openDevice(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        const SerialLine line {config.gpsBaudRate, config.gpsDataBits, config.gpsStopBits, config.gpsParity};
        if (platformSetSerialLine(fd, line) < 0) {
            logWrite("GPSreceiver: ERROR the serial line of %s cannot be set: %s\n", config.gpsDevName,
                     std::strerror(errno));
        }
    }
    return fd;
}

// Waits until fd (ignored when negative) is readable or hung up, the stop
// wakes the thread, or timeoutMs passes (-1: no limit). True when fd is ready.
bool waitReadable(int fd, int timeoutMs)
{
    int wakeFd = receiver.wakeRead;
    if (wakeFd < 0 && (timeoutMs < 0 || timeoutMs > FALLBACK_WAIT_MS)) {
        timeoutMs = FALLBACK_WAIT_MS;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int ready = poll(fds, 2, timeoutMs);
    return ready > 0 && fds[0].revents != 0;
}

void pauseBeforeRetry() { waitReadable(-1, RETRY_PAUSE_MS); }

bool running() { return receiver.receiverState.load() != 0; }

// The watch over the fixes, now: how long the next wait for data may last
// (-1: no limit). The thread wakes without data only when a loss is due.
int watchFixes() { return watchGpsFixes(platformMonotonicMs()); }

// Opens the device, and while it cannot be, tries again every
// REOPEN_PAUSE_MS until it can or the receiver stops. The first failure
// and the recovery are logged; the tries between them are not.
void openUntilThere(const std::string& path, bool failureSaid)
{
    receiver.gpsDevice = openDevice(path);
    if (receiver.gpsDevice >= 0) {
        return;
    }
    if (!failureSaid) {
        logWrite("GPSreceiver: ERROR cannot open %s: %s; trying again every 2 seconds.\n", config.gpsDevName,
                 std::strerror(errno));
    }
    while (receiver.gpsDevice < 0 && running()) {
        waitReadable(-1, REOPEN_PAUSE_MS);
        watchFixes(); // a receiver unplugged is lost as well
        if (running()) {
            receiver.gpsDevice = openDevice(path);
        }
    }
    if (receiver.gpsDevice >= 0) {
        logWrite("GPSreceiver: the receiver is back.\n");
    }
}

// The start has opened the device (gpsDevice), or said why it could not;
// path is for opening it again.
void readingThread(std::string path)
{
    std::unique_ptr<char[]> readBuffer(new (std::nothrow) char[READ_BUFFER_BYTES]);
    if (!readBuffer) {
        logWrite("GPSreceiver: ERROR unable to allocate the read buffer.\n");
        if (receiver.gpsDevice >= 0) {
            close(receiver.gpsDevice);
            receiver.gpsDevice = -1;
        }
        receiver.receiverState = 0;
        return;
    }
    if (receiver.gpsDevice < 0) {
        openUntilThere(path, true);
    }
    bool regularFile = receiver.gpsDevice >= 0 && platformIsRegularFd(receiver.gpsDevice);
    bool justReopened = false;
    int emptyWakes = 0;
    while (running()) {
        if (!waitReadable(receiver.gpsDevice, watchFixes()) || !running()) {
            continue;
        }
        ssize_t got = read(receiver.gpsDevice, readBuffer.get(), READ_BUFFER_BYTES);
        parseNmeaBuffer(readBuffer.get(), got);
        if (got > 0) {
            emptyWakes = 0;
            justReopened = false;
            continue;
        }
        if (got < 0 && (errno == EINTR || (errno == EAGAIN && ++emptyWakes < 2))) {
            continue;
        }
        emptyWakes = 0;
        // End of input: a file read to its end is followed as it grows.
        if (regularFile) {
            pauseBeforeRetry();
            continue;
        }
        // The writer of a pipe went away or the line hung up: the descriptor
        // would stay readable with nothing to read. A fresh one waits for the
        // next writer; a device that ends again at once is retried slowly.
        if (justReopened) {
            pauseBeforeRetry();
        }
        close(receiver.gpsDevice);
        openUntilThere(path, false);
        justReopened = true;
    }
    if (receiver.gpsDevice >= 0) {
        close(receiver.gpsDevice);
        receiver.gpsDevice = -1;
    }
}

void initialise()
{
    if (config.gpsDevName == nullptr) {
        config.gpsDevName = strdup(GPS_DEFAULT_DEVICE_PATH);
    }
    loadEgm96Grid();
    receiver.receiverState = 0;
    {
        std::lock_guard lock(gps.mutex);
        reportGpsChanges({setSatsInView(0) | setSatsUsed(0)});
        reportGpsChanges({GPS_RECEIVER_STARTED});
    }
}

void closeWakePipe()
{
    for (int* fd : {&receiver.wakeRead, &receiver.wakeWrite}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

// Both ends non-blocking and closed on exec. Without the pipe the thread
// still ends: its waits are then bounded by FALLBACK_WAIT_MS.
void openWakePipe()
{
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    for (int fd : fds) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    receiver.wakeRead = fds[0];
    receiver.wakeWrite = fds[1];
}

} // namespace

int startGPSreceiver()
{
    if (receiver.receiverState == -1) {
        initialise();
    }
    if (receiver.receiverState != 0) {
        return receiver.receiverState;
    }
    // A thread that ended by itself (no read buffer) is joined first.
    if (receiver.receiverThread.joinable()) {
        receiver.receiverThread.join();
    }
    // Opened here, on the main thread, so that the pilot reads why it
    // cannot be, with the name as config.xml gives it.
    std::string path = platformPath(config.gpsDevName);
    // One that cannot be opened yet (a receiver plugged in later, a feed
    // that starts later) is tried again by the reading thread.
    receiver.gpsDevice = openDevice(path);
    if (receiver.gpsDevice < 0) {
        int error = errno;
        logWrite("ERROR: Can't open the GPS serial port or pipe on the chosen device.\n");
        showStatusAlert(STATUS_ERROR, config.colors.caution, true, "GPS: cannot open %s: %s", config.gpsDevName,
                        std::strerror(error));
    }
    closeWakePipe();
    openWakePipe();
    receiver.receiverState = 1;
    try {
        receiver.receiverThread = std::thread(readingThread, std::move(path));
    } catch (const std::system_error&) {
        receiver.receiverState = 0;
        closeWakePipe();
        if (receiver.gpsDevice >= 0) {
            close(receiver.gpsDevice);
            receiver.gpsDevice = -1;
        }
        logWrite("GPSreceiver: ERROR unable to create the reading thread.\n");
        return 0;
    }
    // Running, even if the thread has already ended by itself (no memory
    // for its buffer) and cleared the state again.
    return 1;
}

void stopGPSreceiver()
{
    int runningState = 1;
    receiver.receiverState.compare_exchange_strong(runningState, 0);
    if (receiver.wakeWrite >= 0) {
        const char wake = 1;
        ssize_t written = write(receiver.wakeWrite, &wake, sizeof wake);
        (void)written; // a full pipe wakes the thread just as well
    }
    if (receiver.receiverThread.joinable()) {
        receiver.receiverThread.join();
    }
    closeWakePipe();
    freeEgm96Grid();
}
