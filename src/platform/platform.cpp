// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/platform.h"

#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// Only fixedNow is guarded by the mutex. The other fields are read and written without a lock, so
// the root and screen size have to be set before other threads use them.
struct PlatformState {
    std::string root;
    std::string baseDir = BASE_DIR;
    int screenWidth = 480;
    int screenHeight = 272;
    // A 64-bit time_t is not lock-free on ARMv5: a lock instead of an atomic.
    std::mutex fixedNowMutex;
    // Zero means no fixed time is set, and platformNow then reads the system clock.
    std::time_t fixedNow = 0;
};

PlatformState platform;

} // namespace

// Trailing slashes are stripped because platformPath appends paths without adding a separator:
// "/tmp/card//" becomes "/tmp/card", and "/" becomes empty, which leaves device paths unchanged.
void platformSetRoot(const std::string& prefix)
{
    platform.root = prefix;
    while (!platform.root.empty() && platform.root.back() == '/') {
        platform.root.pop_back();
    }
    platform.baseDir = platform.root + BASE_DIR;
}

const std::string& platformRoot() { return platform.root; }

// The path must begin with a slash, since none is inserted; null yields the root prefix alone.
std::string platformPath(const char* devicePath)
{
    if (devicePath == nullptr) {
        return platform.root;
    }
    return platform.root + devicePath;
}

// The pointer belongs to platform.baseDir, so a later platformSetRoot can invalidate it.
const char* platformBaseDir() { return platform.baseDir.c_str(); }

bool platformIsRegularFile(const char* path)
{
    struct stat st {};
    return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool platformIsRegularFd(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void platformSetScreenSize(int width, int height)
{
    platform.screenWidth = width;
    platform.screenHeight = height;
}

int platformFbOpen()
{
    return open(platformPath(FB_DEVICE_PATH).c_str(), O_RDWR | O_CLOEXEC);
}

int platformFbGetFixedInfo(int fd, fb_fix_screeninfo* info)
{
    // A regular file stands in for the framebuffer and cannot answer the ioctl, so the geometry is
    // computed at two bytes per pixel: 480 by 272 gives a line of 960 bytes and 261120 bytes in
    // all.
    if (platformIsRegularFd(fd)) {
        *info = fb_fix_screeninfo{};
        // Unsigned arithmetic, so that no geometry can overflow.
        const auto width = static_cast<__u32>(platform.screenWidth);
        const auto height = static_cast<__u32>(platform.screenHeight);
        info->line_length = width * 2;
        info->smem_len = width * height * 2;
        return 0;
    }
    return ioctl(fd, FBIOGET_FSCREENINFO, info);
}

int platformFbGetVariableInfo(int fd, fb_var_screeninfo* info)
{
    if (platformIsRegularFd(fd)) {
        *info = fb_var_screeninfo{};
        info->xres = static_cast<__u32>(platform.screenWidth);
        info->yres = static_cast<__u32>(platform.screenHeight);
        info->xres_virtual = info->xres;
        info->yres_virtual = info->yres;
        info->bits_per_pixel = 16;
        return 0;
    }
    return ioctl(fd, FBIOGET_VSCREENINFO, info);
}

void* platformFbMap(int fd, std::size_t size)
{
    if (platformIsRegularFd(fd)) {
        // A screen file shorter than the frame would fault on access.
        struct stat st {};
        if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < size) {
            return nullptr;
        }
    }
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // MAP_FAILED is not null, so it is converted here to let callers test for null, which
    // platformFbUnmap also accepts.
    return mem == MAP_FAILED ? nullptr : mem;
}

void platformFbUnmap(void* mem, std::size_t size)
{
    if (mem != nullptr) {
        munmap(mem, size);
    }
}

void platformFbClose(int fd)
{
    if (fd >= 0) {
        close(fd);
    }
}

namespace {

struct SerialSpeed {
    int baudRate;
    speed_t code;
};

constexpr SerialSpeed SERIAL_SPEEDS[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

} // namespace

// Worth asking before platformSetSerialLine, which falls back to 115200 for a rate missing from
// the table instead of reporting an error.
bool platformSerialSpeedSupported(int baudRate)
{
    for (const SerialSpeed& s : SERIAL_SPEEDS) {
        if (s.baudRate == baudRate) {
            return true;
        }
    }
    return false;
}

// Returns 1 when the line was set, 0 when fd is not a terminal and nothing was done, and -1 when
// reading or writing the settings failed.
int platformSetSerialLine(int fd, const SerialLine& line)
{
    if (fd < 0 || !isatty(fd)) {
        return 0;
    }
    termios t {};
    if (tcgetattr(fd, &t) != 0) {
        return -1;
    }
    // Must precede the settings below, because raw mode itself selects eight data bits and no
    // parity and would overwrite them.
    cfmakeraw(&t);
    speed_t speed = B115200;
    for (const SerialSpeed& s : SERIAL_SPEEDS) {
        if (s.baudRate == line.baudRate) {
            speed = s.code;
        }
    }
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // The size is a field of several bits, so it is cleared first: adding CS7 to a leftover CS8
    // would still read as CS8.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    constexpr tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
    // Seven data bits pick SIZES[2], CS7; a count outside 5 to 8 gives CS8.
    t.c_cflag |= line.dataBits >= 5 && line.dataBits <= 8 ? SIZES[line.dataBits - 5] : CS8;
    if (line.stopBits == 2) {
        t.c_cflag |= CSTOPB;
    }
    // 1 is odd parity, 2 is even, and other values leave parity off.
    if (line.parity == 1 || line.parity == 2) {
        t.c_cflag |= PARENB | (line.parity == 1 ? PARODD : 0);
    }
    // A receiver has no modem lines to wait for.
    t.c_cflag |= CLOCAL | CREAD;
    // A blocking read waits for at least one byte, with no timeout.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0 ? 1 : -1;
}

void platformTouchControl(int fd)
{
    // Request of the unit's touch driver (group 'f', number 15, int argument).
    // On a named pipe it simply fails, which is ignored.
    constexpr unsigned long TS_CONTROL_REQUEST = 0x4004660F;
    if (!platformIsRegularFd(fd)) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
            return;
        }
        ioctl(fd, TS_CONTROL_REQUEST, 0);
    }
}

// Unaffected by changes to the wall clock, so suited to measuring intervals. Seconds are widened
// before multiplying, as a 32-bit product would overflow after about 24 days.
std::int64_t platformMonotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::time_t platformNow()
{
    std::time_t fixed = 0;
    {
        std::lock_guard lock(platform.fixedNowMutex);
        fixed = platform.fixedNow;
    }
    return fixed != 0 ? fixed : std::time(nullptr);
}

void platformSetFixedNow(std::time_t fixedNow)
{
    std::lock_guard lock(platform.fixedNowMutex);
    platform.fixedNow = fixedNow;
}

std::tm platformLocalNow()
{
    std::time_t now = platformNow();
    std::tm local {};
    localtime_r(&now, &local);
    return local;
}

// Looks at TZ alone; an empty value counts as unknown.
bool platformLocalZoneKnown()
{
    const char* zone = std::getenv("TZ");
    return zone != nullptr && zone[0] != '\0';
}
