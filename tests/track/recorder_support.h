// SPDX-License-Identifier: GPL-2.0-or-later
// Shared by the recorder tests: a card with Tracks/, a pinned local clock,
// fixes fed the way the GPS thread feeds them, and the outside GPX tools.
#pragma once

#include "base/log.h"
#include "base/version.h"
#include "config/config.h"
#include "geo/units.h"
#include "platform/platform.h"
#include "support/testutil.h"
#include "track/blackbox.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <pugixml.hpp>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace track_test {

inline constexpr char GPX_SCHEMA[] = PELMARINDOVE_SOURCE_DIR "/tests/track/gpx-1.1.xsd";

// Days since 1970-01-01 of a civil date.
constexpr long daysFromCivil(int y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

constexpr std::time_t epochOf(int y, int m, int d, int hour, int minute, int second)
{
    return daysFromCivil(y, m, d) * 86400 + hour * 3600 + minute * 60 + second;
}

// The year after the build: a receiver's date before the build is taken as
// a GPS week rollover, so the recordings of these tests fly after it.
constexpr int buildYear()
{
    const char* date = BUILD_DATE; // "Mmm dd yyyy"
    return (date[7] - '0') * 1000 + (date[8] - '0') * 100 + (date[9] - '0') * 10 + (date[10] - '0');
}
inline constexpr int YEAR = buildYear() + 1;
inline const std::string Y = std::to_string(YEAR);
inline const std::string YY = Y.substr(2);

// YEAR-07-14 07:05:00 UTC, 09:05:00 in Central European summer time.
inline constexpr std::time_t START_EPOCH = epochOf(YEAR, 7, 14, 7, 5, 0);
inline constexpr char CET[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// One batch of the GPS thread: a position with its UTC date and time, and
// the values that came with it.
struct Fix {
    double latDeg = 45.5;
    double lonDegEast = 9.2;
    double timeOfDay = 25501;   // seconds since midnight UTC
    int day = 14;
    int month = 7;
    int year = YEAR;
    bool dateChanged = false;
    std::optional<double> elevation = std::nullopt;
    std::optional<double> speed = std::nullopt;
    std::optional<double> course = std::nullopt;
};

// Opens the point the way the GPS side does while it holds its own lock.
inline void addPoint(const Fix& fix)
{
    // Wild times stay wild in the seconds; the whole fields saturate.
    int hour = truncToInt(fix.timeOfDay / 3600);
    int minute = truncToInt((fix.timeOfDay - hour * 3600.0) / 60);
    double second = fix.timeOfDay - hour * 3600.0 - minute * 60.0;
    BlackBoxAddPoint(deg2rad(fix.latDeg), -deg2rad(fix.lonDegEast), static_cast<float>(fix.timeOfDay), hour, minute,
                     static_cast<float>(second), fix.day, fix.month, fix.year, fix.dateChanged);
    if (fix.elevation) {
        BlackBoxAddElevation(*fix.elevation);
    }
    if (fix.speed) {
        BlackBoxAddSpeed(*fix.speed);
    }
    if (fix.course) {
        BlackBoxAddCourse(*fix.course);
    }
}

// A whole batch: the point is closed at its end.
inline void feed(const Fix& fix)
{
    addPoint(fix);
    BlackBoxClosePoint();
}

// A point of a recorded file, as a reader sees it.
struct GpxPoint {
    double lat = 0;
    double lon = 0;
    std::string time;
    std::optional<double> elevation = std::nullopt;
};

inline std::vector<GpxPoint> readPoints(const pugi::xml_document& doc)
{
    std::vector<GpxPoint> points;
    for (pugi::xml_node pt : doc.child("gpx").child("trk").child("trkseg").children("trkpt")) {
        GpxPoint p;
        p.lat = pt.attribute("lat").as_double();
        p.lon = pt.attribute("lon").as_double();
        p.time = pt.child_value("time");
        if (pt.child("ele")) {
            p.elevation = pt.child("ele").text().as_double();
        }
        points.push_back(p);
    }
    return points;
}

inline bool toolAvailable(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t begin = 0;
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

// Runs a program without a shell; its output goes to outputFile. Returns the exit status, -1 when it did not run.
inline int runTool(const std::vector<std::string>& args, const std::string& outputFile)
{
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A recorder on a fresh card: local time pinned to Central European time,
// the configured intervals at their defaults, a device identity, the log open.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", CET, 1);
        tzset();
        platformSetFixedNow(START_EPOCH);
        config.recordTimeInterval = 5;
        config.recordDistInterval = 10;
        config.tomtomModel = model_;
        config.tomtomSerialId = serial_;
        ASSERT_TRUE(logOpen());
    }

    void TearDown() override
    {
        BlackBoxStop();
        logClose();
        platformSetFixedNow(0);
        config.tomtomModel = nullptr;
        config.tomtomSerialId = nullptr;
    }

    // The files of Tracks/ that end in the extension: the GPX tracks by
    // default; each has its IGC flight log beside it.
    std::vector<std::string> trackFiles(const std::string& extension = ".gpx") const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_.card("Tracks"))) {
            if (entry.path().extension() == extension) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string trackPath(const std::string& name) const { return root_.card("Tracks/" + name); }

    // The text of the one track file on the card.
    std::string onlyTrack() const
    {
        std::vector<std::string> names = trackFiles();
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? std::string() : testutil::readFile(trackPath(names.front()));
    }

    std::string logText()
    {
        logClose();
        return testutil::readFile(root_.card("log.txt"));
    }

    // xmllint's verdict on a track file against the GPX 1.1 schema (the
    // part our files use, beside these tests); an empty string means valid.
    std::string xmllintErrors(const std::string& path) const
    {
        std::string out = root_ / "xmllint.out";
        int rc = runTool({"xmllint", "--noout", "--nonet", "--schema", GPX_SCHEMA, path}, out);
        return rc == 0 ? std::string() : "xmllint exit " + std::to_string(rc) + ": " + testutil::readFile(out);
    }

    testutil::DeviceRoot root_;
    char model_[16] = "GO 910";
    char serial_[16] = "1234567\n";
};

#define REQUIRE_TOOL(name)                                                                                        \
    do {                                                                                                          \
        if (!::track_test::toolAvailable(name))                                                                   \
            GTEST_SKIP() << name << " is not installed (scripts/bootstrap installs it)";                         \
    } while (0)

} // namespace track_test
