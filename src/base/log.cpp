#include "base/log.h"

#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

StatusLine statusLine;

namespace {

struct LogState {
    std::FILE* logFile = nullptr;
    std::mutex logMutex;
};

LogState logState;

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
    va_list args;
    va_start(args, format);
    int written = std::vfprintf(logState.logFile, format, args);
    va_end(args);
    // The unit is mostly switched off without EXIT, and the log is wanted
    // most after such an end; messages are few, a handful per flight.
    std::fflush(logState.logFile);
    return written;
}

void logClose()
{
    std::lock_guard lock(logState.logMutex);
    if (logState.logFile != nullptr) {
        std::fclose(logState.logFile);
        logState.logFile = nullptr;
    }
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
    // A waiting alert gives way only to a graver one.
    if (statusLine.waiting != STATUS_NOTICE && kind <= statusLine.waiting) {
        char* text = nullptr;
        int length = vasprintf(&text, format, args);
        if (length < 0) {
            return -1;
        }
        if (toLog && length > 0) {
            logWrite("%s\n", text);
        }
        std::free(text);
        return length;
    }
    clearStatusMessage();
    char* text = nullptr;
    int length = vasprintf(&text, format, args);
    if (length < 0) {
        return -1;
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
