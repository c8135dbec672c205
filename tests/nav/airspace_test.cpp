// SPDX-License-Identifier: GPL-2.0-or-later
// Reading OpenAir files and the two airspace queries, on real files in a
// temporary directory, the French national file among them.
#include "nav/airspace.h"

#include "base/log.h"
#include "geo/geodesy.h"
#include "geo/units.h"
#include "platform/platform.h"
#include "support/testutil.h"
#include "support/xorshift.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using testutil::TempDir;

class AirspaceTest : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override { AirspaceClear(); }
    void TearDown() override { AirspaceClear(); }

    AirspaceFileReport load(const std::string& content, const std::string& name = "test.txt")
    {
        testutil::writeFile(dir / name, content);
        return AirspaceLoadFile((dir / name).c_str());
    }

    static Airspace area(int id)
    {
        Airspace a;
        EXPECT_TRUE(AirspaceGet(id, a)) << "no airspace " << id;
        return a;
    }

    static int findByName(const std::string& name)
    {
        for (int id = 0; id < AirspaceCount(); ++id) {
            if (area(id).name == name) {
                return id;
            }
        }
        return -2;
    }
};

double degOf(std::int32_t e6) { return e6 / 1e6; }

// Metres from (latDeg, lonDeg) to an outline point, on the program's sphere.
double metresTo(double latDeg, double lonDeg, const AirspacePoint& p)
{
    return rad2m(gcDistance(deg2rad(latDeg), deg2rad(-lonDeg), deg2rad(degOf(p.latE6)), deg2rad(-degOf(p.lonE6))));
}

double bearingTo(double latDeg, double lonDeg, const AirspacePoint& p)
{
    return rad2deg(gcInitialCourse(deg2rad(latDeg), deg2rad(-lonDeg), deg2rad(degOf(p.latE6)), deg2rad(-degOf(p.lonE6))));
}

// The clockwise turn from bearing a to bearing b, degrees in [0, 360).
double turn(double a, double b)
{
    double d = std::fmod(b - a, 360.0);
    return d < 0 ? d + 360 : d;
}

std::string limitText(const AirspaceLimit& limit)
{
    char text[32];
    airspaceLimitText(limit, text, sizeof text);
    return text;
}

// ---- the French national file ----------------------------------------------

TEST_F(AirspaceTest, FrenchFileCountsClassesLimitsAndOutlines)
{
    REQUIRE_TESTDATA("airspace/france.txt");
    const AirspaceFileReport rep = AirspaceLoadFile((testutil::testdataDir() + "/airspace/france.txt").c_str());
    EXPECT_EQ(rep.error, 0);
    EXPECT_EQ(rep.loaded, 1611);
    EXPECT_EQ(rep.skipped, 0);
    EXPECT_EQ(rep.badLines, 0) << "line " << rep.firstBadLine << ": " << rep.firstBadText;
    EXPECT_EQ(rep.date, "2026-07-30");
    ASSERT_EQ(AirspaceCount(), 1611);

    // AC and AY as counted in the file with grep.
    std::map<std::string, int> classes;
    std::map<std::string, int> types;
    for (int id = 0; id < AirspaceCount(); ++id) {
        const Airspace a = area(id);
        ++classes[airspaceWordText(a.classWord)];
        ++types[a.typeWord < 0 ? "-" : airspaceWordText(a.typeWord)];
    }
    EXPECT_EQ(classes, (std::map<std::string, int> {{"A", 10}, {"C", 28}, {"D", 400}, {"E", 112}, {"G", 151}, {"UNC", 910}}));
    EXPECT_EQ(types["R"], 487);
    EXPECT_EQ(types["TMA"], 358);
    EXPECT_EQ(types["P"], 345);
    EXPECT_EQ(types["CTR"], 90);
    EXPECT_EQ(types["GSEC"], 162);
    EXPECT_EQ(types["RMZ"], 22);
    EXPECT_EQ(types["TMZ"], 9);

    // CTR AIX: nine corners (the tenth closes it), 2500FT AMSL over GND, its tower.
    const Airspace aix = area(findByName("CTR AIX"));
    EXPECT_EQ(limitText(aix.floor), "GND");
    EXPECT_EQ(limitText(aix.ceiling), "2500 ft");
    EXPECT_STREQ(aix.frequency, "118.750");
    EXPECT_STREQ(aix.station, "AIX TWR");
    ASSERT_EQ(aix.pointCount, 9);
    EXPECT_EQ(aix.points[0].latE6, 43572222); // 43:34:20 N
    EXPECT_EQ(aix.points[0].lonE6, 5371944);  // 005:22:19 E
    EXPECT_EQ(aix.points[8].latE6, 43562222); // 43:33:44 N
    EXPECT_EQ(aix.points[8].lonE6, 5336389);  // 005:20:11 E

    // TMA AJACCIO 1: FL115 over 2500FT AMSL.
    const Airspace ajaccio = area(findByName("TMA AJACCIO 1"));
    EXPECT_EQ(limitText(ajaccio.floor), "2500 ft");
    EXPECT_EQ(limitText(ajaccio.ceiling), "FL115");
    EXPECT_NEAR(airspaceLimitMetres(ajaccio.ceiling, 0), 11500 * 0.3048, 0.1);
    EXPECT_EQ(ajaccio.pointCount, 13);

    // ZRT CHENEVIERES: 800FT AGL to 6500FT AMSL; the name as written, trailing blank gone.
    const Airspace chen = area(findByName("ZRT CHENEVIERES activation NOTAM MON-FRI except HOL (SUP AIP 060/26)"));
    EXPECT_EQ(limitText(chen.floor), "800 ft AGL");
    EXPECT_NEAR(airspaceLimitMetres(chen.floor, 300), 300 + 800 * 0.3048, 0.1);

    // ZRT LE LUC: DC 6 about 43:23:05 N 006:23:13 E.
    const Airspace luc = area(findByName("ZRT LE LUC (SUP AIP 055/25)"));
    ASSERT_EQ(luc.pointCount, 180);
    const double lucLat = 43 + 23 / 60.0 + 5 / 3600.0;
    const double lucLon = 6 + 23 / 60.0 + 13 / 3600.0;
    for (int i = 0; i < luc.pointCount; ++i) {
        EXPECT_NEAR(metresTo(lucLat, lucLon, luc.points[i]), 6 * 1852.0, 2.0) << "point " << i;
    }

    // CTR AGEN: two DB arcs about 44:10:29 N 000:35:26 E, their ends kept as written.
    const Airspace agen = area(findByName("CTR AGEN"));
    const double agenLat = 44 + 10 / 60.0 + 29 / 3600.0;
    const double agenLon = 35 / 60.0 + 26 / 3600.0;
    const AirspacePoint arcStart {44230000, 759167}; // 44:13:48 N 000:45:33 E
    const AirspacePoint arcEnd {44048889, 651944};   // 44:02:56 N 000:39:07 E
    int startAt = -1;
    int endAt = -1;
    for (int i = 0; i < agen.pointCount; ++i) {
        if (agen.points[i].latE6 == arcStart.latE6 && agen.points[i].lonE6 == arcStart.lonE6) {
            startAt = i;
        }
        if (agen.points[i].latE6 == arcEnd.latE6 && agen.points[i].lonE6 == arcEnd.lonE6) {
            endAt = i;
        }
    }
    ASSERT_GE(startAt, 0);
    ASSERT_GT(endAt, startAt + 1);
    const double r1 = metresTo(agenLat, agenLon, arcStart);
    const double r2 = metresTo(agenLat, agenLon, arcEnd);
    for (int i = startAt; i < endAt; ++i) {
        const double r = metresTo(agenLat, agenLon, agen.points[i + 1]);
        EXPECT_GE(r, std::min(r1, r2) - 2);
        EXPECT_LE(r, std::max(r1, r2) + 2);
        const double step = turn(bearingTo(agenLat, agenLon, agen.points[i]), bearingTo(agenLat, agenLon, agen.points[i + 1]));
        EXPECT_GT(step, 0) << "clockwise, point " << i;
        EXPECT_LE(step, 2.01) << "point " << i;
    }

    EXPECT_LE(AirspaceMemoryBytes(), 2u * 1024 * 1024);
    std::printf("French file: %d areas, %zu bytes\n", AirspaceCount(), AirspaceMemoryBytes());
}

// ---- the parser's cases ----------------------------------------------------

// Every spelling of a limit in one file, an airspace each; those that cannot
// be read are skipped and counted.
TEST_F(AirspaceTest, LimitSpellings)
{
    struct Case {
        const char* text;
        const char* read; // nullptr: not readable
        double metres;    // above sea level with the ground at 200 m
    };
    const std::vector<Case> cases = {
        {"GND", "GND", 200},
        {"sfc", "GND", 200},
        {"UNL", "UNL", 1e7},
        {"unlim", "UNL", 1e7},
        {"FL65", "FL65", 1981.2},
        {"FL 65", "FL65", 1981.2},
        {"fl065", "FL65", 1981.2},
        {"1500", "1500 ft", 457.2},
        {"1500FT", "1500 ft", 457.2},
        {"1500 ft AMSL", "1500 ft", 457.2},
        {"1500FT MSL", "1500 ft", 457.2},
        {"2000 ALT", "2000 ft", 609.6},
        {"450 m", "450 m", 450},
        {"450M AMSL", "450 m", 450},
        {"1000 ft AGL", "1000 ft AGL", 504.8},
        {"1000ft gnd", "1000 ft AGL", 504.8},
        {"300 m ASFC", "300 m AGL", 500},
        {"0 AGL", "0 ft AGL", 200},
        {"", nullptr, 0},
        {"FL", nullptr, 0},
        {"FL 1000", nullptr, 0},
        {"ABC", nullptr, 0},
        {"1500 XY", nullptr, 0},
        {"15-00", nullptr, 0},
        {"1500 ft AMSL AGL", nullptr, 0},
    };
    std::string file;
    int readable = 0;
    for (const Case& c : cases) {
        file += std::string("AC D\nAN ") + c.text + "\nAL " + c.text + "\nAH UNL\n" +
                "DP 45:00:00 N 005:00:00 E\nDP 45:10:00 N 005:00:00 E\nDP 45:10:00 N 005:10:00 E\n";
        readable += c.read != nullptr ? 1 : 0;
    }
    const AirspaceFileReport r = load(file);
    EXPECT_EQ(r.loaded, readable);
    EXPECT_EQ(r.skipped, static_cast<int>(cases.size()) - readable);
    for (const Case& c : cases) {
        const int id = findByName(c.text);
        if (c.read == nullptr) {
            EXPECT_EQ(id, -2) << c.text;
            continue;
        }
        ASSERT_GE(id, 0) << c.text;
        const Airspace a = area(id);
        EXPECT_EQ(limitText(a.floor), c.read) << c.text;
        if (c.metres < 1e6) {
            EXPECT_NEAR(airspaceLimitMetres(a.floor, 200), c.metres, 0.05) << c.text;
        } else {
            EXPECT_GT(airspaceLimitMetres(a.floor, 200), 1e6) << c.text;
        }
    }
}

TEST_F(AirspaceTest, CoordinateSpellings)
{
    struct Case {
        const char* text;
        std::int32_t latE6; // 0, 0: not readable
        std::int32_t lonE6;
    };
    const std::vector<Case> cases = {
        {"45:30:00 N 005:15:00 E", 45500000, 5250000},
        {"45:30:00N 005:15:00E", 45500000, 5250000},
        {"45:30:00  N  005:15:00  E", 45500000, 5250000},
        {"45:30 N 005:15 E", 45500000, 5250000},
        {"45:30:36.36 n 5:15:07.2 e", 45510100, 5252000},
        {"45:30.500 N 005:15.250 E", 45508333, 5254167},
        {"12:00:00 S 077:30:00 W", -12000000, -77500000},
        {"45:30:00 N 005:15:00 E * a comment", 45500000, 5250000},
        {"45:60:00 N 005:15:00 E", 0, 0},
        {"45:30:60 N 005:15:00 E", 0, 0},
        {"91:00:00 N 005:15:00 E", 0, 0},
        {"45:30:00 N 181:00:00 E", 0, 0},
        {"45:30:00 X 005:15:00 E", 0, 0},
        {"45:30:00 N", 0, 0},
        {"45:30:00 N 005:15:00 E 7", 0, 0},
    };
    for (const Case& c : cases) {
        AirspaceClear();
        const AirspaceFileReport r =
            load(std::string("AC R\nAN X\nAL GND\nAH 1000 ft\nDP 40:00:00 N 001:00:00 E\nDP 40:00:00 N 002:00:00 E\nDP ") +
                 c.text + "\n");
        if (c.latE6 == 0 && c.lonE6 == 0) {
            EXPECT_EQ(r.loaded, 0) << c.text;
            EXPECT_EQ(r.firstBadLine, 7) << c.text;
            continue;
        }
        ASSERT_EQ(r.loaded, 1) << c.text;
        const Airspace a = area(0);
        ASSERT_EQ(a.pointCount, 3) << c.text;
        EXPECT_EQ(a.points[2].latE6, c.latE6) << c.text;
        EXPECT_EQ(a.points[2].lonE6, c.lonE6) << c.text;
    }
}

const char* const RECORDS = "* Test airspaces, AIRAC 2026/05/14\n"
                            "\n"
                            "AC R\n"
                            "AY TRA\n"
                            "AN Circle  \n"
                            "AL 1000 ft\n"
                            "AH FL95\n"
                            "AF 123.450\n"
                            "AG Range Control\n"
                            "AT 45:00:00 N 005:00:00 E\n"
                            "SP 0,1,0,0,255\n"
                            "V X=45:00:00 N 005:00:00 E\n"
                            "DC 5\n"
                            "\n"
                            "ac q\n"
                            "an Arcs\n"
                            "al gnd\n"
                            "ah 3000ft amsl\n"
                            "v x=44:00:00 n 004:00:00 e\n"
                            "da 10,0,90\n"
                            "v d=-\n"
                            "da 10,180,270\n"
                            "\n"
                            "AC XYZ\n"
                            "AN Unknown class\n"
                            "AL GND\n"
                            "AH 500 m\n"
                            "DP 43:00:00 N 003:00:00 E\n"
                            "DP 43:10:00 N 003:00:00 E\n"
                            "DP 43:10:00 N 003:10:00 E\n";

TEST_F(AirspaceTest, EveryRecordTypeInAnyCaseAndLineEnding)
{
    // The same file with LF, CR LF, CR and a mix of them gives the same airspaces.
    const std::string lf = RECORDS;
    auto withEndings = [&](const std::vector<std::string>& endings) {
        std::string out;
        std::size_t k = 0;
        for (char c : lf) {
            if (c == '\n') {
                out += endings[k++ % endings.size()];
            } else {
                out.push_back(c);
            }
        }
        return out;
    };
    for (const auto& endings : std::vector<std::vector<std::string>> {{"\n"}, {"\r\n"}, {"\r"}, {"\r\n", "\n", "\r"}}) {
        AirspaceClear();
        const AirspaceFileReport r = load(withEndings(endings));
        SCOPED_TRACE(endings.size() == 1 ? (endings[0] == "\n" ? "LF" : endings[0] == "\r" ? "CR" : "CR LF") : "mixed");
        EXPECT_EQ(r.loaded, 3);
        EXPECT_EQ(r.badLines, 0) << r.firstBadLine << ": " << r.firstBadText;
        EXPECT_EQ(r.date, "2026-05-14");
        ASSERT_EQ(AirspaceCount(), 3);

        const Airspace circle = area(0);
        EXPECT_STREQ(circle.name, "Circle");
        EXPECT_STREQ(airspaceWordText(circle.classWord), "R");
        EXPECT_STREQ(airspaceWordText(circle.typeWord), "TRA");
        EXPECT_STREQ(circle.frequency, "123.450");
        EXPECT_STREQ(circle.station, "Range Control");
        EXPECT_EQ(limitText(circle.floor), "1000 ft");
        EXPECT_EQ(limitText(circle.ceiling), "FL95");
        ASSERT_EQ(circle.pointCount, 180);
        for (int i = 0; i < circle.pointCount; ++i) {
            EXPECT_NEAR(metresTo(45, 5, circle.points[i]), 5 * 1852.0, 1.5) << i;
            const int next = (i + 1) % circle.pointCount;
            EXPECT_NEAR(turn(bearingTo(45, 5, circle.points[i]), bearingTo(45, 5, circle.points[next])), 2.0, 0.01) << i;
        }

        // 0 to 90 clockwise, then 180 to 270 anticlockwise: 270 degrees
        // through 90 and 0; every point on the circle, at most 2 degrees apart.
        const Airspace arcs = area(1);
        EXPECT_STREQ(airspaceWordText(arcs.classWord), "Q");
        EXPECT_EQ(arcs.typeWord, -1);
        EXPECT_EQ(limitText(arcs.floor), "GND");
        ASSERT_GE(arcs.pointCount, 46 + 136);
        int second = 0; // where the second arc begins
        for (int i = 0; i < arcs.pointCount; ++i) {
            EXPECT_NEAR(metresTo(44, 4, arcs.points[i]), 10 * 1852.0, 0.5) << i;
            if (second == 0 && std::fabs(bearingTo(44, 4, arcs.points[i]) - 180) < 1) {
                second = i;
            }
        }
        ASSERT_GT(second, 0);
        EXPECT_NEAR(bearingTo(44, 4, arcs.points[0]), 360, 0.01);
        EXPECT_NEAR(bearingTo(44, 4, arcs.points[second - 1]), 90, 0.01);
        EXPECT_NEAR(bearingTo(44, 4, arcs.points[second]), 180, 0.01);
        EXPECT_NEAR(bearingTo(44, 4, arcs.points[arcs.pointCount - 1]), 270, 0.01);
        for (int i = 0; i + 1 < arcs.pointCount; ++i) {
            if (i + 1 == second) {
                continue; // from one arc to the next
            }
            const double step = turn(bearingTo(44, 4, arcs.points[i]), bearingTo(44, 4, arcs.points[i + 1]));
            const double clockwise = i + 1 < second ? step : 360 - step;
            EXPECT_GT(clockwise, 1.9) << i;
            EXPECT_LE(clockwise, 2.005) << i;
        }

        const Airspace other = area(2);
        EXPECT_EQ(other.classWord, AIRSPACE_WORD_OTHER);
        EXPECT_STREQ(airspaceWordText(other.classWord), "other");
        EXPECT_EQ(other.pointCount, 3);
    }
}

// Lines and CR LF pairs that the reads of the file cut (16 KiB each) are
// read whole and counted once.
TEST_F(AirspaceTest, LinesCutByTheReads)
{
    std::string file;
    int lines = 0;
    while (file.size() + 100 < 16383) {
        file += "*" + std::string(97, 'x') + "\r\n";
        ++lines;
    }
    file += "*" + std::string(16383 - file.size() - 1, 'y') + "\r\n"; // its CR ends the first read
    ++lines;
    std::string records;
    for (char c : std::string(RECORDS)) {
        records += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    for (int copy = 0; copy < 20; ++copy) {
        file += records;
    }
    lines += 20 * 30;
    file += "AC D\r\nAN Bad\r\nAL GND\r\nAH 1000 ft\r\nDP nowhere\r\n";
    const AirspaceFileReport r = load(file);
    EXPECT_EQ(r.loaded, 60);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.firstBadLine, lines + 5);
    EXPECT_EQ(r.firstBadText, "DP nowhere");
}

// An airspace that cannot be read is skipped and the rest of the file read;
// the report has the first bad line.
TEST_F(AirspaceTest, BadAirspacesAreSkippedAndCounted)
{
    const char* good = "AC D\nAN Good\nAL GND\nAH 2000 ft\nDP 45:00:00 N 005:00:00 E\nDP 45:10:00 N 005:00:00 E\n"
                       "DP 45:10:00 N 005:10:00 E\n";
    struct Case {
        const char* what;
        std::string bad;
        int firstBadLine; // within the bad airspace, counted from its AC
    };
    const std::vector<Case> cases = {
        {"point without longitude", "AC D\nAN B\nAL GND\nAH 1000 ft\nDP 45:00:00 N\n", 5},
        {"arc without centre", "AC D\nAN B\nAL GND\nAH 1000 ft\nDB 45:00:00 N 005:00:00 E,45:10:00 N 005:00:00 E\n", 5},
        {"circle of no radius", "AC D\nAN B\nAL GND\nAH 1000 ft\nV X=45:00:00 N 005:00:00 E\nDC 0\n", 6},
        {"circle of words", "AC D\nAN B\nAL GND\nAH 1000 ft\nV X=45:00:00 N 005:00:00 E\nDC five\n", 6},
        {"arc of two angles", "AC D\nAN B\nAL GND\nAH 1000 ft\nV X=45:00:00 N 005:00:00 E\nDA 5,10\n", 6},
        {"bad direction", "AC D\nAN B\nAL GND\nAH 1000 ft\nV D=x\n", 5},
        {"no ceiling", "AC D\nAN B\nAL GND\nDP 45:00:00 N 005:00:00 E\nDP 45:10:00 N 005:00:00 E\nDP 45:10:00 N 005:10:00 E\n", 1},
        {"two points", "AC D\nAN B\nAL GND\nAH 1000 ft\nDP 45:00:00 N 005:00:00 E\nDP 45:10:00 N 005:00:00 E\n", 1},
        {"a line of junk", "AC D\nAN B\nAL GND\nAH 1000 ft\n#$%&!\n", 5},
    };
    for (const Case& c : cases) {
        AirspaceClear();
        const AirspaceFileReport r = load(std::string(good) + "*\n" + c.bad + good);
        EXPECT_EQ(r.loaded, 2) << c.what;
        EXPECT_EQ(r.skipped, 1) << c.what;
        EXPECT_EQ(r.firstBadLine, 8 + c.firstBadLine) << c.what;
        EXPECT_EQ(AirspaceCount(), 2) << c.what;
        // The skipped airspace's points went with it.
        EXPECT_EQ(area(1).pointCount, 3) << c.what;
        EXPECT_EQ(area(1).points[0].latE6, 45000000) << c.what;
    }
}

TEST_F(AirspaceTest, BinaryJunkIsReadWithoutHarm)
{
    testutil::XorShift rng(28);
    std::string junk;
    for (int i = 0; i < 200000; ++i) {
        junk.push_back(static_cast<char>(rng.next() & 0xFF));
    }
    const AirspaceFileReport r = load(junk, "junk.txt");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.loaded, 0);
    EXPECT_GT(r.badLines, 0);
    EXPECT_EQ(r.firstBadLine, 1);
    for (char c : r.firstBadText) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
    }
    EXPECT_LE(r.firstBadText.size(), 63u);
    // A file that reads as text and holds no airspace gives nothing either.
    AirspaceClear();
    EXPECT_EQ(load("just some text\nwith lines\n").loaded, 0);
    EXPECT_EQ(AirspaceCount(), 0);
}

// ---- the card at start-up ------------------------------------------------

class AirspaceCardTest : public ::testing::Test {
protected:
    testutil::DeviceRoot root;

    void SetUp() override
    {
        clearStatusMessage();
        ASSERT_TRUE(logOpen());
    }
    void TearDown() override
    {
        AirspaceClear();
        clearStatusMessage();
        logClose();
    }
    std::string loadCard(int& loaded)
    {
        loaded = AirspaceLoadCard();
        logClose();
        std::string text = testutil::readFile(root.card("log.txt"));
        logOpen();
        return text;
    }
    static std::string status() { return statusLine.text != nullptr ? statusLine.text : "(none)"; }
};

const char* const SMALL = "AC D\nAN A\nAL GND\nAH 2000 ft\nDP 45:00:00 N 005:00:00 E\nDP 45:10:00 N 005:00:00 E\n"
                          "DP 45:10:00 N 005:10:00 E\n";

TEST_F(AirspaceCardTest, FolderFilesLogAndStatusLine)
{
    REQUIRE_TESTDATA("airspace/france.txt");
    testutil::makeDirs(root.card("Airspace"));
    testutil::writeFile(root.card("Airspace/france.txt"),
                        testutil::readFile(testutil::testdataDir() + "/airspace/france.txt"));
    testutil::writeFile(root.card("Airspace/ALPS.OPENAIR"), SMALL);
    testutil::writeFile(root.card("Airspace/notes.gpx"), "not read");
    int loaded = 0;
    const std::string log = loadCard(loaded);
    EXPECT_EQ(loaded, 1612);
    EXPECT_EQ(status(), "Airspace: 1,612 areas loaded");
    EXPECT_EQ(statusLine.color, config.colors.ok);
    EXPECT_NE(log.find("Airspace file ALPS.OPENAIR: 1 areas read\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Airspace file france.txt (dated 2026-07-30): 1,611 areas read\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("notes.gpx"), std::string::npos) << log;
}

TEST_F(AirspaceCardTest, ProblemsAreWarningsOrErrors)
{
    testutil::makeDirs(root.card("Airspace"));
    testutil::writeFile(root.card("Airspace/a.txt"), std::string(SMALL) + "AC D\nAN broken\nAL GND\nAH 10 ft\nDP 1\n");
    int loaded = 0;
    std::string log = loadCard(loaded);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(status(), "WARNING: Airspace: 1 areas loaded, 1 skipped (a.txt line 12)");
    EXPECT_NE(log.find("WARNING: Airspace file a.txt: 1 areas skipped, 1 lines not read, the first at line 12: \"DP 1\"\n"),
              std::string::npos)
        << log;

    // Nothing readable at all is an error.
    clearStatusMessage();
    testutil::writeFile(root.card("Airspace/a.txt"), "\x01\x02\x03 junk\n");
    log = loadCard(loaded);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(status(), "ERROR: Airspace: no area could be read (a.txt line 1)");
    EXPECT_EQ(statusLine.color, config.colors.caution);
    EXPECT_NE(log.find("the first at line 1: \"??? junk\""), std::string::npos) << log;
}

TEST_F(AirspaceCardTest, NoFolderOrNoFilesSaysNothingOnTheStatusLine)
{
    int loaded = 0;
    std::string log = loadCard(loaded);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(status(), "(none)");
    EXPECT_NE(log.find("Airspace: no Airspace folder on the card, no airspace warnings.\n"), std::string::npos) << log;
    testutil::makeDirs(root.card("Airspace"));
    log = loadCard(loaded);
    EXPECT_EQ(status(), "(none)");
    EXPECT_NE(log.find("Airspace: no OpenAir file (.txt, .openair) in the Airspace folder.\n"), std::string::npos) << log;
}

// ---- the per-fix check -----------------------------------------------------

// The test airspaces: a control zone, a terminal area above it, restricted
// areas, and one of a class that does not warn unless asked.
const char* const ZONES = "AC D\nAY CTR\nAN CTR TEST\nAL GND\nAH 2000FT AMSL\nV X=45:00:00 N 005:00:00 E\nDC 5\n"
                          "AC D\nAY TMA\nAN TMA TEST\nAL FL65\nAH FL115\n"
                          "DP 45:10:00 N 005:00:00 E\nDP 45:30:00 N 005:00:00 E\nDP 45:30:00 N 005:30:00 E\n"
                          "DP 45:10:00 N 005:30:00 E\n"
                          "AC UNC\nAY R\nAN R1 AGL\nAL GND\nAH 1500FT AGL\n"
                          "DP 44:20:00 N 005:00:00 E\nDP 44:30:00 N 005:00:00 E\nDP 44:30:00 N 005:20:00 E\n"
                          "DP 44:20:00 N 005:20:00 E\n"
                          "AC R\nAN R2 METRES\nAL GND\nAH 1000 m AMSL\n"
                          "DP 44:40:00 N 005:00:00 E\nDP 44:50:00 N 005:00:00 E\nDP 44:50:00 N 005:20:00 E\n"
                          "DP 44:40:00 N 005:20:00 E\n"
                          "AC E\nAN E LOW\nAL 1300 m\nAH FL95\n"
                          "DP 44:52:00 N 005:00:00 E\nDP 44:56:00 N 005:00:00 E\nDP 44:56:00 N 005:10:00 E\n"
                          "DP 44:52:00 N 005:10:00 E\n";
enum ZoneId { CTR_TEST = 0, TMA_TEST = 1, R1_AGL = 2, R2_METRES = 3, E_LOW = 4 };

// A straight flight in the plane: metres north and east of a start point.
struct Flight {
    double lat0Deg = 0;
    double lon0Deg = 0;
    double trackDeg = 0;
    double speedMs = 50;
    double altitudeM = 0;
    double verticalMs = 0;
    double groundM = -1000;
    double weaveM = 0;       // sideways weave, amplitude
    double weavePeriodS = 8;

    AirspaceFix at(double t) const
    {
        const double along = speedMs * t;
        const double side = weaveM * std::sin(2 * PI * t / weavePeriodS);
        const double trk = deg2rad(trackDeg);
        const double north = along * std::cos(trk) - side * std::sin(trk);
        const double east = along * std::sin(trk) + side * std::cos(trk);
        AirspaceFix f;
        f.lat = deg2rad(lat0Deg + rad2deg(m2rad(north)));
        f.lon = -deg2rad(lon0Deg + rad2deg(m2rad(east)) / std::cos(deg2rad(lat0Deg)));
        f.altitudeM = altitudeM + verticalMs * t;
        f.groundM = groundM;
        f.trackRad = trk;
        f.speedMs = speedMs;
        f.verticalMs = verticalMs;
        f.timeS = 36000 + t;
        return f;
    }
};

const AirspaceWarning* warningFor(const AirspaceWarnings& w, int id)
{
    for (int i = 0; i < w.count; ++i) {
        if (w.items[i].id == id) {
            return &w.items[i];
        }
    }
    return nullptr;
}

class AirspaceFlightTest : public AirspaceTest {
protected:
    AirspaceSettings settings;
    void SetUp() override
    {
        AirspaceTest::SetUp();
        ASSERT_EQ(load(ZONES).loaded, 5);
    }
    // The status of id at each second of the flight, 0 for none.
    std::vector<int> fly(const Flight& f, int seconds, int id, std::vector<AirspaceWarning>* seen = nullptr)
    {
        std::vector<int> status;
        for (int t = 0; t <= seconds; ++t) {
            AirspaceWarnings w;
            AirspaceCheckFix(f.at(t), settings, w);
            const AirspaceWarning* found = warningFor(w, id);
            status.push_back(found != nullptr ? found->proximity : 0);
            if (seen != nullptr) {
                seen->push_back(found != nullptr ? *found : AirspaceWarning {});
            }
        }
        return status;
    }
    static int firstSecond(const std::vector<int>& status, int value)
    {
        for (std::size_t t = 0; t < status.size(); ++t) {
            if (status[t] == value) {
                return static_cast<int>(t);
            }
        }
        return -1;
    }
};

// North into the control zone at 50 m/s, 400 m: the boundary is 10,740 m
// ahead, reached after 214.8 s; the look-ahead of 120 s finds it at 94.8 s.
TEST_F(AirspaceFlightTest, IntoAControlZone)
{
    Flight f;
    f.lat0Deg = 45 - rad2deg(m2rad(20000));
    f.lon0Deg = 5;
    f.altitudeM = 400;
    std::vector<AirspaceWarning> seen;
    const std::vector<int> status = fly(f, 240, CTR_TEST, &seen);
    EXPECT_EQ(firstSecond(status, AIRSPACE_NEAR), 95);
    EXPECT_EQ(firstSecond(status, AIRSPACE_INSIDE), 215);
    for (int t = 95; t < 215; ++t) {
        ASSERT_EQ(status[t], AIRSPACE_NEAR) << t;
        EXPECT_NEAR(seen[t].entryS, 214.8 - t, 0.3) << t;
        EXPECT_NEAR(seen[t].distanceM, (214.8 - t) * 50, 15) << t;
        EXPECT_EQ(seen[t].verticalM, 0) << t;
    }
    for (int t = 215; t <= 240; ++t) {
        EXPECT_EQ(status[t], AIRSPACE_INSIDE) << t;
    }
}

// Level under a terminal area's floor (FL65, 1,981 m): within the wider
// margin of flight levels it is near, with its separation, without an entry.
TEST_F(AirspaceFlightTest, UnderATerminalAreasFloor)
{
    struct Case {
        double altitudeM;
        int status;
        double verticalM;
    };
    for (const Case& c : std::vector<Case> {{1600, 0, 0}, {1700, AIRSPACE_NEAR, -281.2}, {1900, AIRSPACE_NEAR, -81.2},
                                           {2000, AIRSPACE_INSIDE, 0}, {3400, AIRSPACE_INSIDE, 0},
                                           {3700, AIRSPACE_NEAR, 194.8}}) {
        AirspaceResetWarnings();
        Flight f;
        f.lat0Deg = 45.3;
        f.lon0Deg = 5.2;
        f.trackDeg = 90;
        f.altitudeM = c.altitudeM;
        AirspaceWarnings w;
        AirspaceCheckFix(f.at(0), settings, w);
        const AirspaceWarning* tma = warningFor(w, TMA_TEST);
        if (c.status == 0) {
            EXPECT_EQ(tma, nullptr) << c.altitudeM;
            continue;
        }
        ASSERT_NE(tma, nullptr) << c.altitudeM;
        EXPECT_EQ(tma->proximity, c.status) << c.altitudeM;
        EXPECT_NEAR(tma->verticalM, c.verticalM, 0.15) << c.altitudeM;
        EXPECT_EQ(tma->distanceM, 0) << c.altitudeM;
        if (c.status == AIRSPACE_NEAR) {
            EXPECT_EQ(tma->entryS, -1) << c.altitudeM;
            EXPECT_EQ(tma->nearS, 0) << c.altitudeM;
        }
    }
}

// Over a restricted area whose ceiling is 1500 ft above the ground: counted
// from the take-off field when it is known, from sea level when it is not.
TEST_F(AirspaceFlightTest, OverARestrictedAreasCeilingAboveGround)
{
    struct Case {
        double groundM;
        double altitudeM;
        int status;
        double verticalM;
    };
    for (const Case& c : std::vector<Case> {{500, 1000, AIRSPACE_NEAR, 42.8},
                                           {500, 1100, 0, 0},
                                           {500, 900, AIRSPACE_INSIDE, 0},
                                           {-1000, 500, AIRSPACE_NEAR, 42.8},
                                           {-1000, 1000, 0, 0}}) {
        AirspaceResetWarnings();
        Flight f;
        f.lat0Deg = 44.4;
        f.lon0Deg = 5.1;
        f.altitudeM = c.altitudeM;
        f.groundM = c.groundM;
        AirspaceWarnings w;
        AirspaceCheckFix(f.at(0), settings, w);
        EXPECT_EQ(w.groundFromSeaLevel, c.groundM <= -1000);
        const AirspaceWarning* r = warningFor(w, R1_AGL);
        if (c.status == 0) {
            EXPECT_EQ(r, nullptr) << c.groundM << " " << c.altitudeM;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.groundM << " " << c.altitudeM;
        EXPECT_EQ(r->proximity, c.status);
        EXPECT_NEAR(r->verticalM, c.verticalM, 0.15);
    }
}

// Descending at 2 m/s from 1,401 m over an area whose ceiling is 1,000 m:
// the path comes within the margin (1,100 m) from 31 s, the ceiling itself
// comes within the look-ahead from 81 s, and the aircraft is inside from 201 s.
TEST_F(AirspaceFlightTest, DescendingIntoOneFromAbove)
{
    Flight f;
    f.lat0Deg = 44.7;
    f.lon0Deg = 5.02;
    f.trackDeg = 90;
    f.speedMs = 20;
    f.altitudeM = 1401;
    f.verticalMs = -2;
    std::vector<AirspaceWarning> seen;
    const std::vector<int> status = fly(f, 220, R2_METRES, &seen);
    EXPECT_EQ(firstSecond(status, AIRSPACE_NEAR), 31);
    EXPECT_EQ(firstSecond(status, AIRSPACE_INSIDE), 201);
    for (int t = 31; t < 201; ++t) {
        ASSERT_EQ(status[t], AIRSPACE_NEAR) << t;
        EXPECT_NEAR(seen[t].nearS, std::max(0.0, 150.5 - t), 0.01) << t;
        EXPECT_NEAR(seen[t].entryS, t >= 81 ? 200.5 - t : -1, 0.01) << t;
        EXPECT_NEAR(seen[t].verticalM, 401 - 2.0 * t, 0.05) << t;
        EXPECT_EQ(seen[t].distanceM, 0) << t;
    }
    for (int t = 201; t <= 220; ++t) {
        EXPECT_EQ(status[t], AIRSPACE_INSIDE) << t;
    }
}

// Along the southern edge of the terminal area, weaving 30 m either side of
// it every 8 s: one warning from the first touch until 10 s after leaving.
TEST_F(AirspaceFlightTest, AlongABoundaryWithoutFlicker)
{
    Flight f;
    f.lat0Deg = 45 + 10 / 60.0;
    f.lon0Deg = 5.05;
    f.trackDeg = 90;
    f.altitudeM = 2500;
    f.weaveM = 30;
    std::vector<AirspaceWarning> seen;
    const std::vector<int> status = fly(f, 300, TMA_TEST, &seen);
    const int first = firstSecond(status, AIRSPACE_INSIDE);
    ASSERT_GE(first, 0);
    EXPECT_LE(first, 4);
    int held = 0;
    for (int t = first; t <= 300; ++t) {
        ASSERT_EQ(status[t], AIRSPACE_INSIDE) << t;
        held += seen[t].held ? 1 : 0;
    }
    EXPECT_GT(held, 50); // outside half the time, held all through
    // Then away south: inside the hold time it stays, after it it goes.
    Flight away = f;
    away.lat0Deg = f.lat0Deg - rad2deg(m2rad(500));
    away.lon0Deg = 5.05 + rad2deg(m2rad(15000)) / std::cos(deg2rad(45.17));
    away.trackDeg = 180;
    away.weaveM = 0;
    std::vector<int> after;
    for (int t = 1; t <= 15; ++t) {
        AirspaceWarnings w;
        AirspaceFix fix = away.at(t);
        fix.timeS = f.at(300 + t).timeS;
        AirspaceCheckFix(fix, settings, w);
        after.push_back(warningFor(w, TMA_TEST) != nullptr ? 1 : 0);
    }
    const int gone = firstSecond(after, 0);
    EXPECT_GE(gone + 1, 10);
    EXPECT_LE(gone + 1, 11);
}

// Only the classes and types asked for warn; the ceiling setting warns as a
// floor above the aircraft.
TEST_F(AirspaceFlightTest, ClassFilterAndCeilingSetting)
{
    Flight f;
    f.lat0Deg = 44.9;
    f.lon0Deg = 5.05;
    f.altitudeM = 1350;
    AirspaceWarnings w;
    AirspaceCheckFix(f.at(0), settings, w);
    EXPECT_EQ(warningFor(w, E_LOW), nullptr);
    settings.warnWords |= airspaceWordBit(airspaceWordIndex("E"));
    AirspaceCheckFix(f.at(1), settings, w);
    ASSERT_NE(warningFor(w, E_LOW), nullptr);
    EXPECT_EQ(warningFor(w, E_LOW)->proximity, AIRSPACE_INSIDE);

    // Types count as classes do: the control zone warns as CTR alone.
    AirspaceResetWarnings();
    settings.warnWords = airspaceWordBit(airspaceWordIndex("CTR"));
    Flight ctr;
    ctr.lat0Deg = 45;
    ctr.lon0Deg = 5;
    ctr.altitudeM = 300;
    AirspaceCheckFix(ctr.at(0), settings, w);
    ASSERT_EQ(w.count, 1);
    EXPECT_EQ(w.items[0].id, CTR_TEST);

    // Ceiling 3,000 ft (914.4 m), climbing 3 m/s from 700 m: near once the
    // path comes within 100 m of it (38.1 s ahead), inside above it.
    settings.warnWords = 0;
    settings.ceilingFt = 3000;
    AirspaceResetWarnings();
    Flight climb;
    climb.lat0Deg = 40;
    climb.lon0Deg = 1;
    climb.altitudeM = 700;
    climb.verticalMs = 3;
    AirspaceCheckFix(climb.at(0), settings, w);
    ASSERT_EQ(w.count, 1);
    EXPECT_EQ(w.items[0].id, AIRSPACE_CEILING_ID);
    EXPECT_EQ(w.items[0].proximity, AIRSPACE_NEAR);
    EXPECT_NEAR(w.items[0].nearS, 38.13, 0.01);
    EXPECT_NEAR(w.items[0].entryS, 71.47, 0.01);
    EXPECT_NEAR(w.items[0].verticalM, -214.4, 0.01);
    AirspaceCheckFix(climb.at(80), settings, w);
    ASSERT_EQ(w.count, 1);
    EXPECT_EQ(w.items[0].proximity, AIRSPACE_INSIDE);
}

// Acknowledged while near, the control zone stays silent through it and
// until it has been clear for 5 minutes; another zone still warns.
TEST_F(AirspaceFlightTest, AcknowledgedUntilClearForFiveMinutes)
{
    settings.ceilingFt = 1000; // 304.8 m: near at 250 m, so always one more warning
    for (int clearS : {100, 320}) {
        SCOPED_TRACE(clearS);
        AirspaceResetWarnings();
        double clock = 0;
        auto check = [&](const Flight& f, double t) {
            AirspaceWarnings w;
            AirspaceFix fix = f.at(t);
            fix.timeS = 36000 + clock;
            clock += 1;
            AirspaceCheckFix(fix, settings, w);
            return w;
        };
        Flight in;
        in.lat0Deg = 45 - rad2deg(m2rad(20000));
        in.lon0Deg = 5;
        in.altitudeM = 250;
        for (int t = 0; t < 100; ++t) {
            check(in, t);
        }
        AirspaceWarnings w = check(in, 100);
        ASSERT_NE(warningFor(w, CTR_TEST), nullptr);
        ASSERT_NE(warningFor(w, AIRSPACE_CEILING_ID), nullptr);
        AirspaceWarnings ctrOnly;
        ctrOnly.count = 1;
        ctrOnly.items[0] = *warningFor(w, CTR_TEST);
        AirspaceAcknowledge(ctrOnly);
        // Across the zone (18.5 km) and out of it at 585 s, clear from 595 s.
        for (int t = 101; t < 600; ++t) {
            w = check(in, t);
            ASSERT_EQ(warningFor(w, CTR_TEST), nullptr) << t;
            ASSERT_NE(warningFor(w, AIRSPACE_CEILING_ID), nullptr) << t;
        }
        // Far away for a while, then back towards it.
        Flight away = in;
        away.lat0Deg = 45 + rad2deg(m2rad(40000));
        for (int t = 0; t < clearS; ++t) {
            check(away, t);
        }
        bool warned = false;
        for (int t = 0; t < 240; ++t) {
            warned = warned || warningFor(check(in, t), CTR_TEST) != nullptr;
        }
        EXPECT_EQ(warned, clearS >= 300);
    }
}

// A fix or a leg off the earth's coordinates gives nothing and harms nothing.
TEST_F(AirspaceFlightTest, PositionsOutOfRange)
{
    settings.ceilingFt = 1000;
    for (auto [lat, lon] : std::vector<std::pair<double, double>> {
             {NAN, 0}, {0, NAN}, {2.0, 0}, {0.8, 4 * PI}, {0.8, -1e300}, {INFINITY, 0}}) {
        Flight f;
        AirspaceFix fix = f.at(0);
        fix.lat = lat;
        fix.lon = lon;
        fix.altitudeM = 5000;
        AirspaceWarnings w;
        AirspaceCheckFix(fix, settings, w);
        EXPECT_EQ(w.count, 0) << lat << " " << lon;
        EXPECT_TRUE(AirspaceAlongLeg({lat, lon, 0}, {0.8, -0.09, 0}, -1000, settings).empty()) << lat << " " << lon;
    }
}

// Several at once: inside first, then the nearest entry; the classes that
// do not warn are left out.
TEST_F(AirspaceFlightTest, MostUrgentFirst)
{
    settings.ceilingFt = 1200; // 365.8 m
    Flight f;
    f.lat0Deg = 45;
    f.lon0Deg = 5;
    f.altitudeM = 300;
    f.verticalMs = 1;
    AirspaceWarnings w;
    AirspaceCheckFix(f.at(0), settings, w);
    ASSERT_EQ(w.count, 2);
    EXPECT_EQ(w.total, 2);
    EXPECT_EQ(w.items[0].id, CTR_TEST);
    EXPECT_EQ(w.items[0].proximity, AIRSPACE_INSIDE);
    EXPECT_EQ(w.items[1].id, AIRSPACE_CEILING_ID);
    EXPECT_EQ(w.items[1].proximity, AIRSPACE_NEAR);
    EXPECT_NEAR(w.items[1].entryS, 65.76, 0.01);
    EXPECT_EQ(w.items[1].nearS, 0);
}

// Reached from the card's text: the straight climb of a planned leg through
// the areas along it.
TEST_F(AirspaceFlightTest, AlongAPlannedLeg)
{
    // North along 005:05 E from 44:30 N at 500 m to 45:40 N at 2,500 m:
    // 129,728 m, climbing 1 m in 64.864 m.
    const AirspaceLegPoint from {deg2rad(44.5), -deg2rad(5 + 5 / 60.0), 500};
    const AirspaceLegPoint to {deg2rad(45 + 40 / 60.0), -deg2rad(5 + 5 / 60.0), 2500};
    const double length = rad2m(deg2rad(70 / 60.0));
    const double perMinute = length / 70;
    const std::vector<AirspaceLegHit> hits = AirspaceAlongLeg(from, to, -1000, settings);
    ASSERT_EQ(hits.size(), 3u);
    // R2 (GND to 1,000 m) from 44:40 N, until the climb passes 1,000 m.
    EXPECT_EQ(hits[0].id, R2_METRES);
    EXPECT_EQ(hits[0].relation, ASP_LEG_CROSSES);
    EXPECT_NEAR(hits[0].entryM, 10 * perMinute, 5);
    EXPECT_NEAR(hits[0].exitM, length * 500 / 2000, 5);
    // E LOW (floor 1,300 m) from 44:52 to 44:56 N, where the leg is at most 1,242.9 m.
    EXPECT_EQ(hits[1].id, E_LOW);
    EXPECT_EQ(hits[1].relation, ASP_LEG_BELOW);
    EXPECT_NEAR(hits[1].entryM, 22 * perMinute, 5);
    EXPECT_NEAR(hits[1].exitM, 26 * perMinute, 5);
    EXPECT_NEAR(hits[1].verticalM, 500 + 2000 * 26 / 70.0 - 1300, 0.2);
    // The control zone (2,000 ft) lies 650 m below: not listed. The terminal
    // area from where the leg climbs through FL65 to its northern edge.
    EXPECT_EQ(hits[2].id, TMA_TEST);
    EXPECT_EQ(hits[2].relation, ASP_LEG_CROSSES);
    EXPECT_NEAR(hits[2].entryM, length * (65 * 30.48 - 500) / 2000, 5);
    EXPECT_NEAR(hits[2].exitM, 60 * perMinute, 5);

    // Level at 1,050 m: over R2 by 50 m.
    const std::vector<AirspaceLegHit> level =
        AirspaceAlongLeg({from.lat, from.lon, 1050}, {to.lat, to.lon, 1050}, -1000, settings);
    ASSERT_GE(level.size(), 1u);
    EXPECT_EQ(level[0].id, R2_METRES);
    EXPECT_EQ(level[0].relation, ASP_LEG_ABOVE);
    EXPECT_NEAR(level[0].verticalM, 50, 0.01);
}

} // namespace
