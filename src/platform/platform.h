// SPDX-License-Identifier: GPL-2.0-or-later
// The device boundary: every fixed path the program opens, resolved under one
// root prefix (empty on the device, a directory in the simulator and tests),
// the framebuffer device access and the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <linux/fb.h>
#include <string>

// Fixed paths of the navigation unit, as written on the device.
inline constexpr char BASE_DIR[] = "/mnt/sdcard/Pelmarindove/";
inline constexpr char FB_DEVICE_PATH[] = "/dev/fb";
inline constexpr char TS_DEVICE_PATH[] = "/dev/ts";
inline constexpr char GPS_DEFAULT_DEVICE_PATH[] = "/var/run/gpsfeed";
inline constexpr char MODEL_NAME_PATH[] = "/proc/barcelona/modelname";
inline constexpr char SERIAL_ID_PATH[] = "/mnt/flash/sysfile/id";

// Sets the root prefix (no trailing slash needed). Only the simulator and
// tests call it, before anything is opened; the device program never does.
void platformSetRoot(const std::string& prefix);
const std::string& platformRoot();

// The path as the program opens it: root prefix followed by the device path.
std::string platformPath(const char* devicePath);

// BASE_DIR under the root prefix, for the "%s..." path formats.
const char* platformBaseDir();

// Whether path names a regular file (not a directory, pipe or device). The XML
// reader would try to read a directory as a file of enormous size.
bool platformIsRegularFile(const char* path);
// The same for an open descriptor: a file stands for a device in the simulator
// and the tests (a framebuffer image, a recorded NMEA log).
bool platformIsRegularFd(int fd);

// Screen geometry of the file framebuffer backend (default 480 x 272).
void platformSetScreenSize(int width, int height);

// Framebuffer device. Opens FB_DEVICE_PATH read-write; returns -1 on failure.
// A regular file is a raw RGB565 image whose geometry comes from
// platformSetScreenSize; anything else is a Linux fbdev device.
int platformFbOpen();
int platformFbGetFixedInfo(int fd, fb_fix_screeninfo* info);    // 0 on success
int platformFbGetVariableInfo(int fd, fb_var_screeninfo* info); // 0 on success
// Maps size bytes shared read-write; nullptr on failure.
void* platformFbMap(int fd, std::size_t size);
void platformFbUnmap(void* mem, std::size_t size);
void platformFbClose(int fd);
// The touch driver's control request on the touch device (ignored for pipes).
void platformTouchControl(int fd);

// A receiver's serial line: raw bytes (no line editing, no CR to LF) at the
// given speed and framing. Parity 0 none, 1 odd, 2 even.
struct SerialLine {
    int baudRate = 115200;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0;
};
// Whether the line speed is one a serial port offers.
bool platformSerialSpeedSupported(int baudRate);
// Sets a terminal device to the line; pipes and files are left as they are.
// 1 when set, 0 when fd is no terminal, -1 when the terminal refused.
int platformSetSerialLine(int fd, const SerialLine& line);

// Milliseconds of a clock that only runs forward, from an arbitrary start:
// for how long something has not happened, whatever the time of day does.
std::int64_t platformMonotonicMs();

// The system clock. Tests may pin it to a fixed instant; 0 releases it.
std::time_t platformNow();
void platformSetFixedNow(std::time_t fixedNow);
// Local broken-down time of platformNow().
std::tm platformLocalNow();
// Whether the unit's time zone is known: TZ is set in the environment, which
// the C library's localtime then follows. Without it local time is a guess.
bool platformLocalZoneKnown();
