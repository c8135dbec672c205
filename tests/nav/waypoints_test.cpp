// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/waypoints.h"

#include "base/log.h"
#include "geo/units.h"
#include "platform/platform.h"
#include "support/testutil.h"
#include "support/xorshift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Writes CUP and GPX files to the Waypoints folder of a card tree, loads them with WaypointsLoad
// and compares the stored places, the count returned and the log lines with what the files say.
// The store and the log sit behind free functions and outlive a test object, so each test ends by
// releasing the one and closing the other. load() gives the log lines of one load alone; find()
// looks a place up by name. The last tests check WaypointsNearest page by page against haversine
// distances to every stored place, using a generated file.
class WaypointsTest : public ::testing::Test {
protected:
    testutil::DeviceRoot root;

    void SetUp() override { ASSERT_TRUE(logOpen()); }
    void TearDown() override
    {
        WaypointsRelease();
        logClose();
    }

    std::string folder(const std::string& name = "") const { return root.card("Waypoints/" + name); }

    // Makes the folder first, so a test that needs it missing must load before any write. Cases
    // that write x.cup again rely on the old content being replaced.
    void write(const std::string& name, const std::string& content)
    {
        testutil::makeDirs(folder());
        testutil::writeFile(folder(name), content);
    }

    // Loads the folder; the lines the load wrote to the log.
    std::vector<std::string> load()
    {
        // Closing and opening again starts the log afresh: tests that load several times compare
        // the whole file with the lines of the latest load.
        logClose();
        logOpen();
        loaded = WaypointsLoad();
        logClose();
        std::vector<std::string> lines;
        std::string text = testutil::readFile(root.card("log.txt"));
        // Splits at line feeds: "a\nb\n" gives a and b with no empty third line, an empty line in
        // between is kept, and a last line without its line feed is taken to the end of the text.
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        logOpen();
        return lines;
    }

    // Takes the first place of that name. The pointer is into the store itself, so it must be used
    // before the next load or release.
    static const CardWaypoint* find(const std::string& name)
    {
        for (const CardWaypoint& w : WaypointsAll()) {
            if (name == w.name) {
                return &w;
            }
        }
        return nullptr;
    }

    // Set by load(); -1 tells a test that never loaded from a load that gave nothing.
    int loaded = -1;
};

// A billionth of a degree is about 0.1 mm on the ground. A float near 47 degrees has steps of some
// 4e-6, so coordinates must stay in double all the way from the text.
constexpr double DEG_TOLERANCE = 1e-9;

double latDeg(const CardWaypoint& w) { return rad2deg(w.latitude); }
// The store counts longitude positive to the west, so 9.5 E is held as -9.5 degrees in radians.
// For the same reason the searches below pass deg2rad(-9) for 9 E.
double lonEastDeg(const CardWaypoint& w) { return -rad2deg(w.longitude); }

// Real airfields, roughly where they are; every column the reader takes,
// in the layout of the first SeeYou files (LF lines), and tasks after the
// waypoints that must not be read as waypoints.
const char* const ALPS_CUP =
    "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\n"
    "\"Samedan\",\"LSZS\",CH,4632.050N,00952.980E,1707.0m,5,030,1800.0m,\"135.325\",\"Engadin airport\"\n"
    "\"Bad Ragaz\",\"LSZE\",CH,4700.600N,00929.100E,1630ft,2,120,460m,,\"grass, short\"\n"
    "\n"
    "Amlikon,LSPA,CH,4733.950N,00902.000E,,4,,,,\n"
    "\"Piz \"\"Bernina\"\" top\",PIZB,CH,4622.917N,00954.500E,4049m,7,,,,\"summit, 4049 m\"\n"
    "\"Feld Ost\",FO,CH,4700.0000N,00930.0000E,500M,3,090,0.3nm,,\n"
    "Short,SH,CH,4701.000N,00931.000E\n"
    "-----Related Tasks-----\n"
    "\"Task\",\"Samedan\",\"Bad Ragaz\"\n"
    "\"After the tasks\",AT,CH,4600.000N,00900.000E,500m,5,,,,\n";

// The newer layout (runway width, user data and pictures), CR LF lines, a
// byte order mark, the southern and western hemispheres and the last line
// without its line end.
const char* const WORLD_CUP =
    "\xEF\xBB\xBFname,code,country,lat,lon,elev,style,rwdir,rwlen,rwwidth,freq,desc,userdata,pics\r\n"
    "\"Wasserkuppe\",EDER,DE,5029.900N,00957.200E,2959ft,4,060,1.1km,30m,\"123.500\",\"Gliding, the cradle\",,\r\n"
    "\"Sydney Kingsford Smith\",YSSY,AU,3356.800S,15110.600E,6m,5,160,2.4ml,45m,,,,\r\n"
    "\"Reykjavik\",BIRK,IS,6407.800N,02156.300W,14m,1,130,1230m,,,,,";

// The second file's extension is in capitals and is read all the same. The blank line and the rows
// after the tasks line add neither to the count nor to a warning, so the total, 6 + 3, is the only
// line logged.
TEST_F(WaypointsTest, CupFilesReadFieldForField)
{
    write("alps.cup", ALPS_CUP);
    write("world.CUP", WORLD_CUP);
    const std::vector<std::string> log = load();
    EXPECT_EQ(log, std::vector<std::string> {"Waypoints: 9 loaded from 2 files."});
    ASSERT_EQ(loaded, 9);

    struct Expected {
        const char* name;
        double lat;
        double lonEast;
        float elevationM; // NAN: none
        int style;
        bool landable;
        int runwayDirection; // -1: none
        float runwayLengthM; // NAN: none
    };
    // Angles are degrees plus minutes over 60: 4632.050N is 46 + 32.050 / 60. Lengths become
    // metres, so 1630ft is 496.824, 0.3nm is 555.6 and 2.4ml is 3862.4256. Styles 2 to 5 are
    // landable; Reykjavik has a runway but style 1, so it is not. Short ends after its longitude
    // and gets style 0 and no other values.
    const Expected expected[] = {
        {"Samedan", 46 + 32.050 / 60, 9 + 52.980 / 60, 1707.0f, 5, true, 30, 1800.0f},
        {"Bad Ragaz", 47 + 0.600 / 60, 9 + 29.100 / 60, static_cast<float>(1630 * 0.3048), 2, true, 120, 460.0f},
        {"Amlikon", 47 + 33.950 / 60, 9 + 2.000 / 60, NAN, 4, true, -1, NAN},
        {"Piz \"Bernina\" top", 46 + 22.917 / 60, 9 + 54.500 / 60, 4049.0f, 7, false, -1, NAN},
        {"Feld Ost", 47.0, 9.5, 500.0f, 3, true, 90, static_cast<float>(0.3 * 1852)},
        {"Short", 47 + 1.0 / 60, 9 + 31.0 / 60, NAN, 0, false, -1, NAN},
        {"Wasserkuppe", 50 + 29.900 / 60, 9 + 57.200 / 60, static_cast<float>(2959 * 0.3048), 4, true, 60, 1100.0f},
        {"Sydney Kingsford Smith", -(33 + 56.800 / 60), 151 + 10.600 / 60, 6.0f, 5, true, 160,
         static_cast<float>(2.4 * 1609.344)},
        {"Reykjavik", 64 + 7.800 / 60, -(21 + 56.300 / 60), 14.0f, 1, false, 130, 1230.0f},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const CardWaypoint* w = find(e.name);
        ASSERT_NE(w, nullptr);
        EXPECT_NEAR(latDeg(*w), e.lat, DEG_TOLERANCE);
        EXPECT_NEAR(lonEastDeg(*w), e.lonEast, DEG_TOLERANCE);
        // NAN compares unequal to everything, itself included, so a missing value is told with
        // isnan. The value is read only when there is one.
        EXPECT_EQ(w->elevationM.has_value(), !std::isnan(e.elevationM));
        if (w->elevationM) {
            EXPECT_NEAR(*w->elevationM, e.elevationM, 1e-3);
        }
        EXPECT_EQ(w->style, e.style);
        EXPECT_EQ(w->landable, e.landable);
        EXPECT_EQ(w->runwayDirectionDeg.has_value(), e.runwayDirection >= 0);
        if (w->runwayDirectionDeg) {
            EXPECT_EQ(*w->runwayDirectionDeg, e.runwayDirection);
        }
        EXPECT_EQ(w->runwayLengthM.has_value(), !std::isnan(e.runwayLengthM));
        if (w->runwayLengthM) {
            EXPECT_NEAR(*w->runwayLengthM, e.runwayLengthM, 1e-2);
        }
    }
    EXPECT_EQ(find("After the tasks"), nullptr);
    EXPECT_EQ(find("Task"), nullptr);
    EXPECT_EQ(WaypointsCount(WPT_ALL), 9);
    EXPECT_EQ(WaypointsCount(WPT_LANDABLE), 6);
    // The store is in order of latitude, the search's order.
    EXPECT_TRUE(std::is_sorted(WaypointsAll().begin(), WaypointsAll().end(),
                               [](const CardWaypoint& a, const CardWaypoint& b) { return a.latitude < b.latitude; }));
}

// Each line that is no waypoint is skipped and counted, and the log names
// the first; the good lines around it are read.
TEST_F(WaypointsTest, BadLinesAreSkippedCountedAndTheFirstNamed)
{
    const std::string header = "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\n";
    const std::string good = "\"Good\",G,CH,4700.000N,00900.000E,500m,2,090,800m,,\n";
    struct Case {
        const char* what;
        std::string line;
    };
    // Three limits are met just past their edge: minutes of 60, latitude 91, longitude 181. The
    // binary case gives its length because the text has a NUL inside; the 10 bytes are the nine
    // written and the literal's closing NUL.
    const std::vector<Case> cases = {
        {"no longitude column", "\"A\",A,CH,4700.000N"},
        {"latitude beyond the pole", "\"A\",A,CH,9100.000N,00900.000E,500m,2,,,,"},
        {"minutes of 60", "\"A\",A,CH,4760.000N,00900.000E,500m,2,,,,"},
        {"no hemisphere", "\"A\",A,CH,4700.000,00900.000E,500m,2,,,,"},
        {"a hemisphere of the other axis", "\"A\",A,CH,4700.000E,00900.000N,500m,2,,,,"},
        {"longitude beyond 180", "\"A\",A,CH,4700.000N,18100.000E,500m,2,,,,"},
        {"too many degree digits", "\"A\",A,CH,04700.000N,000900.000E,500m,2,,,,"},
        {"latitude as text", "\"A\",A,CH,nanN,00900.000E,500m,2,,,,"},
        {"empty latitude", "\"A\",A,CH,,00900.000E,500m,2,,,,"},
        {"bad number in the elevation", "\"A\",A,CH,4700.000N,00900.000E,12x3m,2,,,,"},
        {"elevation in an unknown unit", "\"A\",A,CH,4700.000N,00900.000E,500yd,2,,,,"},
        {"elevation out of this world", "\"A\",A,CH,4700.000N,00900.000E,999999999m,2,,,,"},
        {"elevation with an exponent", "\"A\",A,CH,4700.000N,00900.000E,5e2m,2,,,,"},
        {"style with a fraction", "\"A\",A,CH,4700.000N,00900.000E,500m,2.5,,,,"},
        {"style as a word", "\"A\",A,CH,4700.000N,00900.000E,500m,airfield,,,,"},
        {"runway direction beyond a turn", "\"A\",A,CH,4700.000N,00900.000E,500m,2,400,,,"},
        {"runway length in an unknown unit", "\"A\",A,CH,4700.000N,00900.000E,500m,2,090,800yd,,"},
        {"negative runway length", "\"A\",A,CH,4700.000N,00900.000E,500m,2,090,-800m,,"},
        {"no name", "\"\",A,CH,4700.000N,00900.000E,500m,2,,,,"},
        {"a quote never closed", "\"Open,A,CH,4700.000N,00900.000E,500m,2,,,,"},
        {"text after the closing quote", "\"A\"b,A,CH,4700.000N,00900.000E,500m,2,,,,"},
        {"binary", std::string("\x01\x02\xff\xfe\x00\x7f,\x80\x81", 10)},
        {"a line longer than any waypoint's", "\"A\",A,CH,4700.000N,00900.000E,500m,2,,,," + std::string(5000, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaypointsRelease();
        write("x.cup", header + good + c.line + "\n" + good);
        EXPECT_EQ(load(), (std::vector<std::string> {"WARNING: Waypoints/x.cup: 1 line skipped, at line 3.",
                                                     "Waypoints: 2 loaded from 1 file."}));
    }

    // Several bad lines in CR LF and lone CR lines: the count, and the
    // first by the line count of the program's other messages.
    write("x.cup", header + good + "\r\n" + "junk\r\n" + good + "\r" + "\"A\",A,CH,9100.000N,00900.000E\r\n" + "more junk");
    EXPECT_EQ(load(), (std::vector<std::string> {"WARNING: Waypoints/x.cup: 3 lines skipped, the first at line 4.",
                                                 "Waypoints: 2 loaded from 1 file."}));
}

// A first line that names no columns is read as a waypoint in the usual
// layout, and a header may put the columns in an order of its own.
TEST_F(WaypointsTest, HeaderlessFilesAndColumnsInTheirOwnOrder)
{
    write("a.cup", "\"Samedan\",\"LSZS\",CH,4632.050N,00952.980E,1707.0m,5,030,1800.0m,,\n");
    write("b.cup", "code,lat,lon,name,style,elev\nLSZE,4700.600N,00929.100E,\"Bad Ragaz\",2,1630ft\n");
    EXPECT_EQ(load(), std::vector<std::string> {"Waypoints: 2 loaded from 2 files."});
    ASSERT_NE(find("Samedan"), nullptr);
    const CardWaypoint* ragaz = find("Bad Ragaz");
    ASSERT_NE(ragaz, nullptr);
    EXPECT_TRUE(ragaz->landable);
    EXPECT_NEAR(*ragaz->elevationM, 1630 * 0.3048, 1e-3);
    EXPECT_NEAR(latDeg(*ragaz), 47.01, DEG_TOLERANCE);
}

// A cut at a fixed byte count could keep \xC3 without its \xA9, which is half a letter and not
// valid UTF-8. The whole letter goes, and the tail after it too, since the name ends at the cut.
TEST_F(WaypointsTest, LongNamesAreCutAtACharacterBoundary)
{
    // 62 ASCII bytes and then a two-byte letter: the letter does not fit.
    const std::string name = std::string(62, 'a') + "\xC3\xA9" + "tail";
    write("x.cup", "name,code,country,lat,lon,elev,style\n\"" + name + "\",X,CH,4700.000N,00900.000E,500m,1\n");
    load();
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(std::string(WaypointsAll()[0].name), std::string(62, 'a'));
}

// Our own GPX fixture: landable by its type, an unnamed point named as the
// plan reader names one, a point that cannot be read skipped with its line.
TEST_F(WaypointsTest, GpxWaypoints)
{
    write("fields.gpx", "<?xml version=\"1.0\"?>\n"
                        "<gpx version=\"1.1\">\n"
                        "<wpt lat=\"47.4647\" lon=\"8.5492\"><ele>432</ele><name>Zurich</name><type>Airport</type></wpt>\n"
                        "<wpt lat=\"47.05\" lon=\"8.0\"><name>Hill</name><type>Summit</type></wpt>\n"
                        "<wpt lat=\"99\" lon=\"8\"><name>Nowhere</name></wpt>\n"
                        "<wpt lat=\"46.9\" lon=\"7.5\"><type>small AIRFIELD</type></wpt>\n"
                        "<wpt lat=\"46.9x\" lon=\"7.5\"><name>Typo</name></wpt>\n"
                        "<rte><rtept lat=\"1\" lon=\"1\"><name>Route point</name></rtept></rte>\n"
                        "</gpx>\n");
    EXPECT_EQ(load(), (std::vector<std::string> {"WARNING: Waypoints/fields.gpx: 2 waypoints skipped, the first at line 5.",
                                                 "Waypoints: 3 loaded from 1 file."}));
    const CardWaypoint* zurich = find("Zurich");
    ASSERT_NE(zurich, nullptr);
    EXPECT_TRUE(zurich->landable);
    EXPECT_NEAR(latDeg(*zurich), 47.4647, DEG_TOLERANCE);
    EXPECT_NEAR(lonEastDeg(*zurich), 8.5492, DEG_TOLERANCE);
    EXPECT_FLOAT_EQ(*zurich->elevationM, 432.0f);
    EXPECT_FALSE(zurich->runwayLengthM.has_value());
    const CardWaypoint* hill = find("Hill");
    ASSERT_NE(hill, nullptr);
    EXPECT_FALSE(hill->landable);
    EXPECT_FALSE(hill->elevationM.has_value());
    // The number is the point's place among all wpt elements, the refused one included: Zurich 1,
    // Hill 2, Nowhere 3, this one 4.
    const CardWaypoint* unnamed = find("Unamed WP 4");
    ASSERT_NE(unnamed, nullptr);
    // The type is small AIRFIELD, so the word is found inside a longer text and in capitals.
    EXPECT_TRUE(unnamed->landable);
    EXPECT_EQ(find("Route point"), nullptr);
}

// Real GPX files of other programs, as a pilot might copy them to the card.
TEST_F(WaypointsTest, RealGpxFiles)
{
    REQUIRE_TESTDATA("gpx/unicode.gpx", "gpx/igc1.gpx", "gpx/expertgps.gpx", "gpx/route.gpx");
    for (const char* file : {"unicode.gpx", "igc1.gpx", "expertgps.gpx", "route.gpx"}) {
        write(file, testutil::readFile(testutil::testdataDir() + "/gpx/" + file));
    }
    // route.gpx is named in the warning and left out of the file count, hence 3 files of the 4.
    EXPECT_EQ(load(), (std::vector<std::string> {"WARNING: Waypoints/route.gpx: no waypoints (<wpt>) in it.",
                                                 "Waypoints: 95 loaded from 3 files."}));
    const CardWaypoint* birds = find("BIRDS NEST");
    ASSERT_NE(birds, nullptr);
    EXPECT_NEAR(latDeg(*birds), 45.735199945, DEG_TOLERANCE);
    EXPECT_NEAR(lonEastDeg(*birds), 14.377516648, DEG_TOLERANCE);
    EXPECT_NEAR(*birds->elevationM, -0.114380f, 1e-6);
    // Names stay as the file has them; the screen spells them in ASCII.
    EXPECT_NE(find("\xC5\xA1\xC4\x91\xC4\x8D\xC4\x87\xC5\xBE"), nullptr); // šđčćž
    const CardWaypoint* pilot = find("PILOT");
    ASSERT_NE(pilot, nullptr);
    EXPECT_NEAR(latDeg(*pilot), -27.755478, DEG_TOLERANCE);
    EXPECT_NEAR(lonEastDeg(*pilot), 149.746093, DEG_TOLERANCE);
    EXPECT_EQ(WaypointsCount(WPT_LANDABLE), 0);
}

TEST_F(WaypointsTest, NoFolderAndAnEmptyFolderAreSaidOnce)
{
    // Nothing has called write() yet, so the folder does not exist. That is one plain line, not a
    // warning, and a count of 0.
    EXPECT_EQ(load(), std::vector<std::string> {"Waypoints: no folder Waypoints/ on the card."});
    EXPECT_EQ(loaded, 0);
    testutil::makeDirs(folder());
    testutil::writeFile(folder("readme.txt"), "not a waypoint file");
    // A file with another extension is passed over without a word and is not counted.
    EXPECT_EQ(load(), std::vector<std::string> {"Waypoints: 0 loaded from 0 files."});
    NearestWaypoint out[6];
    EXPECT_EQ(WaypointsNearest(deg2rad(47), deg2rad(-9), WPT_ALL, 0, 6, out), 0);
}

// Files that cannot be read are named with the reason and read around.
TEST_F(WaypointsTest, FilesThatCannotBeReadAreNamedAndPassedOver)
{
    write("b.cup", "name,code,country,lat,lon\n\"Kept\",K,CH,4700.000N,00900.000E\n");
    testutil::makeDirs(folder("a.cup"));
    // Opening a FIFO for reading normally waits for a writer. None comes here, so a load that did
    // so would hang instead of logging the line expected below.
    ASSERT_EQ(mkfifo(folder("c.cup").c_str(), 0600), 0);
    write("d.gpx", "<gpx>\n<wpt lat=\"1\" lon=\"2\">\n</gpx>\n");
    // The padding alone is as long as the limit, so the tags around it bring the file over. It is
    // well-formed XML, which leaves the size as the only ground for refusing it.
    const std::string tooBig = "<gpx><wpt lat=\"1\" lon=\"2\"/>" + std::string(static_cast<std::size_t>(WPT_MAX_GPX_BYTES), ' ') + "</gpx>";
    write("e.gpx", tooBig);
    write("f.cup", "");
    // Though written in another order, the files are reported by name from a to e. The empty f.cup
    // counts as read without a warning, so with b.cup that makes 2 files and 1 waypoint.
    EXPECT_EQ(load(), (std::vector<std::string> {
                          "WARNING: Waypoints/a.cup: not read: Is a directory",
                          "WARNING: Waypoints/c.cup: not read: not a regular file",
                          "WARNING: Waypoints/d.gpx: not read: line 3: Start-end tags mismatch",
                          "WARNING: Waypoints/e.gpx: not read: " + std::to_string(tooBig.size())
                              + " bytes, more than the 4194304 a GPX waypoint file may have (a CUP file may be larger).",
                          "Waypoints: 1 loaded from 2 files.",
                      }));
    EXPECT_NE(find("Kept"), nullptr);
}

TEST_F(WaypointsTest, AFullStoreReadsNoFurther)
{
    std::string cup = "name,code,country,lat,lon\n";
    char line[80];
    // Runs to the limit inclusive, so the file has one waypoint more than the store takes. The
    // remainders keep each line valid, with degrees below 80 and minutes below 60: number 125
    // becomes 4505.000N.
    for (std::size_t i = 0; i <= WPT_MAX_WAYPOINTS; ++i) {
        std::snprintf(line, sizeof line, "P%zu,,,%02zu%02zu.000N,00900.000E\n", i, i % 80, i % 60);
        cup += line;
    }
    write("a.cup", cup);
    write("b.cup", "name,code,country,lat,lon\n\"Later\",L,CH,4700.000N,00900.000E\n");
    EXPECT_EQ(load(), (std::vector<std::string> {
                          "WARNING: Waypoints: the unit holds at most 50000 waypoints; Waypoints/a.cup and the files "
                          "after it are read no further.",
                          "Waypoints: 50000 loaded from 1 file.",
                      }));
    EXPECT_EQ(find("Later"), nullptr);
}

// Files of random bytes, heavy in the characters the readers look at, load
// without a fault (the sanitizer builds watch the reading), and whatever they
// give is a place.
TEST_F(WaypointsTest, RandomBytesLoadAsWhatTheyAre)
{
    testutil::XorShift random(2707);
    // A character repeated in the list comes up more often, as the commas do. The NUL inside is
    // one of the choices, so the length must come from sizeof and not from strlen; the - 1 below
    // leaves out the closing NUL.
    const char alphabet[] = "\"\",,,,\r\n\n0123456789.NSEWmft-+ <>/=wpt lat lon ele name type airport \x00\xC3\xA9\xFF";
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::string bytes;
        const std::size_t size = random.next() % 6000;
        for (std::size_t i = 0; i < size; ++i) {
            bytes += alphabet[random.next() % (sizeof alphabet - 1)];
        }
        WaypointsRelease();
        // The header is left whole so that the random bytes reach the reading of fields.
        write("x.cup", "name,code,country,lat,lon,elev,style,rwdir,rwlen\n" + bytes);
        write("y.gpx", "<gpx>" + bytes + "</gpx>");
        load();
        for (const CardWaypoint& w : WaypointsAll()) {
            EXPECT_LE(std::fabs(w.latitude), PI / 2);
            EXPECT_LE(std::fabs(w.longitude), PI);
            EXPECT_NE(w.name[0], '\0');
        }
        NearestWaypoint out[6];
        const int n = WaypointsNearest(deg2rad(47), deg2rad(-9), WPT_ALL, 0, 6, out);
        EXPECT_EQ(n, std::min(6, WaypointsCount(WPT_ALL)));
    }
}

// ---------------------------------------------------------------------------
// The nearest places, against every distance worked out the long way.

// Haversine distance (radians) and initial course (degrees true), from
// east-positive degrees: a different road from the program's.
double haversine(double lat1, double lon1, double lat2, double lon2)
{
    const double p1 = deg2rad(lat1), p2 = deg2rad(lat2);
    // The difference in longitude may pass 180 degrees: the squared sine of its half is the same
    // for 359.8 as for 0.2, so places on both sides of the antimeridian need no wrapping.
    const double dp = p2 - p1, dl = deg2rad(lon2 - lon1);
    const double h = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    // Rounding can lift the root a hair above 1 for places at opposite ends of the earth, and asin
    // would then give NaN.
    return 2 * std::asin(std::min(1.0, std::sqrt(h)));
}

double courseDeg(double lat1, double lon1, double lat2, double lon2)
{
    const double p1 = deg2rad(lat1), p2 = deg2rad(lat2), dl = deg2rad(lon2 - lon1);
    // atan2 of the eastward and the northward part gives the angle clockwise from north, from -180
    // to 180; the next line turns -90 into 270.
    const double c = rad2deg(std::atan2(std::sin(dl) * std::cos(p2), std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl)));
    return c < 0 ? c + 360 : c;
}

// The smaller way round between two directions: 359.9 and 0.1 differ by 359.8, which gives 0.2. A
// plain difference would fail courses that straddle north.
double angleApart(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// Rounds to whole thousandths of a minute before splitting, so 46.99999999 gives 4700.000N and
// never minutes of 60.000, which the reader refuses. The sign goes into the letter alone: -33.9 as
// a latitude gives 3354.000S. degreeDigits is 2 for latitude and 3 for longitude, padded with
// zeros.
std::string cupCoordinate(double deg, int degreeDigits, char positive, char negative)
{
    const char hemisphere = deg < 0 ? negative : positive;
    long milliMinutes = std::lround(std::fabs(deg) * 60000);
    char text[32];
    std::snprintf(text, sizeof text, "%0*ld%02ld.%03ld%c", degreeDigits, milliMinutes / 60000, milliMinutes / 1000 % 60,
                  milliMinutes % 1000, hemisphere);
    return text;
}

// Places scattered over the whole earth, dense clusters (one at the
// antimeridian, one near the pole) and exact twins, some landable.
std::string generatedCup(testutil::XorShift& random)
{
    std::string cup = "name,code,country,lat,lon,elev,style\n";
    auto add = [&](int i, double lat, double lon) {
        // Around the antimeridian a cluster runs past 180: 182.9 becomes -177.1.
        lon = lon > 180 ? lon - 360 : (lon < -180 ? lon + 360 : lon);
        lat = std::clamp(lat, -90.0, 90.0);
        // Styles 0 to 7, of which 2 to 5 are landable, so about half the places pass the landable
        // filter.
        const int style = static_cast<int>(random.next() % 8);
        cup += "\"P" + std::to_string(i) + "\",,," + cupCoordinate(lat, 2, 'N', 'S') + "," + cupCoordinate(lon, 3, 'E', 'W')
               + ",100m," + std::to_string(style) + "\n";
    };
    int i = 0;
    for (; i < 600; ++i) {
        // The arcsine of an even spread over -1 to 1 scatters places evenly over the sphere;
        // latitudes drawn evenly would crowd at the poles.
        add(i, rad2deg(std::asin(2 * random.unit() - 1)), 360 * random.unit() - 180);
    }
    const double clusters[][2] = {{47.0, 9.0}, {-33.9, 151.2}, {64.0, 179.9}, {88.5, 40.0}, {0.0, -0.01}};
    for (const auto& c : clusters) {
        // i runs on through the clusters, so names stay unique: 600 + 5 * 200 + 2 twins makes the
        // 1602 places the test expects.
        for (int k = 0; k < 200; ++k, ++i) {
            add(i, c[0] + 3 * (random.unit() - 0.5), c[1] + 6 * (random.unit() - 0.5));
        }
    }
    // Two places at the same coordinates are equally far from anywhere, so their order in a result
    // is open.
    add(i++, 47.5, 9.5);
    add(i++, 47.5, 9.5);
    return cup;
}

TEST_F(WaypointsTest, NearestAgreesWithEveryDistanceWorkedOut)
{
    testutil::XorShift random(27);
    write("generated.cup", generatedCup(random));
    load();
    ASSERT_EQ(loaded, 1602);

    // The first is the twins' own spot. Others sit in clusters, on either side of the antimeridian
    // and a hundredth of a degree from each pole, where a search that did not wrap longitude would
    // miss places.
    std::vector<std::pair<double, double>> positions = {
        {47.5, 9.5}, {47.0, 9.0}, {64.0, -179.95}, {64.0, 179.99}, {89.99, 0.0}, {-89.99, 10.0},
        {0.0, 0.0}, {-33.9, 151.2}, {10.0, -150.0}, {88.5, -140.0}, {45.0, 100.0}, {-60.0, -60.0}};
    for (int k = 0; k < 40; ++k) {
        positions.emplace_back(rad2deg(std::asin(2 * random.unit() - 1)), 360 * random.unit() - 180);
    }
    const std::span<const CardWaypoint> all = WaypointsAll();
    for (auto [lat, lon] : positions) {
        for (WaypointFilter filter : {WPT_ALL, WPT_LANDABLE}) {
            SCOPED_TRACE(testing::Message() << "at " << lat << ", " << lon << (filter == WPT_LANDABLE ? " landable" : " all"));
            std::vector<double> brute;
            for (const CardWaypoint& w : all) {
                if (filter == WPT_ALL || w.landable) {
                    brute.push_back(haversine(lat, lon, latDeg(w), lonEastDeg(w)));
                }
            }
            std::sort(brute.begin(), brute.end());
            // Three pages of six, and one that runs off the end of the list.
            for (int first : {0, 6, 12, static_cast<int>(brute.size()) - 4}) {
                NearestWaypoint out[6];
                const int n = WaypointsNearest(deg2rad(lat), deg2rad(-lon), filter, first, 6, out);
                // The last start lies 4 from the end, so that page holds 4 and not 6.
                ASSERT_EQ(n, std::min<int>(6, static_cast<int>(brute.size()) - first)) << "from place " << first;
                for (int j = 0; j < n; ++j) {
                    const CardWaypoint& w = *out[j].waypoint;
                    EXPECT_TRUE(filter == WPT_ALL || w.landable);
                    const double own = rad2km(haversine(lat, lon, latDeg(w), lonEastDeg(w)));
                    // First that the distance belongs to this waypoint, then that it is the right
                    // one for this rank. Ranks are compared by distance and not by name, because
                    // twins may come in either order. The tolerance is 1 m.
                    EXPECT_NEAR(out[j].distanceKm, own, 1e-3) << w.name;
                    EXPECT_NEAR(out[j].distanceKm, rad2km(brute[static_cast<std::size_t>(first + j)]), 1e-3)
                        << "place " << first + j << ": " << w.name;
                    // On the spot itself a course has no meaning, so places within 1 m are left
                    // out.
                    if (own > 1e-3) {
                        EXPECT_LT(angleApart(out[j].bearingDeg, courseDeg(lat, lon, latDeg(w), lonEastDeg(w))), 1e-4)
                            << w.name;
                    }
                    EXPECT_GE(out[j].bearingDeg, 0.0);
                    EXPECT_LT(out[j].bearingDeg, 360.0);
                }
            }
        }
    }
}

TEST_F(WaypointsTest, NearestRefusesWhatIsNoPlaceOrNoPage)
{
    write("alps.cup", ALPS_CUP);
    load();
    NearestWaypoint out[6];
    for (double lat : {double {NAN}, double {INFINITY}, deg2rad(91.0)}) {
        EXPECT_EQ(WaypointsNearest(lat, deg2rad(-9), WPT_ALL, 0, 6, out), 0) << lat;
    }
    EXPECT_EQ(WaypointsNearest(deg2rad(47), NAN, WPT_ALL, 0, 6, out), 0);
    EXPECT_EQ(WaypointsNearest(deg2rad(47), deg2rad(-9), WPT_ALL, -1, 6, out), 0);
    EXPECT_EQ(WaypointsNearest(deg2rad(47), deg2rad(-9), WPT_ALL, 0, 0, out), 0);
    // The file gives six waypoints, numbered from 0, so a page from 6 starts just past the end.
    EXPECT_EQ(WaypointsNearest(deg2rad(47), deg2rad(-9), WPT_ALL, 6, 6, out), 0);
    // Standing on a field: it is first, at no distance.
    const CardWaypoint* samedan = find("Samedan");
    ASSERT_NE(samedan, nullptr);
    // The file's landable places are Samedan, Bad Ragaz, Amlikon and Feld Ost, so 4 come back
    // though 6 are asked for.
    ASSERT_EQ(WaypointsNearest(samedan->latitude, samedan->longitude, WPT_LANDABLE, 0, 6, out), 4);
    EXPECT_EQ(out[0].waypoint, samedan);
    EXPECT_LT(out[0].distanceKm, 1e-3);
}

} // namespace
