// SPDX-License-Identifier: GPL-2.0-or-later
// Recorded tracks read by the tools pilots use, and the recorder shared by
// the GPS thread and the main thread.
#include "recorder_support.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

using namespace track_test;
using testutil::readFile;

namespace {

// One row of a unicsv file: the columns named in its header line.
struct CsvPoint {
    // Degrees, north and east positive, as in the CSV; feedRow converts them to radians for the
    // recorder.
    double lat = 0;
    double lon = 0;
    double alt = 0;
    std::string date;  // YYYY/MM/DD
    std::string time;  // hh:mm:ss, maybe with a fraction
};

// Plain split with no quoting. An empty field in the middle is kept, but one after a final comma
// is dropped: "a,,b" gives three fields, "a,b," gives two.
std::vector<std::string> splitCsv(std::string line)
{
    // std::getline strips just the "\n"; with CRLF line ends the last column's name would keep its
    // "\r" and not be found.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ',')) {
        fields.push_back(field);
    }
    return fields;
}

// Columns are looked up by name, so the recorded CSV and gpsbabel's output may order them
// differently. A file that is absent or empty gives no points, which the callers' size assertions
// catch.
std::vector<CsvPoint> readUnicsv(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::vector<CsvPoint> points;
    if (!std::getline(in, line)) {
        return points;
    }
    std::vector<std::string> header = splitCsv(line);
    auto column = [&](const std::string& name) {
        auto it = std::find(header.begin(), header.end(), name);
        EXPECT_NE(it, header.end()) << "no " << name << " column in " << line;
        return static_cast<std::size_t>(it - header.begin());
    };
    std::size_t lat = column("Latitude"), lon = column("Longitude"), alt = column("Altitude"),
                date = column("Date"), time = column("Time");
    while (std::getline(in, line)) {
        std::vector<std::string> f = splitCsv(line);
        // Blank and cut-off lines have fewer fields than the header, and indexing them by header
        // position would run past the end.
        if (f.size() < header.size()) {
            continue;
        }
        points.push_back({std::stod(f[lat]), std::stod(f[lon]), std::stod(f[alt]), f[date], f[time]});
    }
    return points;
}

// The fraction is kept: "07:05:01.5" gives 25501.5. The date plays no part, so a caller comparing
// times across midnight must add the day itself.
double secondsOf(const std::string& hms)
{
    int h = 0, m = 0;
    double s = 0;
    EXPECT_EQ(std::sscanf(hms.c_str(), "%d:%d:%lf", &h, &m, &s), 3) << hms;
    return h * 3600 + m * 60 + s;
}

// Haversine on the program's spherical earth, independent of the recorder's formula.
double metresBetween(const CsvPoint& a, const CsvPoint& b)
{
    // No special case is needed at the 180th meridian: a difference off by 360 degrees just flips
    // the sign of sin(dLon / 2), which is squared.
    double dLat = deg2rad(b.lat - a.lat), dLon = deg2rad(b.lon - a.lon);
    double h = std::sin(dLat / 2) * std::sin(dLat / 2)
               + std::cos(deg2rad(a.lat)) * std::cos(deg2rad(b.lat)) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * EARTH_RADIUS_M * std::asin(std::sqrt(h));
}

// Sends one row as a complete batch: point, elevation, close. Speed and course are left out
// because the CSV rows carry none.
void feedRow(const CsvPoint& p, bool dateChanged)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    std::sscanf(p.date.c_str(), "%d/%d/%d", &year, &month, &day);
    std::sscanf(p.time.c_str(), "%d:%d:%lf", &hour, &minute, &second);
    // The longitude is negated because the recorder counts west as positive.
    BlackBoxAddPoint(deg2rad(p.lat), -deg2rad(p.lon), static_cast<float>(secondsOf(p.time)), hour, minute,
                     static_cast<float>(second), day, month, year, dateChanged);
    BlackBoxAddElevation(p.alt);
    BlackBoxClosePoint();
}

} // namespace

// A real 1 Hz drive across UTC midnight (standstill, then up to 96 km/h),
// flown again in a year after the build (its own date would be a receiver's
// week rollover): the track converts with gpsbabel to exactly the fixes that
// are 5 s and 10 m apart, with their positions, dates, times and altitudes.
TEST_F(RecorderTest, GpsbabelReadsARecordedDrive)
{
    REQUIRE_TESTDATA("nmea/backfilldate.csv");
    REQUIRE_TOOL("gpsbabel");
    std::vector<CsvPoint> fixes = readUnicsv(testutil::testdataDir() + "/nmea/backfilldate.csv");
    ASSERT_EQ(fixes.size(), 500u);
    for (CsvPoint& fix : fixes) {
        ASSERT_EQ(fix.date.substr(0, 5), "2019/");
        // substr(4) keeps the slash, so "2019/04/07" becomes Y + "/04/07".
        fix.date = Y + fix.date.substr(4);
    }

    BlackBoxStart();
    std::vector<CsvPoint> expected;
    double lastDayTime = 0;
    for (std::size_t i = 0; i < fixes.size(); i++) {
        // True just for the first row of the new day, not for the rows that follow it.
        bool dateChanged = i > 0 && fixes[i].date != fixes[i - 1].date;
        feedRow(fixes[i], dateChanged);
        // The drive crosses one midnight, so a date other than the first row's means one day
        // later: 00:00:03 counts as 86403, 5 s after 23:59:58.
        double dayTime = secondsOf(fixes[i].time) + (fixes[i].date == fixes.front().date ? 0 : 86400);
        // Time and distance are both measured from the last kept fix, not from the previous row.
        // During a standstill the 5 s run out but nothing is kept until a fix lies 10 m away.
        if (expected.empty()
            || (dayTime - lastDayTime >= 5 && metresBetween(expected.back(), fixes[i]) >= 10)) {
            expected.push_back(fixes[i]);
            lastDayTime = dayTime;
        }
    }
    BlackBoxStop();
    // Keeps the comparison below from passing on a nearly empty list.
    ASSERT_GT(expected.size(), 50u);

    std::vector<std::string> names = trackFiles();
    ASSERT_EQ(names.size(), 1u);
    std::string csv = root_ / "track.csv";
    std::string out = root_ / "gpsbabel.out";
    // "-t" makes gpsbabel process tracks, and "utc=0" writes the times in UTC, as the source CSV
    // has them, whatever the machine's zone.
    ASSERT_EQ(runTool({"gpsbabel", "-t", "-i", "gpx", "-f", trackPath(names[0]), "-o", "unicsv,utc=0", "-F", csv}, out), 0)
        << readFile(out);
    std::vector<CsvPoint> read = readUnicsv(csv);
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); i++) {
        SCOPED_TRACE(testing::Message() << "point " << i << " at " << expected[i].date << " " << expected[i].time);
        // The tolerances follow the file's decimals: six for degrees, one for altitude, where
        // rounding moves a value by at most 0.05.
        EXPECT_NEAR(read[i].lat, expected[i].lat, 1e-6);
        EXPECT_NEAR(read[i].lon, expected[i].lon, 1e-6);
        EXPECT_NEAR(read[i].alt, expected[i].alt, 0.05);
        EXPECT_EQ(read[i].date, expected[i].date);
        EXPECT_DOUBLE_EQ(secondsOf(read[i].time), secondsOf(expected[i].time));
    }
}

TEST_F(RecorderTest, XmllintFindsTheFileValidGpx11)
{
    REQUIRE_TOOL("xmllint");
    // Characters that are markup in XML: written unescaped, they would make the file malformed.
    char model[] = "GO <910> & Co";
    config.tomtomModel = model;
    BlackBoxStart();
    // One point with all the optional elements and one with none, so the schema is checked against
    // both forms.
    feed({.latDeg = -33.9, .lonDegEast = -73.1, .elevation = 12, .speed = 3, .course = 270});
    feed({.latDeg = -34, .lonDegEast = -73.2, .timeOfDay = 25510});
    BlackBoxStop();
    std::vector<std::string> names = trackFiles();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(xmllintErrors(trackPath(names[0])), "");
}

// The GPS thread feeds batches the whole time while the main thread starts,
// pauses, resumes and stops: every file stays whole and self-consistent.
TEST_F(RecorderTest, ThreadsNeverCorruptTheFile)
{
    // Successive fixes are 1 s and about 111 m apart, so with these intervals nearly all of them
    // are written and the control calls often meet a write.
    config.recordTimeInterval = 1;
    config.recordDistInterval = 1;
    std::atomic<bool> done {false};
    std::atomic<int> batches {0};
    std::thread gpsThread([&] {
        for (int i = 0; !done.load(); i++) {
            // The modulo keeps the latitude between 45 and 65 however long the thread runs; the
            // date change is raised when the time of day wraps to 0.
            Fix fix {.latDeg = 45 + 0.001 * (i % 20000), .lonDegEast = -9.2 + 0.0005 * (i % 7),
                     .timeOfDay = static_cast<double>(i % 86400), .dateChanged = i > 0 && i % 86400 == 0,
                     .elevation = i % 1000, .speed = 30, .course = 45};
            feed(fix);
            batches.fetch_add(1);
        }
    });

    constexpr int CYCLES = 300;
    for (int k = 0; k < CYCLES; k++) {
        platformSetFixedNow(START_EPOCH + k); // a new name for every recording
        BlackBoxStart();
        for (int step = 0; step < 4; step++) {
            int before = batches.load();
            // Waits for one more finished batch. The first may have begun before BlackBoxStart,
            // but the second, awaited before the pause, began after it, so each recording gets at
            // least one point.
            while (batches.load() < before + 1) {
                std::this_thread::yield();
            }
            if (step == 1) {
                BlackBoxPause();
                EXPECT_TRUE(BlackBoxIsPaused());
            } else if (step == 2) {
                BlackBoxResume();
                EXPECT_FALSE(BlackBoxIsPaused());
            }
        }
        BlackBoxStop();
        // The GPS thread is still feeding here; the rest of a batch under way must not switch the
        // recording back on.
        EXPECT_FALSE(BlackBoxIsActive());
    }
    done.store(true);
    // Must be reached on every path: destroying a joinable std::thread calls std::terminate, so
    // the loop above uses EXPECT, not ASSERT, which would return early.
    gpsThread.join();

    std::vector<std::string> names = trackFiles();
    ASSERT_EQ(names.size(), static_cast<std::size_t>(CYCLES));
    bool lint = toolAvailable("xmllint");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string text = readFile(trackPath(name));
        // Also catches bytes left behind the closing tags, which are written anew as points are
        // added.
        ASSERT_TRUE(text.ends_with("</trkseg>\n</trk>\n</gpx>"));
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(text.c_str())) << text;
        pugi::xml_node trk = doc.child("gpx").child("trk");
        std::vector<GpxPoint> points = readPoints(doc);
        ASSERT_FALSE(points.empty());
        EXPECT_EQ(trk.child("number").text().as_int(), static_cast<int>(points.size()));
        // Start at the opposite extremes, so the first point replaces both.
        double minLat = 90, maxLat = -90;
        for (const GpxPoint& p : points) {
            minLat = std::min(minLat, p.lat);
            maxLat = std::max(maxLat, p.lat);
        }
        pugi::xml_node bounds = doc.child("gpx").child("metadata").child("bounds");
        // An exact comparison works because bounds and points are both read back from text with
        // the same six decimals.
        EXPECT_DOUBLE_EQ(bounds.attribute("minlat").as_double(), minLat);
        EXPECT_DOUBLE_EQ(bounds.attribute("maxlat").as_double(), maxLat);
        // Lists the point's own children first, then those inside its extensions: a full point
        // gives "ele time extensions pel:speed pel:course ".
        for (pugi::xml_node pt : trk.child("trkseg").children("trkpt")) {
            std::string children;
            for (pugi::xml_node c : pt.children()) {
                children += std::string(c.name()) + " ";
            }
            for (pugi::xml_node c : pt.child("extensions").children()) {
                children += std::string(c.name()) + " ";
            }
            // Only its own batch's elements, each once, in the order they came; a pause
            // or stop may close the point before all of them arrived.
            EXPECT_TRUE(children == "time " || children == "ele time "
                        || children == "ele time extensions pel:speed "
                        || children == "ele time extensions pel:speed pel:course ")
                << children;
        }
        // xmllint is optional here, so the checks above still run on a machine without it.
        if (lint) {
            EXPECT_EQ(xmllintErrors(trackPath(name)), "");
        }
    }
}
