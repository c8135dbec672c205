// SPDX-License-Identifier: GPL-2.0-or-later
#include "recorder_support.h"

#include "base/version.h"
#include "support/igc_check.h"
#include "track/track_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace track_test;
using testutil::readFile;

namespace {

std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        n++;
    }
    return n;
}

// Seconds since midnight of a "<time>" text of a point.
double timeOfDay(const std::string& isoTime)
{
    int h = 0, m = 0;
    double s = 0;
    EXPECT_EQ(std::sscanf(isoTime.c_str(), "%*d-%*d-%*dT%d:%d:%lfZ", &h, &m, &s), 3) << isoTime;
    return h * 3600 + m * 60 + s;
}

std::vector<GpxPoint> parsePoints(const std::string& text)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(text.c_str())) << text;
    return readPoints(doc);
}

constexpr double TEN_HOURS = 36000;

// Fixes once a second, flying north from 45.5 N 9.2 E at speedMs.
void fly(double speedMs, int seconds, double startTime = TEN_HOURS, double startOffset = 0)
{
    for (int t = 0; t < seconds; t++) {
        Fix fix;
        fix.latDeg = 45.5 + rad2deg(m2rad(speedMs * (startOffset + t)));
        fix.timeOfDay = startTime + t;
        fix.elevation = 500;
        fix.speed = speedMs;
        feed(fix);
    }
}

} // namespace

TEST_F(RecorderTest, StartAndStopWithoutAFixLeaveNothing)
{
    EXPECT_FALSE(BlackBoxIsActive());
    BlackBoxStop(); // also safe before anything was started
    BlackBoxStart();
    EXPECT_TRUE(BlackBoxIsActive());
    EXPECT_FALSE(BlackBoxIsPaused());
    BlackBoxStop();
    EXPECT_FALSE(BlackBoxIsActive());
    EXPECT_TRUE(trackFiles().empty());
    EXPECT_EQ(logText(), "");
}

// A line that is rewritten in place, padded with blanks to its width.
std::string padded(const std::string& text, std::size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ') + "\n";
}

// The widest bounds and number lines: four values of the longest form, and
// the largest point count.
const std::size_t BOUNDS_WIDTH =
    std::string("<bounds minlat=\"-90.000000\" minlon=\"-180.000000\" maxlat=\"-90.000000\" maxlon=\"-180.000000\"/>").size();
const std::size_t NUMBER_WIDTH = std::string("<number>2147483647</number>").size();

// Three points east, west and south of Greenwich and the equator, each with
// different elements, against the text derived by hand from the formats: a
// GPX 1.1 document, metadata first, elevation before time, speed and course
// in the point's extensions in the order they came.
TEST_F(RecorderTest, WritesTheExactFileText)
{
    BlackBoxStart();
    feed({.latDeg = 45.5, .lonDegEast = 9.2, .timeOfDay = 25501, .elevation = 123.4, .speed = 12.5, .course = 90});
    addPoint({.latDeg = 40.7, .lonDegEast = -73.1, .timeOfDay = 25506.5, .elevation = -3});
    BlackBoxClosePoint();
    addPoint({.latDeg = -33.9, .lonDegEast = 151.2, .timeOfDay = 25512.25});
    BlackBoxAddCourse(359.99);
    BlackBoxAddSpeed(0);
    BlackBoxClosePoint();
    BlackBoxStop();

    const std::string name = "Track_" + Y + "-07-14_09-05-00.gpx";
    std::vector<std::string> names = trackFiles();
    ASSERT_EQ(names, std::vector<std::string> {name});
    std::string expected = std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n")
                           + "<gpx version=\"1.1\" creator=\"Pelmarindove by " + WEB_DOMAIN + "\"\n"
                           + "xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
                             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                             "xmlns:pel=\"" + WEB_PAGE + "xmlns/gpx-track/1\"\n"
                             "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
                             "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
                             "<metadata>\n"
                             "<name>" + name + "</name>\n"
                             "<desc>Track file recorded by Pelmarindove</desc>\n"
                             "<author>\n"
                             "<name>Pelmarindove by Wexo</name>\n"
                           + "<email id=\"" + CONTACT_EMAIL_USER + "\" domain=\"" + CONTACT_EMAIL_DOMAIN + "\"/>\n"
                           + "</author>\n"
                           + "<link href=\"" + WEB_PAGE + "\">\n"
                           + "<text>Pelmarindove website</text>\n"
                             "</link>\n"
                             "<time>" + Y + "-07-14T07:05:00Z</time>\n"
                           + padded("<bounds minlat=\"-33.900000\" minlon=\"-73.100000\" maxlat=\"45.500000\" "
                                    "maxlon=\"151.200000\"/>",
                                    BOUNDS_WIDTH)
                           + "</metadata>\n"
                             "<trk>\n"
                             "<name>Track created on 14/07/" + Y + " at  9:05:00</name>\n"
                             "<src>GO 910 - Device serial number ID: 1234567\n</src>\n"
                           + padded("<number>3</number>", NUMBER_WIDTH)
                           + "<trkseg>\n"
                             "<trkpt lat=\"45.500000\" lon=\"9.200000\">\n"
                             "<ele>123.4</ele>\n"
                             "<time>" + Y + "-07-14T07:05:01.000Z</time>\n"
                             "<extensions>\n"
                             "<pel:speed>12.50</pel:speed>\n"
                             "<pel:course>90.00</pel:course>\n"
                             "</extensions>\n"
                             "</trkpt>\n"
                             "<trkpt lat=\"40.700000\" lon=\"-73.100000\">\n"
                             "<ele>-3.0</ele>\n"
                             "<time>" + Y + "-07-14T07:05:06.500Z</time>\n"
                             "</trkpt>\n"
                             "<trkpt lat=\"-33.900000\" lon=\"151.200000\">\n"
                             "<time>" + Y + "-07-14T07:05:12.250Z</time>\n"
                             "<extensions>\n"
                             "<pel:course>359.99</pel:course>\n"
                             "<pel:speed>0.00</pel:speed>\n"
                             "</extensions>\n"
                             "</trkpt>\n"
                             "</trkseg>\n"
                             "</trk>\n"
                             "</gpx>";
    EXPECT_EQ(readFile(trackPath(names.front())), expected);
}

// The name and the track's name line follow the local clock, including a
// zone where the local date is still the day before; the metadata's time is
// the same moment in UTC.
TEST_F(RecorderTest, NamesTheFileAfterTheLocalStartTime)
{
    struct Case {
        const char* tz;
        std::time_t now;
        std::string fileName;
        std::string nameLine;
        std::string startTime;
    };
    const std::string before = std::to_string(YEAR - 1);
    const std::time_t newYear = epochOf(YEAR, 1, 1, 3, 4, 5);
    const Case cases[] = {
        {CET, START_EPOCH, "Track_" + Y + "-07-14_09-05-00.gpx",
         "<name>Track created on 14/07/" + Y + " at  9:05:00</name>\n", "<time>" + Y + "-07-14T07:05:00Z</time>\n"},
        {"EST5EDT,M3.2.0,M11.1.0", newYear, "Track_" + before + "-12-31_22-04-05.gpx",
         "<name>Track created on 31/12/" + before + " at 22:04:05</name>\n", "<time>" + Y + "-01-01T03:04:05Z</time>\n"},
        {"UTC0", newYear, "Track_" + Y + "-01-01_03-04-05.gpx",
         "<name>Track created on 1/01/" + Y + " at  3:04:05</name>\n", "<time>" + Y + "-01-01T03:04:05Z</time>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        tzset();
        platformSetFixedNow(c.now);
        BlackBoxStart();
        feed({});
        BlackBoxStop();
        std::string text = readFile(trackPath(c.fileName));
        EXPECT_NE(text.find(c.nameLine), std::string::npos) << text;
        EXPECT_NE(text.find("<metadata>\n<name>" + c.fileName + "</name>\n"), std::string::npos);
        EXPECT_NE(text.find(c.startTime), std::string::npos) << text;
    }
    EXPECT_EQ(trackFiles().size(), 3u);
}

// No recording opens a file over another: a name taken gets _2, _3 before
// .gpx. A unit whose clock was never set (before 2020) names and dates the
// file by the first fix, in UTC.
TEST_F(RecorderTest, NamesAreNeverReusedAndAnUnsetClockNamesByTheFirstFix)
{
    const std::string base = "Track_" + Y + "-07-14_09-05-00";
    testutil::writeFile(trackPath(base + ".gpx"), "kept");
    for (int run = 0; run < 2; run++) {
        BlackBoxStart();
        feed({.timeOfDay = 25501.0 + 60 * run});
        BlackBoxStop();
    }
    EXPECT_EQ(trackFiles(), (std::vector<std::string> {base + ".gpx", base + "_2.gpx", base + "_3.gpx"}));
    EXPECT_EQ(readFile(trackPath(base + ".gpx")), "kept");
    EXPECT_NE(readFile(trackPath(base + "_3.gpx")).find("<metadata>\n<name>" + base + "_3.gpx</name>\n"),
              std::string::npos);

    for (const std::string& name : trackFiles()) {
        std::filesystem::remove(trackPath(name));
    }
    const std::time_t unset[] = {86400, epochOf(2000, 1, 1, 0, 0, 0), epochOf(2019, 12, 31, 23, 59, 59)};
    for (std::time_t clock : unset) {
        SCOPED_TRACE(clock);
        platformSetFixedNow(clock);
        BlackBoxStart();
        feed({.timeOfDay = 25501.75, .day = 3, .month = 8});
        BlackBoxStop();
        const std::string name = "Track_" + Y + "-08-03_07-05-01.gpx";
        ASSERT_EQ(trackFiles(), std::vector<std::string> {name});
        std::string text = readFile(trackPath(name));
        EXPECT_NE(text.find("<time>" + Y + "-08-03T07:05:01Z</time>\n"), std::string::npos) << text;
        EXPECT_NE(text.find("<name>Track created on 3/08/" + Y + " at  7:05:01</name>\n"), std::string::npos) << text;
        std::filesystem::remove(trackPath(name));
    }
}

// Fixes once a second: points come at the time interval while flying, at the
// distance interval when slow, and never closer than about 7 m.
TEST_F(RecorderTest, KeepsTheTimeAndDistanceIntervals)
{
    struct Case {
        double timeInterval, distInterval, speedMs;
        int expectedStep, expectedCount; // seconds between points, points in 60 s
    };
    const Case cases[] = {
        {5, 10, 50, 5, 12},  // flying with the defaults
        {5, 10, 0, 0, 1},    // parked: the first point only
        {5, 10, 1.5, 7, 9},  // taxiing: 10 m first reached after 7 s
        {1, 1, 5, 2, 30},    // 1 m asked for, 7 m kept: every second fix
        {1, 1, 8, 1, 60},    // 8 m a second passes the 7 m floor every time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timeInterval << " s, " << c.distInterval << " m, " << c.speedMs
                                        << " m/s");
        config.recordTimeInterval = c.timeInterval;
        config.recordDistInterval = c.distInterval;
        BlackBoxStart();
        fly(c.speedMs, 60);
        BlackBoxStop();
        std::string text = onlyTrack();
        std::vector<GpxPoint> points = parsePoints(text);
        ASSERT_EQ(points.size(), static_cast<std::size_t>(c.expectedCount));
        for (std::size_t i = 0; i < points.size(); i++) {
            EXPECT_DOUBLE_EQ(timeOfDay(points[i].time), TEN_HOURS + static_cast<double>(i) * c.expectedStep);
        }
        EXPECT_NE(text.find("<number>" + std::to_string(c.expectedCount) + "</number>"), std::string::npos);
        for (const std::string& name : trackFiles()) {
            std::filesystem::remove(trackPath(name));
        }
    }
}

TEST_F(RecorderTest, RecordsOnAcrossMidnight)
{
    BlackBoxStart();
    for (int t = 86390; t < 86400; t++) {
        feed({.latDeg = 45.5 + 0.001 * (t - 86390), .timeOfDay = static_cast<double>(t), .day = 14});
    }
    for (int t = 0; t <= 20; t++) {
        feed({.latDeg = 45.51 + 0.001 * t, .timeOfDay = static_cast<double>(t), .day = 15, .dateChanged = t == 0});
    }
    BlackBoxStop();
    std::vector<std::string> times;
    for (const GpxPoint& p : parsePoints(onlyTrack())) {
        times.push_back(p.time);
    }
    EXPECT_EQ(times, (std::vector<std::string> {Y + "-07-14T23:59:50.000Z", Y + "-07-14T23:59:55.000Z",
                                                 Y + "-07-15T00:00:00.000Z", Y + "-07-15T00:00:05.000Z",
                                                 Y + "-07-15T00:00:10.000Z", Y + "-07-15T00:00:15.000Z",
                                                 Y + "-07-15T00:00:20.000Z"}));
}

// The day may change while the recording is paused: after resuming, the
// new day's fixes are still compared with the last point correctly.
TEST_F(RecorderTest, RecordsOnAfterAPauseAcrossMidnight)
{
    BlackBoxStart();
    feed({.timeOfDay = 86390, .day = 14});
    BlackBoxPause();
    feed({.latDeg = 45.6, .timeOfDay = 2, .day = 15, .dateChanged = true});
    BlackBoxResume();
    feed({.latDeg = 45.7, .timeOfDay = 30, .day = 15});
    BlackBoxStop();
    std::vector<GpxPoint> points = parsePoints(onlyTrack());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].time, Y + "-07-15T00:00:30.000Z");
}

namespace {

// What the receiver's sentences leave in the record while no date came: the
// record's first marker, and an RMC without its date field.
struct NoDate {
    int day, month, year;
};
constexpr NoDate NO_DATES[] = {{-65, 0, 0}, {-1, -1, 1999}, {31, 2, YEAR}, {0, 7, YEAR}, {14, 13, YEAR}};

std::string isoDate(std::chrono::sys_days day)
{
    const std::chrono::year_month_day ymd(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

// The day the program was built, from its "Mmm dd yyyy".
std::chrono::sys_days buildDay()
{
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::string date = BUILD_DATE;
    const unsigned month = static_cast<unsigned>(months.find(date.substr(0, 3)) / 3 + 1);
    return std::chrono::year(std::stoi(date.substr(7))) / std::chrono::month(month)
           / std::chrono::day(static_cast<unsigned>(std::stoi(date.substr(4, 2))));
}

} // namespace

// A receiver of GGA only, or a GGA handled before its RMC, gives no date: the
// unit's clock, when it is set, gives it, on the side of midnight that the
// fix's time of day is on.
TEST_F(RecorderTest, FixesWithoutADateTakeTheUnitsClock)
{
    using namespace std::chrono;
    struct Case {
        std::time_t clock;
        double timeOfDay;
        sys_days day;
    };
    const year y(YEAR);
    const Case cases[] = {
        {START_EPOCH, 25501, y / 7 / 14},
        {epochOf(YEAR, 7, 14, 23, 59, 58), 1, y / 7 / 15},
        {epochOf(YEAR, 7, 15, 0, 0, 2), 86399, y / 7 / 14},
        {epochOf(YEAR, 12, 31, 23, 59, 59), 3, (y + years(1)) / 1 / 1},
        {epochOf(YEAR, 3, 1, 12, 0, 0), 43100, y / 3 / 1},
    };
    for (const Case& c : cases) {
        for (const NoDate& none : NO_DATES) {
            SCOPED_TRACE(testing::Message() << c.clock << " " << none.day << "/" << none.month << "/" << none.year);
            platformSetFixedNow(c.clock);
            BlackBoxStart();
            feed({.timeOfDay = c.timeOfDay, .day = none.day, .month = none.month, .year = none.year});
            BlackBoxStop();
            std::vector<GpxPoint> points = parsePoints(onlyTrack());
            ASSERT_EQ(points.size(), 1u);
            EXPECT_EQ(points[0].time.substr(0, 11), isoDate(c.day) + "T");
            ASSERT_EQ(trackFiles(".igc").size(), 1u);
            EXPECT_EQ(trackFiles(".igc").front().substr(0, 11), isoDate(c.day) + "-");
            for (const char* extension : {".gpx", ".igc"}) {
                std::filesystem::remove(trackPath(trackFiles(extension).front()));
            }
        }
    }
    EXPECT_EQ(logText(), "");
}

// With neither a date from the receiver nor a set clock nothing is recorded,
// and the log says once what the recorder waits for; the first fix with a
// date starts the files.
TEST_F(RecorderTest, WithoutADateNothingIsRecordedUntilOneComes)
{
    platformSetFixedNow(epochOf(2000, 1, 1, 0, 1, 0)); // a unit that lost its clock
    BlackBoxStart();
    double t = 25501;
    for (int round = 0; round < 2; round++) {
        for (const NoDate& none : NO_DATES) {
            feed({.timeOfDay = t, .day = none.day, .month = none.month, .year = none.year, .elevation = 100});
            t += 10;
        }
    }
    EXPECT_TRUE(BlackBoxIsActive());
    EXPECT_TRUE(trackFiles(".gpx").empty());
    EXPECT_TRUE(trackFiles(".igc").empty());
    feed({.timeOfDay = t, .day = 2, .month = 8});
    // The RMC's date goes again: the day runs on from the fix before, also
    // over midnight.
    feed({.latDeg = 46, .timeOfDay = t + 10, .day = -1, .month = -1, .year = 1999});
    feed({.latDeg = 46.5, .timeOfDay = 86395, .day = 2, .month = 8});
    feed({.latDeg = 47, .timeOfDay = 5, .day = -65, .month = 0, .year = 0});
    BlackBoxStop();
    std::vector<GpxPoint> points = parsePoints(onlyTrack());
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].time, Y + "-08-02T07:06:41.000Z");
    EXPECT_EQ(points[1].time, Y + "-08-02T07:06:51.000Z");
    EXPECT_EQ(points[3].time, Y + "-08-03T00:00:05.000Z");
    EXPECT_EQ(trackFiles(), std::vector<std::string> {"Track_" + Y + "-08-02_07-06-41.gpx"});
    EXPECT_EQ(logText(), "BlackBox: waiting for the receiver's date.\n");
}

// A receiver whose week number went round (every 1024 weeks) dates its fixes
// 1024 weeks early, or twice that: a date more than half of that before the
// program was built can only be such a date. It is moved on by as many 1024
// weeks as bring it past that mark, and the log says so once; a date less
// far before the build (a replayed log, a simulated flight) stays as it is.
// (The dates keep some days from the marks: this test and the recorder may
// have been built on different days.)
TEST_F(RecorderTest, AReceiverDateBeforeTheBuildIsAWeekRollover)
{
    using namespace std::chrono;
    const sys_days built = buildDay();
    const days rollover(1024 * 7);
    struct Case {
        sys_days received;
        sys_days recorded;
        int weeks;
    };
    const Case cases[] = {
        {built - rollover + days(30), built + days(30), 1024},
        {built - 2 * rollover + days(5), built + days(5), 2048},
        {built - rollover - days(10), built - days(10), 1024},
        {built - rollover / 2 - days(10), built + rollover / 2 - days(10), 1024},
        {built - rollover / 2 + days(10), built - rollover / 2 + days(10), 0},
        {built - days(300), built - days(300), 0},
        {built + days(3), built + days(3), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(isoDate(c.received));
        ASSERT_TRUE(logOpen());
        const year_month_day r(c.received);
        const int day = static_cast<int>(static_cast<unsigned>(r.day()));
        const int month = static_cast<int>(static_cast<unsigned>(r.month()));
        const int year = static_cast<int>(r.year());
        BlackBoxStart();
        feed({.timeOfDay = 25501, .day = day, .month = month, .year = year});
        feed({.latDeg = 46, .timeOfDay = 25511, .day = day, .month = month, .year = year});
        BlackBoxStop();
        std::vector<GpxPoint> points = parsePoints(onlyTrack());
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(points[0].time, isoDate(c.recorded) + "T07:05:01.000Z");
        EXPECT_EQ(points[1].time, isoDate(c.recorded) + "T07:05:11.000Z");
        ASSERT_EQ(trackFiles(".igc").size(), 1u);
        EXPECT_EQ(trackFiles(".igc").front().substr(0, 11), isoDate(c.recorded) + "-");
        EXPECT_EQ(logText(), c.weeks == 0 ? std::string()
                                          : "BlackBox: the receiver's date " + isoDate(c.received)
                                                + " lies over 512 weeks before this program was built: a GPS week "
                                                  "rollover, "
                                                  "recorded "
                                                + std::to_string(c.weeks) + " weeks later.\n");
        for (const char* extension : {".gpx", ".igc"}) {
            std::filesystem::remove(trackPath(trackFiles(extension).front()));
        }
    }
}

TEST_F(RecorderTest, PauseAndResumeContinueTheSameSegment)
{
    BlackBoxStart();
    fly(50, 11);                     // points at 0, 5, 10
    addPoint({.latDeg = 46, .timeOfDay = TEN_HOURS + 15}); // open when the pilot pauses
    BlackBoxPause();
    EXPECT_TRUE(BlackBoxIsPaused());
    EXPECT_TRUE(BlackBoxIsActive());
    EXPECT_FALSE(BlackBoxAddElevation(100));
    EXPECT_FALSE(BlackBoxClosePoint());
    fly(50, 10, TEN_HOURS + 16, 16); // nothing while paused
    BlackBoxResume();
    EXPECT_FALSE(BlackBoxIsPaused());
    fly(50, 10, TEN_HOURS + 30, 30); // points at 30, 35
    BlackBoxStop();

    std::string text = onlyTrack();
    EXPECT_EQ(countOf(text, "<trkseg>"), 1u);
    EXPECT_EQ(countOf(text, "<trkpt "), countOf(text, "</trkpt>"));
    std::vector<double> times;
    for (const GpxPoint& p : parsePoints(text)) {
        times.push_back(timeOfDay(p.time) - TEN_HOURS);
    }
    EXPECT_EQ(times, (std::vector<double> {0, 5, 10, 15, 30, 35}));
    EXPECT_NE(text.find("<number>6</number>"), std::string::npos);
}

TEST_F(RecorderTest, ResumeBeforeTheFirstFixStillRecords)
{
    BlackBoxStart();
    BlackBoxPause();
    feed({});
    EXPECT_TRUE(trackFiles().empty());
    BlackBoxResume();
    EXPECT_TRUE(BlackBoxIsActive());
    EXPECT_FALSE(BlackBoxIsPaused());
    feed({.elevation = 250});
    BlackBoxStop();
    std::vector<GpxPoint> points = parsePoints(onlyTrack());
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].elevation, 250);

    // Paused before any fix and then stopped: no file at all.
    platformSetFixedNow(START_EPOCH + 60);
    BlackBoxStart();
    BlackBoxPause();
    BlackBoxStop();
    EXPECT_EQ(trackFiles().size(), 1u);
}

TEST_F(RecorderTest, ElementsGoOnlyIntoAnOpenPoint)
{
    EXPECT_FALSE(BlackBoxAddElevation(1));
    BlackBoxPause(); // not recording: stays off
    EXPECT_FALSE(BlackBoxIsActive());
    BlackBoxStart();
    EXPECT_FALSE(BlackBoxAddSpeed(1));
    EXPECT_FALSE(BlackBoxClosePoint());
    addPoint({});
    EXPECT_TRUE(BlackBoxAddElevation(10));
    EXPECT_TRUE(BlackBoxAddSpeed(20));
    EXPECT_TRUE(BlackBoxAddCourse(30));
    EXPECT_TRUE(BlackBoxClosePoint());
    EXPECT_FALSE(BlackBoxClosePoint());
    EXPECT_FALSE(BlackBoxAddCourse(40));

    // A point left open by the last batch is closed by the next fix, which
    // itself is not written; the one after it is.
    addPoint({.latDeg = 46, .timeOfDay = 25510});
    addPoint({.latDeg = 47, .timeOfDay = 25520});
    EXPECT_FALSE(BlackBoxAddElevation(1));
    feed({.latDeg = 48, .timeOfDay = 25530});
    BlackBoxStop();
    std::string text = onlyTrack();
    EXPECT_EQ(countOf(text, "</trkpt>"), 3u);
    EXPECT_EQ(text.find("lat=\"47.000000\""), std::string::npos);
    EXPECT_NE(text.find("<ele>10.0</ele>\n<time>" + Y
                        + "-07-14T07:05:01.000Z</time>\n<extensions>\n<pel:speed>20.00</pel:speed>\n"
                          "<pel:course>30.00</pel:course>\n</extensions>\n</trkpt>\n"),
              std::string::npos)
        << text;
}

TEST_F(RecorderTest, StopTwiceWritesNothingMore)
{
    BlackBoxStart();
    addPoint({.elevation = 1}); // the stop closes the open point
    BlackBoxStop();
    std::string first = onlyTrack();
    EXPECT_TRUE(first.ends_with("<ele>1.0</ele>\n<time>" + Y + "-07-14T07:05:01.000Z</time>\n</trkpt>\n</trkseg>\n"
                                "</trk>\n</gpx>"))
        << first;
    EXPECT_NE(first.find("<number>1</number>"), std::string::npos);
    BlackBoxStop();
    EXPECT_EQ(onlyTrack(), first);
    EXPECT_FALSE(BlackBoxIsActive());

    // A new start makes a new file and leaves the first one as it was.
    platformSetFixedNow(START_EPOCH + 1);
    BlackBoxStart();
    feed({.timeOfDay = 30000});
    BlackBoxStop();
    ASSERT_EQ(trackFiles().size(), 2u);
    EXPECT_EQ(readFile(trackPath("Track_" + Y + "-07-14_09-05-00.gpx")), first);
    EXPECT_NE(readFile(trackPath("Track_" + Y + "-07-14_09-05-01.gpx")).find("<number>1</number>"), std::string::npos);
}

// Copying a card often drops its empty folders: the recording makes its own.
TEST_F(RecorderTest, AMissingTracksFolderIsCreated)
{
    std::filesystem::remove_all(root_.card("Tracks"));
    BlackBoxStart();
    fly(50, 11);
    EXPECT_TRUE(BlackBoxIsActive());
    BlackBoxStop();
    EXPECT_EQ(parsePoints(onlyTrack()).size(), 3u);
    EXPECT_EQ(logText(), "");
}

TEST_F(RecorderTest, AFileThatCannotBeCreatedEndsTheRecording)
{
    // A plain file where the folder belongs: it is neither replaced nor written.
    std::filesystem::remove_all(root_.card("Tracks"));
    testutil::writeFile(root_.card("Tracks"), "not a folder");
    BlackBoxStart();
    feed({});
    EXPECT_FALSE(BlackBoxIsActive());
    EXPECT_FALSE(BlackBoxAddElevation(1));
    feed({.timeOfDay = 25600}); // off now: no second attempt, no second message
    BlackBoxStop();
    EXPECT_EQ(readFile(root_.card("Tracks")), "not a folder");
    EXPECT_EQ(logText(), "BlackBox ERROR: Unable to write track file.\n");
    // The menu's status line hears it too, once.
    std::string alert;
    EXPECT_TRUE(BlackBoxTakeAlert(alert));
    EXPECT_EQ(alert, "BlackBox ERROR: Unable to write track file.");
    EXPECT_FALSE(BlackBoxTakeAlert(alert));

    // Once the card has its folder again, a new start records.
    std::filesystem::remove(root_.card("Tracks"));
    testutil::makeDirs(root_.card("Tracks"));
    ASSERT_TRUE(logOpen());
    BlackBoxStart();
    feed({});
    BlackBoxStop();
    EXPECT_EQ(parsePoints(onlyTrack()).size(), 1u);
}

namespace {

constexpr int SKIP = 77;

// Runs body in a child process whose card is a tiny file system of its own,
// mounted with the given tmpfs options in a private mount namespace, and
// returns its exit status: body's result, SKIP where the machine allows no
// such namespace (an emulator, a container without the right), 2 when body
// threw. Whatever body leaves outside the card, the test sees.
template <typename Body>
int onTinyCard(const std::string& card, const std::string& options, Body body)
{
    pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        try {
            uid_t uid = geteuid();
            gid_t gid = getegid();
            if (uid != 0) {
                if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                    _exit(SKIP);
                }
                testutil::writeFile("/proc/self/setgroups", "deny");
                testutil::writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
                testutil::writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
            } else if (unshare(CLONE_NEWNS) != 0) {
                _exit(SKIP);
            }
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || mount("card", card.c_str(), "tmpfs", 0, options.c_str()) != 0) {
                _exit(SKIP);
            }
        } catch (...) {
            _exit(SKIP);
        }
        try {
            _exit(body());
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace

// A card too full to take the missing folder: the recorder says why.
TEST_F(RecorderTest, AFullCardWithoutTracksFolderEndsTheRecording)
{
    std::filesystem::remove_all(root_.card("Tracks"));
    logClose();
    // Two inodes: the card's root and its log, and nothing more fits.
    int rc = onTinyCard(root_.card(), "size=64k,nr_inodes=2", [&] {
        if (!logOpen()) {
            return SKIP;
        }
        BlackBoxStart();
        feed({});
        bool active = BlackBoxIsActive();
        BlackBoxStop();
        logClose();
        std::string log = readFile(root_.card("log.txt"));
        bool folder = std::filesystem::exists(root_.card("Tracks"));
        std::string alert;
        bool alerted = BlackBoxTakeAlert(alert);
        const std::string message = "BlackBox ERROR: the memory card is full; no track is recorded.";
        return !active && !folder && log == message + "\n" && alerted && alert == message ? 0 : 1;
    });
    ASSERT_TRUE(logOpen());
    if (rc == SKIP) {
        GTEST_SKIP() << "no private mount namespace for a full card here";
    }
    EXPECT_EQ(rc, 0) << "the recorder stayed on, made a folder or said otherwise";
}

namespace {

// The n-th fix of a flight north at about 111 m/s, its elements varied so
// that the points differ in length from one card to the next.
Fix sweepFix(int n, int variant)
{
    Fix fix;
    fix.latDeg = 45.5 + 0.001 * n;
    fix.lonDegEast = 9.2 + 0.0001 * ((n * variant) % 17);
    fix.timeOfDay = TEN_HOURS + n;
    fix.elevation = 100 + 0.7 * n * variant;
    if (n % 4 != 0) {
        fix.speed = 30 + (n * variant) % 7;
    }
    if ((n + variant) % 3 != 0) {
        fix.course = (n * 37 * variant) % 360;
    }
    return fix;
}

} // namespace

// The card fills up during a recording, on cards of many sizes, so that the
// card refuses the GPX track or the IGC log, at different bytes of a point:
// every file stays valid up to its last point written whole, no point the
// card took is lost, and the recorder stops and says where the track ends,
// in the log and to the status line. A card with no room for the files at
// all records nothing and says so.
TEST_F(RecorderTest, AFullCardEndsTheRecordingWithEveryWrittenPointKept)
{
    REQUIRE_TOOL("xmllint");
    config.recordTimeInterval = 1;
    config.recordDistInterval = 1;
    const bool babel = toolAvailable("gpsbabel");
    logClose();
    int recorded = 0;
    for (int kb = 4; kb <= 64; kb += 4) {
        SCOPED_TRACE(testing::Message() << kb << " KiB card");
        const std::string copy = root_ / ("card-" + std::to_string(kb));
        const int variant = kb / 4;
        int rc = onTinyCard(root_.card(), "size=" + std::to_string(kb) + "k", [&] {
            testutil::makeDirs(root_.card("Tracks"));
            if (!logOpen()) {
                return SKIP;
            }
            logWrite("Started.\n"); // the log's page has room for what follows
            BlackBoxStart();
            int fed = 0;
            while (BlackBoxIsActive() && fed < 20000) {
                feed(sweepFix(fed++, variant));
            }
            BlackBoxStop();
            logClose();
            std::string alert;
            BlackBoxTakeAlert(alert);
            std::filesystem::copy(root_.card(), copy, std::filesystem::copy_options::recursive);
            testutil::writeFile(copy + "/fed", std::to_string(fed));
            testutil::writeFile(copy + "/alert", alert);
            return 0;
        });
        if (rc == SKIP) {
            ASSERT_TRUE(logOpen());
            GTEST_SKIP() << "no private mount namespace for a full card here";
        }
        ASSERT_EQ(rc, 0);
        const int fed = std::stoi(readFile(copy + "/fed"));
        const std::string alert = readFile(copy + "/alert");
        EXPECT_EQ(readFile(copy + "/log.txt"), "Started.\n" + alert + "\n");

        std::vector<std::string> gpx, igc;
        for (const auto& entry : std::filesystem::directory_iterator(copy + "/Tracks")) {
            (entry.path().extension() == ".gpx" ? gpx : igc).push_back(entry.path().string());
        }
        if (alert == "BlackBox ERROR: the memory card is full; no track is recorded.") {
            EXPECT_TRUE(gpx.empty() && igc.empty()) << "files without a point are not left behind";
            EXPECT_EQ(fed, 1);
            continue;
        }
        int hour = 0, minute = 0, second = 0;
        ASSERT_EQ(std::sscanf(alert.c_str(), "BlackBox ERROR: the memory card is full; the track is closed at %d:%d:%d.",
                              &hour, &minute, &second),
                  3)
            << alert;
        ASSERT_EQ(gpx.size(), 1u);
        ASSERT_LE(igc.size(), 1u);
        recorded++;

        // The track: valid, the fixes in order from the first, up to the time said.
        EXPECT_EQ(xmllintErrors(gpx[0]), "");
        const std::string text = readFile(gpx[0]);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(text.c_str()));
        std::vector<GpxPoint> points = readPoints(doc);
        const int n = static_cast<int>(points.size());
        ASSERT_GE(n, 1);
        for (int i = 0; i < n; i++) {
            EXPECT_DOUBLE_EQ(timeOfDay(points[i].time), TEN_HOURS + i) << i;
            EXPECT_NEAR(points[i].lat, sweepFix(i, variant).latDeg, 1e-6) << i;
        }
        EXPECT_EQ(hour * 3600 + minute * 60 + second, TEN_HOURS + n - 1) << "the last point on the card";
        // Only the point the card refused is missing: the track's own, or
        // the log's after the track took it.
        EXPECT_TRUE(n == fed - 1 || n == fed) << n << " points of " << fed;
        EXPECT_EQ(doc.child("gpx").child("trk").child("number").text().as_int(), n);
        EXPECT_DOUBLE_EQ(doc.child("gpx").child("metadata").child("bounds").attribute("maxlat").as_double(),
                         points.back().lat);
        if (babel) {
            const std::string csv = copy + "/track.csv";
            EXPECT_EQ(runTool({"gpsbabel", "-t", "-i", "gpx", "-f", gpx[0], "-o", "unicsv", "-F", csv}, copy + "/babel"),
                      0)
                << readFile(copy + "/babel");
            const std::string rows = readFile(csv);
            EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), n + 1) << "gpsbabel reads every point";
        }

        // The flight log: whole lines only, the same points, at most the last missing.
        const int logged = igc.empty() ? 0 : static_cast<int>(testutil::readIgc(readFile(igc[0])).points.size());
        if (!igc.empty()) {
            testutil::IgcLog log = testutil::readIgc(readFile(igc[0]));
            EXPECT_TRUE(log.errors.empty()) << log.errors.front();
            for (int i = 0; i < logged && i < n; i++) {
                EXPECT_EQ(log.points[i].seconds, TEN_HOURS + i) << i;
            }
            if (babel) {
                EXPECT_EQ(runTool({"gpsbabel", "-i", "igc", "-f", igc[0], "-o", "unicsv", "-F", copy + "/igc.csv"},
                                  copy + "/babel"),
                          0)
                    << readFile(copy + "/babel");
            }
        }
        EXPECT_TRUE(logged == n || (logged == n - 1 && n == fed)) << logged << " records for " << n << " points";
    }
    ASSERT_TRUE(logOpen());
    EXPECT_GT(recorded, 0) << "no card was large enough for a point";
}

// The unit is often switched off without EXIT: every closed point must
// already be on the card while the recording goes on.
TEST_F(RecorderTest, ClosedPointsReachTheCardAtOnce)
{
    BlackBoxStart();
    fly(50, 11); // points at 0, 5, 10
    std::string onCard = onlyTrack();
    EXPECT_EQ(countOf(onCard, "</trkpt>"), 3u);
    EXPECT_TRUE(onCard.ends_with("<ele>500.0</ele>\n<time>" + Y
                                 + "-07-14T10:00:10.000Z</time>\n<extensions>\n<pel:speed>50.00</pel:speed>\n"
                                   "</extensions>\n</trkpt>\n</trkseg>\n</trk>\n</gpx>"))
        << onCard;
    EXPECT_NE(onCard.find("<number>3</number>"), std::string::npos) << onCard;
    EXPECT_TRUE(onCard.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n"));

    addPoint({.latDeg = 46, .timeOfDay = TEN_HOURS + 20}); // open, not yet closed
    EXPECT_EQ(countOf(onlyTrack(), "</trkpt>"), 3u);
    BlackBoxClosePoint();
    EXPECT_EQ(countOf(onlyTrack(), "</trkpt>"), 4u);
}

namespace {

// What reached the card: the files synced, in order, with their sizes then.
struct Synced {
    std::string name;
    std::uintmax_t size;
};
std::vector<Synced> syncedFiles;

void noteSync(const std::string& path)
{
    syncedFiles.push_back({std::filesystem::path(path).filename().string(), std::filesystem::file_size(path)});
}

} // namespace

// A power cut loses at most the point being written: after each closed
// point both files are synced to the card, each as it stands with the point.
TEST_F(RecorderTest, EachClosedPointIsSyncedInBothFiles)
{
    setTrackSyncHook(noteSync);
    BlackBoxStart();
    for (int n = 0; n < 4; n++) {
        syncedFiles.clear();
        addPoint({.latDeg = 45.5 + 0.01 * n, .timeOfDay = 25501.0 + 10 * n, .elevation = 300});
        SCOPED_TRACE(n);
        ASSERT_EQ(trackFiles(".gpx").size(), 1u);
        ASSERT_EQ(trackFiles(".igc").size(), 1u);
        const std::string gpx = trackFiles(".gpx").front();
        const std::string igc = trackFiles(".igc").front();
        auto names = [] {
            std::vector<std::string> order;
            for (const Synced& s : syncedFiles) {
                order.push_back(s.name);
            }
            return order;
        };
        // The first fix creates the files: their headers are on the card
        // before anything else. Nothing of an open point is written.
        EXPECT_EQ(names(), (n == 0 ? std::vector<std::string> {gpx, igc} : std::vector<std::string> {}));
        syncedFiles.clear();
        BlackBoxClosePoint();
        EXPECT_EQ(names(), (std::vector<std::string> {gpx, igc}));
        // The last sync of each file came after its point was written.
        for (const std::string& name : {gpx, igc}) {
            auto last = std::find_if(syncedFiles.rbegin(), syncedFiles.rend(),
                                     [&](const Synced& s) { return s.name == name; });
            ASSERT_NE(last, syncedFiles.rend()) << name;
            EXPECT_EQ(last->size, std::filesystem::file_size(trackPath(name))) << name;
        }
    }
    syncedFiles.clear();
    BlackBoxPause(); // the flight log says so, and that is synced too
    EXPECT_EQ(syncedFiles.size(), 1u);
    BlackBoxStop();
    setTrackSyncHook(nullptr);
}

TEST_F(RecorderTest, EscapesTheDeviceIdentity)
{
    char model[] = "GO <910> & \"Live\" 'EU'";
    char serial[] = "A&B<1>\n";
    config.tomtomModel = model;
    config.tomtomSerialId = serial;
    BlackBoxStart();
    feed({});
    BlackBoxStop();
    std::string text = onlyTrack();
    EXPECT_NE(text.find("<src>GO &lt;910&gt; &amp; &quot;Live&quot; &apos;EU&apos; - Device serial number ID: "
                        "A&amp;B&lt;1&gt;\n</src>\n"),
              std::string::npos)
        << text;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str()));
    EXPECT_EQ(std::string(doc.child("gpx").child("trk").child_value("src")),
              std::string(model) + " - Device serial number ID: " + serial);
}

// The file says ISO-8859-1; the identity outside ASCII is UTF-8 and must read
// back as the same characters, with a stray byte kept as the byte it was.
TEST_F(RecorderTest, KeepsTheIdentityOutsideAsciiExactly)
{
    char model[] = "GO 910 M\u00fcller \u00c9dition \u0416\u0443\u043a";
    char serial[] = "SN\xb5" "42 \U0001F6E9\n";
    config.tomtomModel = model;
    config.tomtomSerialId = serial;
    BlackBoxStart();
    feed({});
    BlackBoxStop();
    std::vector<std::string> names = trackFiles();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(onlyTrack().find("<src>GO 910 M&#252;ller &#201;dition &#1046;&#1091;&#1082; - Device serial number ID: "
                               "SN\xb5" "42 &#128745;\n</src>\n"),
              std::string::npos)
        << onlyTrack();
    // As a GPX reader takes the file: the encoding from its declaration.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(trackPath(names.front()).c_str()));
    EXPECT_EQ(std::string(doc.child("gpx").child("trk").child_value("src")),
              std::string(model) + " - Device serial number ID: SN\u00b5" "42 \U0001F6E9\n");
}

// Wild values from the receiver side: no point with "nan" or "inf" in the
// file, no stalled interval test, and a well-formed file at the end.
TEST_F(RecorderTest, WildFixesAreLeftOut)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Fix wild[] = {
        {.latDeg = nan},
        {.lonDegEast = inf},
        {.latDeg = 90.5},
        {.lonDegEast = -1e300},
        {.timeOfDay = nan},
        {.timeOfDay = inf},
    };
    BlackBoxStart();
    for (const Fix& f : wild) {
        feed(f);
    }
    EXPECT_TRUE(trackFiles().empty()); // still waiting for a real first fix
    feed({.timeOfDay = 25501});
    double t = 25510;
    for (const Fix& f : wild) {
        Fix later = f;
        if (!std::isnan(later.timeOfDay) && !std::isinf(later.timeOfDay)) {
            later.timeOfDay = t;
        }
        feed(later);
        t += 10;
    }
    addPoint({.latDeg = 46, .timeOfDay = t});
    EXPECT_FALSE(BlackBoxAddElevation(nan));
    EXPECT_FALSE(BlackBoxAddSpeed(-inf));
    EXPECT_TRUE(BlackBoxAddCourse(1e300)); // huge but a number
    BlackBoxClosePoint();
    BlackBoxStop();

    std::string text = onlyTrack();
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    std::vector<GpxPoint> points = parsePoints(text);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[1].lat, 46);
    EXPECT_NE(text.find("<bounds minlat=\"45.500000\" minlon=\"9.200000\" maxlat=\"46.000000\" maxlon=\"9.200000\"/>"),
              std::string::npos);
}

// The file on the card is complete after every closed point: what a stop at
// that moment would leave, with the number and bounds of the points so far.
// Points that make the bounds' texts longer and shorter again, a pause, and
// a point left open when the power goes.
TEST_F(RecorderTest, EveryClosedPointLeavesACompleteFile)
{
    REQUIRE_TOOL("xmllint");
    const Fix points[] = {
        {.latDeg = -33.9, .lonDegEast = 151.2, .timeOfDay = 25501, .elevation = 120},
        {.latDeg = 5.5, .lonDegEast = 9.2, .timeOfDay = 25506, .speed = 3},
        {.latDeg = 40.7, .lonDegEast = -173.1, .timeOfDay = 25511, .course = 270},
        {.latDeg = 41.2, .lonDegEast = -70.5, .timeOfDay = 25530},
    };
    BlackBoxStart();
    std::vector<std::string> onCard;
    for (const Fix& p : points) {
        addPoint(p);
        if (&p == &points[2]) {
            BlackBoxPause(); // the pause closes the point
            BlackBoxResume();
        } else {
            BlackBoxClosePoint();
        }
        onCard.push_back(onlyTrack());
        EXPECT_EQ(xmllintErrors(trackPath(trackFiles().front())), "") << onCard.back();
    }
    addPoint({.latDeg = 42, .lonDegEast = -70, .timeOfDay = 25540, .elevation = 9}); // never closed
    EXPECT_EQ(onlyTrack(), onCard.back());

    // A second recording of the same points, each stopped after point n,
    // gives the file the card held after point n.
    BlackBoxStop();
    std::filesystem::remove(trackPath(trackFiles().front()));
    for (std::size_t n = 1; n <= std::size(points); n++) {
        SCOPED_TRACE(n);
        BlackBoxStart();
        for (std::size_t i = 0; i < n; i++) {
            feed(points[i]);
        }
        BlackBoxStop();
        std::string stopped = onlyTrack();
        EXPECT_EQ(onCard[n - 1], stopped);
        EXPECT_EQ(parsePoints(stopped).size(), n);
        std::filesystem::remove(trackPath(trackFiles().front()));
    }
    EXPECT_NE(onCard[2].find("<number>3</number>"), std::string::npos);
    EXPECT_NE(onCard[2].find("<bounds minlat=\"-33.900000\" minlon=\"-173.100000\" maxlat=\"40.700000\" "
                             "maxlon=\"151.200000\"/>"),
              std::string::npos)
        << onCard[2];
    EXPECT_TRUE(onCard[2].ends_with("</trkpt>\n</trkseg>\n</trk>\n</gpx>"));
}
