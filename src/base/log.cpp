// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/log.h"

#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

StatusLine statusLine;

namespace {

struct LogState {
    std::FILE* logFile = nullptr;
    std::mutex logMutex;
    // Messages that did not reach the card (a full card): counted, and said
    // in the log as soon as it can be written again, so that a gap in it
    // is not taken for a quiet time.
    int lostMessages = 0;
    int lostError = 0; // errno of the first of them
    std::string logPath;
};

LogState logState;

// Whether the log on the card ends inside a line: part of a message that
// did not fit. Checked only when a loss is reported; the stream itself is
// open for writing only.
bool endsInsideLine()
{
    int fd = open(logState.logPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    char last = '\n';
    bool inside = fstat(fd, &st) == 0 && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
    close(fd);
    return inside;
}

// Writes what the caller formatted and puts it on the card; false when any
// of it did not get there. The stream is ready for the next message either
// way. The caller holds the log mutex.
__attribute__((format(printf, 2, 0))) bool writeLocked(int& written, const char* format, va_list args)
{
    errno = 0;
    written = std::vfprintf(logState.logFile, format, args);
    // The unit is mostly switched off without EXIT, and the log is wanted
    // most after such an end; messages are few, a handful per flight. A
    // flush alone leaves the file's size in its directory entry behind on
    // the card (seconds, until the kernel writes it back): cut off then, the
    // log reads empty, and its clusters are lost to the file system.
    bool ok = written >= 0 && std::fflush(logState.logFile) == 0 && std::ferror(logState.logFile) == 0 &&
              fsync(fileno(logState.logFile)) == 0;
    if (!ok) {
        if (logState.lostMessages == 0) {
            logState.lostError = errno != 0 ? errno : EIO;
        }
        std::clearerr(logState.logFile);
    }
    return ok;
}

__attribute__((format(printf, 1, 2))) bool writeLockedF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int written = 0;
    bool ok = writeLocked(written, format, args);
    va_end(args);
    return ok;
}

// Says how many messages were lost, once the log takes text again.
void reportLostLocked()
{
    if (logState.lostMessages == 0) {
        return;
    }
    const char* lineEnd = endsInsideLine() ? "\n" : "";
    int lost = logState.lostMessages;
    int error = logState.lostError;
    if (writeLockedF("%sERROR: %d message%s could not be written to the log: %s\n", lineEnd, lost,
                     lost == 1 ? "" : "s", std::strerror(error))) {
        logState.lostMessages = 0;
    }
}

} // namespace

bool logOpen()
{
    std::string path = std::string(platformBaseDir()) + "log.txt";
    std::lock_guard lock(logState.logMutex);
    // The run before is the one asked about after a bad flight and a
    // restart: it is kept one start longer. Without a log there is nothing
    // to keep, and a rename that fails leaves the old log to be emptied.
    std::rename(path.c_str(), (std::string(platformBaseDir()) + "log.1.txt").c_str());
    logState.logFile = std::fopen(path.c_str(), "w");
    logState.logPath = path;
    logState.lostMessages = 0;
    return logState.logFile != nullptr;
}

int logWrite(const char* format, ...)
{
    if (format == nullptr) {
        return -1;
    }
    std::lock_guard lock(logState.logMutex);
    if (logState.logFile == nullptr) {
        return -1;
    }
    reportLostLocked();
    va_list args;
    va_start(args, format);
    int written = 0;
    bool ok = writeLocked(written, format, args);
    va_end(args);
    if (!ok) {
        if (logState.lostMessages < INT_MAX) {
            logState.lostMessages++;
        }
        return -1;
    }
    return written;
}

void logClose()
{
    std::lock_guard lock(logState.logMutex);
    if (logState.logFile != nullptr) {
        reportLostLocked();
        std::fclose(logState.logFile);
        logState.logFile = nullptr;
    }
    logState.lostMessages = 0;
}

void clearStatusMessage()
{
    std::free(statusLine.text);
    statusLine.text = nullptr;
    statusLine.waiting = STATUS_NOTICE;
}

namespace {

__attribute__((format(printf, 4, 0))) int showStatus(StatusKind kind, std::uint16_t color, bool toLog,
                                                      const char* format, va_list args)
{
    if (format == nullptr) {
        return -1;
    }
    // A waiting alert gives way only to a graver one; what it holds back is
    // logged all the same.
    const bool heldBack = statusLine.waiting != STATUS_NOTICE && kind <= statusLine.waiting;
    if (!heldBack) {
        clearStatusMessage();
    }
    char* text = nullptr;
    int length = vasprintf(&text, format, args);
    if (length < 0) {
        return -1;
    }
    if (heldBack) {
        if (toLog && length > 0) {
            logWrite("%s\n", text);
        }
        std::free(text);
        return length;
    }
    statusLine.text = text;
    if (length == 0) {
        return 0;
    }
    statusLine.color = color;
    statusLine.waiting = kind;
    if (toLog) {
        logWrite("%s\n", text);
    }
    return length;
}

} // namespace

int showStatusMessage(std::uint16_t color, bool toLog, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = showStatus(STATUS_NOTICE, color, toLog, format, args);
    va_end(args);
    return length;
}

int showStatusAlert(StatusKind kind, std::uint16_t color, bool toLog, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = showStatus(kind, color, toLog, format, args);
    va_end(args);
    return length;
}

void statusLineSeen() { statusLine.waiting = STATUS_NOTICE; }
