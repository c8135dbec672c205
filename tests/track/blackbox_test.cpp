#include "recorder_support.h"

#include "base/version.h"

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

std::vector<TrackPoint> parsePoints(const std::string& text)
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

// Three points east, west and south of Greenwich and the equator, each with
// different elements, against the text derived by hand from the formats.
TEST_F(RecorderTest, WritesTheExactFileText)
{
    BlackBoxStart();
    feed({.latDeg = 45.5, .lonDegEast = 9.2, .timeOfDay = 25501, .elevation = 123.4, .speed = 12.5, .course = 90});
    addPoint({.latDeg = 40.7, .lonDegEast = -73.1, .timeOfDay = 25506.5, .elevation = -3});
    BlackBoxClosePoint();
    // Elements keep the order in which they come.
    addPoint({.latDeg = -33.9, .lonDegEast = 151.2, .timeOfDay = 25512.25});
    BlackBoxAddCourse(359.99);
    BlackBoxAddSpeed(0);
    BlackBoxClosePoint();
    BlackBoxStop();

    std::vector<std::string> names = trackFiles();
    ASSERT_EQ(names, std::vector<std::string> {"Track_2013-07-14_09-05-00.gpx"});
    std::string expected = std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n")
                           + "<gpx version=\"1.1\" creator=\"Pelmarindove by " + WEB_DOMAIN + "\"\n"
                           + "xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
                             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                             "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
                             "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
                             "<trk>\n"
                             "<name>Track created on 14/07/2013 at  9:05:00</name>\n"
                             "<src>GO 910 - Device serial number ID: 1234567\n</src>\n"
                             "<trkseg>\n"
                             "<trkpt lat=\"45.500000\" lon=\"9.200000\">\n"
                             "<time>2013-07-14T07:05:01.000Z</time>\n"
                             "<ele>123.4</ele>\n"
                             "<speed>12.50</speed>\n"
                             "<course>90.00</course>\n"
                             "</trkpt>\n"
                             "<trkpt lat=\"40.700000\" lon=\"-73.100000\">\n"
                             "<time>2013-07-14T07:05:06.500Z</time>\n"
                             "<ele>-3.0</ele>\n"
                             "</trkpt>\n"
                             "<trkpt lat=\"-33.900000\" lon=\"151.200000\">\n"
                             "<time>2013-07-14T07:05:12.250Z</time>\n"
                             "<course>359.99</course>\n"
                             "<speed>0.00</speed>\n"
                             "</trkpt>\n"
                             "</trkseg>\n"
                             "<number>3</number>\n"
                             "</trk>\n"
                             "<metadata>\n"
                             "<name>Track_2013-07-14_09-05-00.gpx</name>\n"
                             "<desc>Track file recorded by Pelmarindove</desc>\n"
                             "<author>\n"
                             "<name>Pelmarindove by Wexo</name>\n"
                           + "<email id=\"" + CONTACT_EMAIL_USER + "\" domain=\"" + CONTACT_EMAIL_DOMAIN + "\"/>\n"
                           + "</author>\n"
                           + "<link href=\"" + WEB_PAGE + "\">\n"
                           + "<text>Pelmarindove website</text>\n"
                             "</link>\n"
                             "<time>2013-07-14T09:05:00Z</time>\n"
                             "<bounds minlat=\"-33.900000\" minlon=\"-73.100000\" maxlat=\"45.500000\" "
                             "maxlon=\"151.200000\"/>\n"
                             "</metadata>\n"
                             "</gpx>";
    EXPECT_EQ(readFile(trackPath(names.front())), expected);
}

// The name, the track's name line and the trailer's time follow the local
// clock, including a zone where the local date is still the day before.
TEST_F(RecorderTest, NamesTheFileAfterTheLocalStartTime)
{
    struct Case {
        const char* tz;
        std::time_t now;
        const char* fileName;
        const char* nameLine;
        const char* startTime;
    };
    const Case cases[] = {
        {CET, START_EPOCH, "Track_2013-07-14_09-05-00.gpx", "<name>Track created on 14/07/2013 at  9:05:00</name>\n",
         "<time>2013-07-14T09:05:00Z</time>\n"},
        {"EST5EDT,M3.2.0,M11.1.0", 1357009445, "Track_2012-12-31_22-04-05.gpx",
         "<name>Track created on 31/12/2012 at 22:04:05</name>\n", "<time>2012-12-31T22:04:05Z</time>\n"},
        {"UTC0", 1357009445, "Track_2013-01-01_03-04-05.gpx", "<name>Track created on 1/01/2013 at  3:04:05</name>\n",
         "<time>2013-01-01T03:04:05Z</time>\n"},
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
        EXPECT_NE(text.find(std::string("<metadata>\n<name>") + c.fileName + "</name>\n"), std::string::npos);
        EXPECT_NE(text.find(c.startTime), std::string::npos) << text;
    }
    EXPECT_EQ(trackFiles().size(), 3u);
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
        std::vector<TrackPoint> points = parsePoints(text);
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
    for (const TrackPoint& p : parsePoints(onlyTrack())) {
        times.push_back(p.time);
    }
    EXPECT_EQ(times, (std::vector<std::string> {"2013-07-14T23:59:50.000Z", "2013-07-14T23:59:55.000Z",
                                                 "2013-07-15T00:00:00.000Z", "2013-07-15T00:00:05.000Z",
                                                 "2013-07-15T00:00:10.000Z", "2013-07-15T00:00:15.000Z",
                                                 "2013-07-15T00:00:20.000Z"}));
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
    std::vector<TrackPoint> points = parsePoints(onlyTrack());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].time, "2013-07-15T00:00:30.000Z");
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
    for (const TrackPoint& p : parsePoints(text)) {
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
    std::vector<TrackPoint> points = parsePoints(onlyTrack());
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
    EXPECT_NE(text.find("<ele>10.0</ele>\n<speed>20.00</speed>\n<course>30.00</course>\n</trkpt>\n"),
              std::string::npos);
}

TEST_F(RecorderTest, StopTwiceWritesNothingMore)
{
    BlackBoxStart();
    addPoint({.elevation = 1}); // the stop closes the open point
    BlackBoxStop();
    std::string first = onlyTrack();
    EXPECT_NE(first.find("<ele>1.0</ele>\n</trkpt>\n</trkseg>\n<number>1</number>"), std::string::npos);
    BlackBoxStop();
    EXPECT_EQ(onlyTrack(), first);
    EXPECT_FALSE(BlackBoxIsActive());

    // A new start makes a new file and leaves the first one as it was.
    platformSetFixedNow(START_EPOCH + 1);
    BlackBoxStart();
    feed({.timeOfDay = 30000});
    BlackBoxStop();
    ASSERT_EQ(trackFiles().size(), 2u);
    EXPECT_EQ(readFile(trackPath("Track_2013-07-14_09-05-00.gpx")), first);
    EXPECT_NE(readFile(trackPath("Track_2013-07-14_09-05-01.gpx")).find("<number>1</number>"), std::string::npos);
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

    // Once the card has its folder again, a new start records.
    std::filesystem::remove(root_.card("Tracks"));
    testutil::makeDirs(root_.card("Tracks"));
    ASSERT_TRUE(logOpen());
    BlackBoxStart();
    feed({});
    BlackBoxStop();
    EXPECT_EQ(parsePoints(onlyTrack()).size(), 1u);
}

// A card too full to take the missing folder. The card is a tiny file system
// of its own, mounted in a private mount namespace of a child process; where
// the machine allows no such namespace the test is skipped.
TEST_F(RecorderTest, AFullCardWithoutTracksFolderEndsTheRecording)
{
    constexpr int SKIP = 77;
    std::string card = root_.card();
    std::filesystem::remove_all(root_.card("Tracks"));
    logClose();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) try {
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
        // Two inodes: the card's root and its log, and nothing more fits.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("card", card.c_str(), "tmpfs", 0, "size=64k,nr_inodes=2") != 0) {
            _exit(SKIP);
        }
        if (!logOpen()) {
            _exit(SKIP);
        }
        BlackBoxStart();
        feed({});
        bool active = BlackBoxIsActive();
        BlackBoxStop();
        std::string log;
        logClose();
        log = readFile(root_.card("log.txt"));
        bool folder = std::filesystem::exists(root_.card("Tracks"));
        _exit(!active && !folder && log == "BlackBox ERROR: Unable to write track file.\n" ? 0 : 1);
    } catch (...) {
        _exit(SKIP);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == SKIP) {
        GTEST_SKIP() << "no private mount namespace for a full card here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the recorder stayed on, made a folder or logged otherwise";
    ASSERT_TRUE(logOpen());
}

// The unit is often switched off without EXIT: every closed point must
// already be on the card while the recording goes on.
TEST_F(RecorderTest, ClosedPointsReachTheCardAtOnce)
{
    BlackBoxStart();
    fly(50, 11); // points at 0, 5, 10
    std::string onCard = onlyTrack();
    EXPECT_EQ(countOf(onCard, "</trkpt>"), 3u);
    EXPECT_NE(onCard.find("<ele>500.0</ele>\n<speed>50.00</speed>\n</trkpt>\n</trkseg>\n<number>3</number>\n"),
              std::string::npos)
        << onCard;
    EXPECT_TRUE(onCard.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n"));

    addPoint({.latDeg = 46, .timeOfDay = TEN_HOURS + 20}); // open, not yet closed
    EXPECT_EQ(countOf(onlyTrack(), "</trkpt>"), 3u);
    BlackBoxClosePoint();
    EXPECT_EQ(countOf(onlyTrack(), "</trkpt>"), 4u);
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
    std::vector<TrackPoint> points = parsePoints(text);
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
    EXPECT_NE(onCard[2].find("<number>3</number>\n"), std::string::npos);
    EXPECT_NE(onCard[2].find("<bounds minlat=\"-33.900000\" minlon=\"-173.100000\" maxlat=\"40.700000\" "
                             "maxlon=\"151.200000\"/>\n</metadata>\n</gpx>"),
              std::string::npos)
        << onCard[2];
}
