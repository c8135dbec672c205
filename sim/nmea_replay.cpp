// SPDX-License-Identifier: GPL-2.0-or-later
#include "nmea_replay.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

// Replays a recorded NMEA log into a file descriptor at the pace of the UTC times inside it. The
// log is read whole into memory and then walked line by line. Consecutive lines form a batch until
// a sentence with a different time appears, and each batch is written in one go after waiting for
// the time step since the last timed batch, divided by the speed. The bytes go out unchanged,
// including lines that carry no time.
constexpr double SECONDS_PER_DAY = 86400.0;

// The field that holds the UTC time in the sentence types that carry one.
struct TimedType {
    const char* type;
    int field;
};
constexpr TimedType TIMED_TYPES[] = {{"GGA", 1}, {"RMC", 1}, {"GNS", 1}, {"ZDA", 1},
                                     {"GST", 1}, {"GBS", 1}, {"GRS", 1}, {"GLL", 5}};

// "hhmmss" with an optional fraction, in seconds since midnight.
std::optional<double> parseUtc(std::string_view field)
{
    if (field.size() < 6) {
        return std::nullopt;
    }
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        if (field[static_cast<std::size_t>(i)] < '0' || field[static_cast<std::size_t>(i)] > '9') {
            return std::nullopt;
        }
        digits[i] = field[static_cast<std::size_t>(i)] - '0';
    }
    double seconds = (digits[0] * 10 + digits[1]) * 3600.0 + (digits[2] * 10 + digits[3]) * 60.0 + digits[4] * 10
        + digits[5];
    std::string_view rest = field.substr(6);
    if (!rest.empty()) {
        if (rest[0] != '.') {
            return std::nullopt;
        }
        double scale = 0.1;
        // Each digit counts a tenth of the one before, so "120000.50" gives 43200 + 0.5 = 43200.5.
        for (char c : rest.substr(1)) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            seconds += (c - '0') * scale;
            scale /= 10;
        }
    }
    return seconds;
}

// The UTC time a log line carries, if it is a sentence of a timed type.
std::optional<double> lineTime(std::string_view line)
{
    std::size_t dollar = line.find('$');
    if (dollar == std::string_view::npos || line.size() < dollar + 7) {
        return std::nullopt;
    }
    std::string_view sentence = line.substr(dollar + 1);
    sentence = sentence.substr(0, sentence.find_first_of("*\r\n"));
    // The two characters before the type are skipped, so "GPRMC" and "GNRMC" both match "RMC".
    std::string_view type = sentence.substr(2, 3);
    for (const TimedType& timed : TIMED_TYPES) {
        if (type != timed.type) {
            continue;
        }
        // Field 0 is the sentence type itself, so field n starts after the nth comma. An empty
        // time field ends up as nullopt from parseUtc, and the line then counts as untimed.
        std::size_t start = 0;
        for (int i = 0; i < timed.field; ++i) {
            start = sentence.find(',', start);
            if (start == std::string_view::npos) {
                return std::nullopt;
            }
            ++start;
        }
        std::size_t end = sentence.find(',', start);
        return parseUtc(sentence.substr(start, end == std::string_view::npos ? end : end - start));
    }
    return std::nullopt;
}

// Writes all the data, however many partial writes that takes. On failure errno is still that of
// write, which the caller prints.
bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            // A non-blocking descriptor that is full is waited on without a timeout, so a stalled
            // reader holds up the replay instead of losing data.
            pollfd p {fd, POLLOUT, 0};
            poll(&p, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace

bool readNmeaFile(const std::string& path, std::string& content, std::string& error)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot read the NMEA log " + path + ": " + std::strerror(errno);
        return false;
    }
    content.clear();
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        content.append(buffer, got);
    }
    bool failed = std::ferror(in) != 0;
    // Saved before fclose, which may change errno.
    int readErrno = errno;
    std::fclose(in);
    if (failed) {
        error = "cannot read the NMEA log " + path + ": " + std::strerror(readErrno);
        return false;
    }
    return true;
}

bool replayNmeaFile(const std::string& path, double speed, int pipeFd)
{
    std::string log;
    std::string error;
    if (!readNmeaFile(path, log, error)) {
        std::fprintf(stderr, "nmea replay: %s\n", error.c_str());
        return false;
    }
    return replayNmeaText(log, speed, pipeFd);
}

bool replayNmeaText(const std::string& log, double speed, int pipeFd)
{
    // A speed that is zero, negative, infinite or NaN turns the waiting off, and the log goes out
    // as fast as the reader takes it.
    bool paced = speed > 0 && std::isfinite(speed);

    using Clock = std::chrono::steady_clock;
    Clock::time_point due = Clock::now();
    std::optional<double> previousTime;
    std::optional<double> batchTime;
    std::size_t batchStart = 0;

    auto sendBatch = [&](std::size_t end) {
        if (end == batchStart) {
            return true;
        }
        if (paced && previousTime && batchTime) {
            double gap = *batchTime - *previousTime;
            // From 23:59:59 to 00:00:00 the gap is 0 - 86399 = -86399, which becomes 1 second. A
            // smaller step back is left negative and causes no wait.
            if (gap < -SECONDS_PER_DAY / 2) {
                gap += SECONDS_PER_DAY; // past midnight
            }
            if (gap > 0) {
                due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap / speed));
                std::this_thread::sleep_until(due);
            }
        }
        if (!writeAll(pipeFd, std::string_view(log).substr(batchStart, end - batchStart))) {
            std::fprintf(stderr, "nmea replay: cannot write to the GPS pipe: %s\n", std::strerror(errno));
            return false;
        }
        // Time lost in a slow write moves the schedule back, so later batches keep their spacing
        // instead of bunching up to catch up.
        due = std::max(due, Clock::now());
        if (batchTime) {
            previousTime = batchTime;
        }
        batchStart = end;
        return true;
    };

    std::size_t pos = 0;
    while (pos < log.size()) {
        std::size_t newline = log.find('\n', pos);
        std::size_t next = newline == std::string::npos ? log.size() : newline + 1;
        std::optional<double> t = lineTime(std::string_view(log).substr(pos, next - pos));
        if (t) {
            // The batch must go out before batchTime changes, because sendBatch still reads the
            // old time. Untimed lines never end a batch: they stay with the timed sentence before
            // them, or join the first batch at the start of the log.
            if (batchTime && *t != *batchTime) {
                if (!sendBatch(pos)) {
                    return false;
                }
            }
            batchTime = t;
        }
        pos = next;
    }
    // No later time closes the last batch, so it is sent here; an empty log sends nothing and
    // succeeds.
    return sendBatch(log.size());
}
