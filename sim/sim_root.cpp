// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_root.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The folders of a fresh unit, below the root.
constexpr const char* FRESH_FOLDERS[] = {
    "mnt/sdcard/Pelmarindove/Routes",
    "mnt/sdcard/Pelmarindove/Tracks",
    "dev",
    "var/run",
    "proc/barcelona",
    "mnt/flash/sysfile",
};

std::string below(const std::string& root, const char* devicePath) { return root + devicePath; }

bool makeFolder(const std::string& path, std::string& error)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
        error = "cannot create " + path + ": " + ec.message();
        return false;
    }
    return true;
}

// The screen: a zero-filled raw RGB565 file of the screen size. Whatever is
// there and is not a regular file stays, so that a broken unit can be tried.
bool prepareScreenFile(const std::string& path, int width, int height, std::string& error)
{
    const off_t size = static_cast<off_t>(width) * height * 2;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_size == size) {
            return true;
        }
        if (truncate(path.c_str(), size) != 0) {
            error = "cannot resize " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (errno != ENOENT) {
        error = "cannot examine " + path + ": " + std::strerror(errno);
        return false;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    close(fd);
    return true;
}

bool preparePipe(const std::string& path, std::string& error)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        return true;
    }
    if (errno != ENOENT || mkfifo(path.c_str(), 0660) != 0) {
        error = "cannot create the named pipe " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool prepareSimRoot(const std::string& root, int width, int height, std::string& error)
{
    struct stat st {};
    if (stat(root.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = "cannot examine " + root + ": " + std::strerror(errno);
            return false;
        }
        for (const char* folder : FRESH_FOLDERS) {
            if (!makeFolder(root + "/" + folder, error)) {
                return false;
            }
        }
    } else if (!S_ISDIR(st.st_mode)) {
        error = root + " is not a directory";
        return false;
    }
    // Only the hardware's own folders may be added to an existing unit.
    return makeFolder(root + "/dev", error) && makeFolder(root + "/var/run", error)
        && prepareScreenFile(below(root, FB_DEVICE_PATH), width, height, error)
        && preparePipe(below(root, TS_DEVICE_PATH), error)
        && preparePipe(below(root, GPS_DEFAULT_DEVICE_PATH), error);
}

int openPipeWriter(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        return -1;
    }
    // Read-write never waits for the other end of a named pipe.
    return open(path.c_str(), O_RDWR | O_CLOEXEC);
}
