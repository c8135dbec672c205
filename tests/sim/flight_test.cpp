// SPDX-License-Identifier: GPL-2.0-or-later
// Whole flights through pelmarindove-sim: a plan loaded from the chooser, NMEA
// in the GPS pipe, the navigation screen read back from the screen file, and
// a track recorded from the menu.
#include "base/version.h"
#include "support/igc_check.h"
#include "support/menu_taps.h"
#include "support/screen_text.h"
#include "support/sim_runner.h"
#include "support/synthetic_flight.h"
#include "support/testutil.h"

#include "fly.h"
#include "gps/geoid.h"
#include "nav/navupdate.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <array>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testutil::SimExit;
using testutil::SimRun;

namespace {

// Default colours of the configuration.
constexpr std::uint16_t TEXT = 0x0F00;
constexpr std::uint16_t OK = 0x0F00;
constexpr std::uint16_t WARNING = 0xFF00;

using synthetic::sentence;

struct Fix {
    int seconds;    // UTC seconds of the day
    double lat;     // degrees north
    double lon;     // degrees east
    double altM;    // metres above mean sea level (or above the ellipsoid without a separation)
    double knots;
    double course;  // degrees true
};

// One second of receiver output: RMC, GGA, GSA and a GSV, as many receivers
// send them; the GGA gives the geoid separation (empty for a receiver without one).
std::string epoch(const Fix& f, int satsUsed = 7, int satsInView = 9, int fixMode = 3,
                  const char* separation = "47.0")
{
    const std::string utc = synthetic::nmeaTime(f.seconds);
    const std::string lat = synthetic::nmeaLatitude(f.lat);
    const std::string lon = synthetic::nmeaLongitude(f.lon);
    char rest[160];
    std::snprintf(rest, sizeof rest, "%.1f,%.1f,200626,,", f.knots, f.course);
    std::string out = sentence("GPRMC," + utc + ",A," + lat + "," + lon + "," + rest);
    std::snprintf(rest, sizeof rest, ",1,%02d,0.9,%.1f,M,%s,M,,", satsInView, f.altM, separation);
    out += sentence("GPGGA," + utc + "," + lat + "," + lon + rest);
    std::string gsa = "GPGSA,A," + std::to_string(fixMode);
    for (int i = 0; i < 12; ++i) {
        gsa += i < satsUsed ? "," + std::to_string(i + 1) : std::string(",");
    }
    out += sentence(gsa + ",1.6,0.9,1.3");
    out += sentence("GPGSV,1,1," + std::to_string(satsInView) + ",01,45,100,40");
    return out;
}

// A flight along straight lines between the points at a steady speed, one fix a second.
std::vector<Fix> flyAlong(const std::vector<std::array<double, 3>>& points, int startSeconds, double speedMs)
{
    std::vector<Fix> fixes;
    int t = startSeconds;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto& a = points[i - 1];
        const auto& b = points[i];
        double north = (b[0] - a[0]) * 111195.0;
        double east = (b[1] - a[1]) * 111195.0 * std::cos(a[0] * M_PI / 180);
        double length = std::hypot(north, east);
        double course = std::fmod(std::atan2(east, north) * 180 / M_PI + 360, 360);
        int steps = std::max(1, static_cast<int>(length / speedMs));
        for (int s = 0; s < steps; ++s) {
            double k = static_cast<double>(s) / steps;
            fixes.push_back({t++, a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k,
                             speedMs * 3600 / 1852, course});
        }
    }
    return fixes;
}

std::string nmeaOf(const std::vector<Fix>& fixes)
{
    std::string out;
    for (const Fix& f : fixes) {
        out += epoch(f);
    }
    return out;
}

class Flight : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"mnt/sdcard/Pelmarindove/Routes", "mnt/sdcard/Pelmarindove/Tracks"}) {
            fs::create_directories(root + "/" + folder);
        }
    }

    // Polls the screen file until the text stands at (x, y) in the colour, or the time is up.
    bool waitForText(SimRun& sim, int width, int height, int x, int y, const std::string& text, std::uint16_t fg,
                     double seconds = 20, int pitch = 8)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (readText(sim, width, height, x, y, text.size(), fg, pitch) == text) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string readText(SimRun& sim, int width, int height, int x, int y, std::size_t count, std::uint16_t fg,
                         int pitch = 8)
    {
        testutil::ScreenImage image {width, height, sim.screen()};
        if (image.pixels.size() != static_cast<std::size_t>(width) * height) {
            return {};
        }
        return testutil::readText(image, x, y, static_cast<int>(count), fg, pitch);
    }

    // Touches EXIT and "Yes" to its question in turn until the program ends:
    // from the navigation screen the first touch returns to the menu, where
    // "Yes" touches nothing; on the question EXIT's place is "No". A touch
    // that comes while the main loop is drawing is lost, so each is repeated.
    void expectExit(SimRun& sim, int width = 480, int height = 272)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        SimExit result;
        const testutil::TapPoint exit = testutil::menuTap(width, height, 1, 4);
        const testutil::TapPoint yes = testutil::menuTap(width, height, 0, 4);
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
            const testutil::TapPoint& p = i % 2 == 0 ? exit : yes;
            sim.touch(static_cast<std::uint16_t>(p.x), static_cast<std::uint16_t>(p.y));
            if (sim.tryWait(0.3, result)) {
                EXPECT_TRUE(result.exited);
                EXPECT_EQ(result.status, 0) << sim.stderrText();
                return;
            }
        }
        ADD_FAILURE() << "the program did not take EXIT";
    }

    testutil::TempDir dir;
    std::string root = dir / "root";
    std::string card = root + "/mnt/sdcard/Pelmarindove/";
};

// 45N 9E and the legs north, then east, then south-east.
const std::vector<std::array<double, 3>> CIRCUIT = {
    {45.000, 9.000, 150}, {45.060, 9.000, 700}, {45.060, 9.080, 900}, {45.020, 9.120, 300}};

std::string circuitGpx()
{
    const char* names[] = {"Field", "North", "East", "Home"};
    std::vector<synthetic::RoutePoint> points;
    for (std::size_t i = 0; i < CIRCUIT.size(); ++i) {
        points.push_back({names[i], CIRCUIT[i][0], CIRCUIT[i][1], CIRCUIT[i][2]});
    }
    return synthetic::gpx(synthetic::rtepts(points, 3, 0), "test", "<?xml version=\"1.0\"?>");
}

TEST_F(Flight, StartedOnTheGroundTheNavigatorFliesThePlanToItsEnd)
{
    testutil::writeFile(card + "Routes/circuit.gpx", circuitGpx());
    // Beyond the last waypoint, so the along-track distance reaches the last leg.
    std::vector<std::array<double, 3>> path = CIRCUIT;
    path.push_back({45.010, 9.130, 250});
    testutil::writeFile(dir / "flight.nmea", nmeaOf(flyAlong(path, 10 * 3600, 60.0)));

    SimRun sim(root);
    // Load the only plan, start navigation before the first fix, then replay the flight.
    sim.start({"--replay-speed", "0", "--script",
               sim.script("tap 110 65\ntap 310 225\ntap 110 105\nnmea " + (dir / "flight.nmea") + "\n")});
    // The fields read whole beside the tape's four-digit labels.
    ASSERT_TRUE(waitForText(sim, 480, 272, 300, 52, "NAV: Nav ended", TEXT, 30))
        << "[" << readText(sim, 480, 272, 300, 52, 14, TEXT) << "]" << sim.stderrText();
    EXPECT_EQ(readText(sim, 480, 272, 300, 62, 12, TEXT), "WPT: Nowhere");
    expectExit(sim);

    std::string log = sim.log();
    EXPECT_NE(log.find("Loaded route: circuit.gpx - 4 WayPoints\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nNearest waypoint is: Field No: 0 at 0.000"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" Km\nNext waypoint is: North\n\n\n"), std::string::npos) << log;
    EXPECT_TRUE(testutil::fileExists(card + "Routes/circuit.txt"));
}

// The instrument screen shows what the receiver sent: time, satellites and fix.
class NavigationScreen : public Flight, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(NavigationScreen, ShowsTheReceiversTimeSatellitesAndFix)
{
    auto [width, height] = GetParam();
    SimRun sim(root);
    sim.start({"--size", std::to_string(width) + "x" + std::to_string(height), "--script",
               sim.script(testutil::tapsFor(width, height, "tap 310 65\n"))});
    ASSERT_TRUE(sim.waitForPath(root + "/var/run/gpsfeed", 20, true));
    Fix fix {12 * 3600 + 34 * 60 + 56, 45.5, 9.2, 500.0, 54.0, 90.0};
    int x = height + 28;
    // At 320x240 the narrow column: the clock under its label, the
    // satellites and the fix on the rows below it, six pixels a character.
    const bool narrow = height == 240;
    const int pitch = narrow ? NARROW_CHAR_PITCH : 8;
    const int utcRow = narrow ? 212 : 240;
    const std::string utcName = narrow ? "" : "UTC: ";
    // No time from the receiver yet.
    EXPECT_TRUE(waitForText(sim, width, height, x, utcRow, utcName + "--:--:--", WARNING, 20, pitch))
        << readText(sim, width, height, x, utcRow, 14, WARNING, pitch);
    // Repeat the second until the screen is current and shows it.
    bool shown = false;
    for (int attempt = 0; attempt < 40 && !shown; ++attempt) {
        sim.nmea(epoch(fix, 5, 11, 3));
        ++fix.seconds;
        char utc[16];
        std::snprintf(utc, sizeof utc, "12:34:%02d", (fix.seconds - 1) % 60);
        shown = waitForText(sim, width, height, x, utcRow, utcName + utc, OK, 0.5, pitch);
    }
    ASSERT_TRUE(shown) << sim.log() << sim.stderrText();
    if (narrow) {
        EXPECT_EQ(readText(sim, width, height, x, 202, 4, OK, pitch), "UTC:");
        EXPECT_EQ(readText(sim, width, height, x, 222, 8, OK, pitch), "SAT 5/11");
        EXPECT_EQ(readText(sim, width, height, x, 232, 7, OK, pitch), "3D mode");
        EXPECT_EQ(readText(sim, width, height, x, 32, 8, TEXT, pitch), "100 Km/h");
    } else {
        EXPECT_EQ(readText(sim, width, height, x, 250, 10, OK), "SAT:  5/11");
        EXPECT_EQ(readText(sim, width, height, x, 260, 12, OK), "FIX: 3D mode");
        EXPECT_EQ(readText(sim, width, height, x, 32, 17, TEXT), "GS:  100.01 Km/h ");
    }
    expectExit(sim, width, height);
}

// The receiver goes silent in flight, on the navigation screen and then on
// the menu: five seconds after its last fix each says so, and the next fix
// puts back what was there.
TEST_F(Flight, ALostReceiverIsShownLostUntilItsNextFix)
{
    constexpr std::uint16_t CAUTION = 0xF000;
    constexpr std::uint16_t BEARING = 0xF0F0;
    testutil::writeFile(card + "Routes/circuit.gpx", circuitGpx());
    // Along the first leg, 150 m east of it, in three parts from half a
    // kilometre north of the field, each followed by a silence.
    const std::vector<Fix> leg = flyAlong({{45.000, 9.002, 150}, {45.060, 9.002, 700}}, 10 * 3600, 60.0);
    ASSERT_GT(leg.size(), 60u);
    auto part = [&](std::size_t from, std::size_t to) {
        return nmeaOf(std::vector<Fix>(leg.begin() + static_cast<std::ptrdiff_t>(from),
                                       leg.begin() + static_cast<std::ptrdiff_t>(to)));
    };
    auto utcOf = [&](std::size_t i) {
        char text[16];
        const int t = leg[i].seconds;
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
        return std::string(text);
    };

    SimRun sim(root);
    auto picture = [&] { return testutil::ScreenImage {480, 272, sim.screen()}; };
    auto bearingPixels = [&] {
        const testutil::ScreenImage image = picture();
        int n = 0;
        for (int y = 0; image.pixels.size() == 480u * 272u && y < 272; ++y) {
            for (int x = 0; x < 272; ++x) {
                n += image.at(x, y) == BEARING ? 1 : 0;
            }
        }
        return n;
    };
    // Load the plan and start navigation; it waits for a fix on the navigation screen.
    sim.start({"--script", sim.script("tap 110 65\ntap 310 225\ntap 110 105\n")});
    ASSERT_TRUE(waitForText(sim, 480, 272, 300, 52, "NAV: Waiting FIX", TEXT)) << sim.stderrText();

    sim.nmea(part(8, 14));
    ASSERT_TRUE(waitForText(sim, 480, 272, 300, 52, "NAV: Nav to WPT", TEXT))
        << readText(sim, 480, 272, 300, 52, 15, TEXT);
    ASSERT_TRUE(waitForText(sim, 480, 272, 300, 260, "FIX: 3D mode", OK));
    EXPECT_GT(bearingPixels(), 0) << "the bearing pointer of the leg";

    ASSERT_TRUE(waitForText(sim, 480, 272, 300, 260, "FIX: no data", CAUTION, 60))
        << readText(sim, 480, 272, 300, 260, 12, OK);
    EXPECT_EQ(readText(sim, 480, 272, 300, 250, 10, CAUTION), "SAT: --/--");
    EXPECT_EQ(bearingPixels(), 0) << "a bearing pointer for where the aircraft was";
    EXPECT_EQ(readText(sim, 480, 272, 3, 25, 7, BEARING), "       ") << "a BRG";

    sim.nmea(part(30, 36));
    ASSERT_TRUE(waitForText(sim, 480, 272, 300, 260, "FIX: 3D mode", OK));
    EXPECT_EQ(readText(sim, 480, 272, 300, 250, 10, OK), "SAT:  7/ 9");
    EXPECT_GT(bearingPixels(), 0) << "the bearing pointer back";

    // Back to the menu (a touch while the loop draws is lost: repeated).
    const std::string loaded = "Loaded route: circuit.gpx - 4 WayPoints";
    for (int i = 0; i < 50 && !waitForText(sim, 480, 272, 10, 260, loaded, OK, 0.3); ++i) {
        sim.touch(200, 150);
    }
    ASSERT_TRUE(waitForText(sim, 480, 272, 10, 260, loaded, OK));
    const testutil::ScreenImage menu = picture();
    // Silent again: the menu already showing says since when.
    const std::string lost = "GPS: no data since " + utcOf(35) + " UTC";
    ASSERT_TRUE(waitForText(sim, 480, 272, 10, 260, lost, CAUTION, 60)) << readText(sim, 480, 272, 10, 260, 31, OK);
    sim.nmea(part(50, 52));
    ASSERT_TRUE(waitForText(sim, 480, 272, 10, 260, loaded, OK));
    EXPECT_TRUE(picture().pixels == menu.pixels) << "the menu differs from the one before the loss";
    expectExit(sim);
}

// The altitude field shows the height above mean sea level: as the receiver
// gives it when it reports the geoid separation, corrected by our geoid when
// it leaves the separation empty.
TEST_F(Flight, TheNavigationScreenShowsTheAltitudeAboveMeanSeaLevel)
{
    SimRun sim(root);
    sim.start({"--script", sim.script("tap 310 65\n")});
    ASSERT_TRUE(sim.waitForPath(root + "/var/run/gpsfeed", 20, true));
    constexpr int X = 272 + 28;
    constexpr int ROW_ALTITUDE = 133;
    // The card has no fine grid: the built-in table, about 47 m here.
    const double separation = geoidSeparation(45.5, 9.2);
    struct Step {
        const char* what;
        double altM;
        const char* separationField;
        double shownM;
    };
    const std::vector<Step> steps = {
        {"separation given", 500.0, "47.0", 500.0},
        {"separation empty", 547.0, "", 547.0 - separation},
        {"separation given again", 480.0, "47.0", 480.0},
    };
    Fix fix {12 * 3600, 45.5, 9.2, 0, 54.0, 90.0};
    for (const Step& step : steps) {
        fix.altM = step.altM;
        char text[64];
        std::snprintf(text, sizeof text, "%.0f Ft   %.0f m", step.shownM / 0.3048, step.shownM);
        // From the second character: the altitude tape's labels reach into the first.
        std::string expected = text + 1;
        bool shown = false;
        for (int attempt = 0; attempt < 40 && !shown; ++attempt) {
            sim.nmea(epoch(fix, 5, 11, 3, step.separationField));
            ++fix.seconds;
            shown = waitForText(sim, 480, 272, X + 8, ROW_ALTITUDE, expected, TEXT, 0.5);
        }
        EXPECT_TRUE(shown) << step.what << ": [" << readText(sim, 480, 272, X, ROW_ALTITUDE, expected.size() + 1, TEXT)
                           << "] expected [" << text << "]" << sim.stderrText();
    }
    expectExit(sim);
}

INSTANTIATE_TEST_SUITE_P(Screens, NavigationScreen,
                         ::testing::Values(std::make_pair(480, 272), std::make_pair(320, 240)),
                         [](const auto& param) {
                             return std::to_string(param.param.first) + "x" + std::to_string(param.param.second);
                         });

// Fixes while the menu is up, then "Show HSI": the altitude field and the
// tape show what they show when the fixes come on the navigation screen.
// The receiver leaves the geoid separation out, so the program corrects the
// altitude it reports, and the raw 117 m must not appear.
TEST_P(NavigationScreen, EnteredAfterTheFixesShowsTheCorrectedAltitude)
{
    auto [width, height] = GetParam();
    std::string parked;
    for (int s = 0; s < 5; ++s) {
        parked += epoch({10 * 3600 + s, 45.5, 9.2, 117.0, 0.0, 0.0}, 7, 9, 3, "");
    }
    testutil::writeFile(dir / "parked.nmea", parked);
    const int x = height + 28;
    // At 320x240 the narrow column shows the feet and the metres on two lines.
    const bool narrow = height == 240;
    const std::size_t cells = narrow ? 8 : 14;
    auto readAltitude = [&](SimRun& sim) {
        if (narrow) {
            return readText(sim, width, height, x, 133, cells, TEXT, NARROW_CHAR_PITCH) + "|"
                + readText(sim, width, height, x, 143, cells, TEXT, NARROW_CHAR_PITCH);
        }
        return readText(sim, width, height, x, 133, cells, TEXT);
    };

    // The altitude field (as far as the screen's width shows it) and the
    // tape strip, once the field has been drawn.
    auto altitudeShown = [&](const std::string& script) {
        SimRun sim(root);
        sim.start({"--size", std::to_string(width) + "x" + std::to_string(height), "--replay-speed", "0",
                   "--script", sim.script(testutil::tapsFor(width, height, script))});
        std::string text;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Both units: on a narrow screen the metres stand on a row of their own, drawn after the feet.
        while (std::chrono::steady_clock::now() < until
               && (text.find(" Ft") == std::string::npos || text.find(" m") == std::string::npos)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            text = readAltitude(sim);
        }
        std::vector<std::uint16_t> pixels = sim.screen();
        std::vector<std::uint16_t> tape;
        for (int y = 1; y < height; ++y) {
            for (int c = height + 1; c < height + 25; ++c) {
                tape.push_back(pixels.empty() ? 0 : pixels[static_cast<std::size_t>(y * width + c)]);
            }
        }
        expectExit(sim, width, height);
        return std::make_pair(text, tape);
    };
    auto onScreen = altitudeShown("tap 310 65\nnmea " + (dir / "parked.nmea") + "\n");
    auto entered = altitudeShown("tap 470 5\nnmea " + (dir / "parked.nmea") + "\nwait 1\ntap 310 65\n");
    EXPECT_NE(onScreen.first.find(" Ft"), std::string::npos) << onScreen.first;
    EXPECT_FALSE(onScreen.first.starts_with("384 Ft")) << onScreen.first; // 117 m
    EXPECT_EQ(entered.first, onScreen.first);
    EXPECT_TRUE(entered.second == onScreen.second) << "the tape differs";
}

// RMC fixes of a log by UTC time: latitude and longitude in degrees, east positive.
std::map<std::string, std::pair<double, double>> activeFixesOf(const std::string& path)
{
    std::map<std::string, std::pair<double, double>> fixes;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 7 || line.compare(3, 4, "RMC,") != 0) {
            continue;
        }
        std::vector<std::string> f;
        std::stringstream fields(line.substr(7, line.find('*') - 7));
        for (std::string item; std::getline(fields, item, ',');) {
            f.push_back(item);
        }
        if (f.size() < 9 || f[1] != "A" || f[2].size() < 4 || f[4].size() < 5 || f[8].size() != 6) {
            continue;
        }
        double lat = std::stod(f[2].substr(0, 2)) + std::stod(f[2].substr(2)) / 60;
        double lon = std::stod(f[4].substr(0, 3)) + std::stod(f[4].substr(3)) / 60;
        std::string time = "20" + f[8].substr(4, 2) + "-" + f[8].substr(2, 2) + "-" + f[8].substr(0, 2) + "T"
            + f[0].substr(0, 2) + ":" + f[0].substr(2, 2) + ":" + f[0].substr(4, 2);
        fixes[time] = {f[3] == "S" ? -lat : lat, f[5] == "W" ? -lon : lon};
    }
    return fixes;
}

std::vector<std::string> filesOf(const std::string& folder, const std::string& extension)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == extension) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// gpsbabel's reading of a track as "time,lat,lon,alt" rows.
std::vector<std::array<std::string, 4>> babelRows(const std::string& format, const std::string& path, const std::string& csv)
{
    std::vector<std::array<std::string, 4>> rows;
    std::string command = "gpsbabel -t -i " + format + " -f '" + path + "' -o unicsv,utc=0 -F '" + csv + "'";
    if (std::system(command.c_str()) != 0) {
        return rows;
    }
    auto split = [](std::string line) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> fields;
        std::stringstream text(line);
        for (std::string field; std::getline(text, field, ',');) {
            fields.push_back(field);
        }
        return fields;
    };
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names = split(line);
    auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const std::size_t lat = column("Latitude"), lon = column("Longitude"), alt = column("Altitude"),
                      date = column("Date"), time = column("Time");
    while (std::getline(in, line)) {
        std::vector<std::string> f = split(line);
        if (f.size() > std::max({lat, lon, alt, date, time})) {
            rows.push_back({f[date] + " " + f[time].substr(0, 8), f[lat], f[lon], f[alt]});
        }
    }
    return rows;
}

// The GPX track and the IGC log hold the same points: time, position to
// the IGC's thousandth of a minute, altitude to its whole metre.
void expectSamePoints(const std::string& gpx, const std::string& igc, std::size_t points)
{
    if (std::system("command -v gpsbabel >/dev/null 2>&1") != 0) {
        return;
    }
    auto track = babelRows("gpx", gpx, gpx + ".csv");
    auto log = babelRows("igc", igc, igc + ".csv");
    ASSERT_EQ(track.size(), points);
    ASSERT_EQ(log.size(), points) << "gpsbabel reads every B record";
    for (std::size_t i = 0; i < points; ++i) {
        EXPECT_EQ(log[i][0], track[i][0]) << i;
        EXPECT_NEAR(std::stod(log[i][1]), std::stod(track[i][1]), 1e-5) << i;
        EXPECT_NEAR(std::stod(log[i][2]), std::stod(track[i][2]), 1e-5) << i;
        // A point whose batch came in two reads may lack its elevation in
        // the track; the log then holds the altitude of the point before.
        if (!track[i][3].empty()) {
            EXPECT_NEAR(std::stod(log[i][3]), std::stod(track[i][3]), 0.55) << i;
        }
    }
}

// The days by which the recorder moves the date of a log recorded over 512
// weeks before the program was built (a receiver's GPS week rollover to the
// recorder): a whole number of 1024 weeks, and no more than bring it past
// 512 weeks before the build.
int rolloverDays(const std::string& logDate, const std::string& recordedDate)
{
    auto day = [](const std::string& iso) {
        return std::chrono::sys_days(std::chrono::year(std::stoi(iso.substr(0, 4)))
                                     / std::chrono::month(static_cast<unsigned>(std::stoi(iso.substr(5, 2))))
                                     / std::chrono::day(static_cast<unsigned>(std::stoi(iso.substr(8, 2)))));
    };
    const int days = static_cast<int>((day(recordedDate) - day(logDate)).count());
    EXPECT_EQ(days % (1024 * 7), 0) << logDate << " recorded as " << recordedDate;
    EXPECT_GT(days, 0) << "the log's date lies before the build";
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::string built = BUILD_DATE;
    const auto buildDay = std::chrono::sys_days(
        std::chrono::year(std::stoi(built.substr(7)))
        / std::chrono::month(static_cast<unsigned>(months.find(built.substr(0, 3)) / 3 + 1))
        / std::chrono::day(static_cast<unsigned>(std::stoi(built.substr(4, 2)))));
    // A few days' slack: the program and this test may have been built on different days.
    const auto mark = buildDay - std::chrono::days(512 * 7);
    EXPECT_GE(day(recordedDate), mark - std::chrono::days(3));
    EXPECT_LT(day(recordedDate) - std::chrono::days(1024 * 7), mark + std::chrono::days(3));
    return days;
}

std::string isoDay(const std::string& iso, int laterDays)
{
    const std::chrono::year_month_day ymd(std::chrono::sys_days(
        std::chrono::year(std::stoi(iso.substr(0, 4))) / std::chrono::month(static_cast<unsigned>(std::stoi(iso.substr(5, 2))))
        / std::chrono::day(static_cast<unsigned>(std::stoi(iso.substr(8, 2)))))
        + std::chrono::days(laterDays));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return text;
}

// A drive logged in 2005: the recorder takes its dates for a receiver's week
// rollover and records them as many 1024 weeks later as bring them within
// 512 weeks of the build; everything else is the log's.
TEST_F(Flight, RecorderStartedFromTheMenuRecordsARealDrive)
{
    REQUIRE_TESTDATA("nmea/NmeaSampleData.head5604.crlf.nmea");
    // A drive near Reno with the date rolling over at UTC midnight.
    std::string log = testutil::testdataDir() + "/nmea/NmeaSampleData.head5604.crlf.nmea";
    SimRun sim(root);
    SimExit result = sim.run({"--replay-speed", "0", "--script",
                              sim.script("tap 310 105\nnmea " + log + "\nwait 1\ntap 310 105\ntap 300 225\ntap 110 225\n")},
                             120);
    ASSERT_FALSE(result.timedOut) << sim.stderrText();
    ASSERT_EQ(result.status, 0) << sim.stderrText();
    EXPECT_NE(sim.log().find("Track recorder started.\nBlackBox: the receiver's date 2005-09-25 lies over 512 weeks "
                             "before this program was built: a GPS week rollover, recorded "),
              std::string::npos)
        << sim.log();
    EXPECT_TRUE(sim.log().ends_with(" weeks later.\nTrack recorder stopped.\n")) << sim.log();

    std::vector<std::string> tracks = filesOf(card + "Tracks", ".gpx");
    ASSERT_EQ(tracks.size(), 1u);
    std::string track = testutil::readFile(tracks[0]);
    EXPECT_EQ(track.rfind("</gpx>"), track.size() - 6);
    const std::size_t firstTime = track.find("<time>", track.find("<trkpt")) + 6;
    const int shift = rolloverDays("2005-09-25", track.substr(firstTime, 10));

    // Every point is a fix of the log, at its time, and they are at least 5 s apart.
    auto fixes = activeFixesOf(log);
    std::size_t points = 0;
    std::string previous;
    for (std::size_t at = track.find("<trkpt"); at != std::string::npos; at = track.find("<trkpt", at + 1)) {
        double lat = 0, lon = 0;
        ASSERT_EQ(std::sscanf(track.c_str() + at, "<trkpt lat=\"%lf\" lon=\"%lf\">", &lat, &lon), 2);
        std::size_t timeAt = track.find("<time>", at) + 6;
        std::string time = track.substr(timeAt, 19);
        auto fix = fixes.find(isoDay(time, -shift) + time.substr(10));
        ASSERT_NE(fix, fixes.end()) << time;
        EXPECT_NEAR(lat, fix->second.first, 2e-6) << time;
        EXPECT_NEAR(lon, fix->second.second, 2e-6) << time;
        EXPECT_LT(previous, time);
        previous = time;
        ++points;
    }
    // About fourteen minutes of driving at one point every 5 s or so.
    EXPECT_GT(points, 100u);
    EXPECT_NE(track.find("<number>" + std::to_string(points) + "</number>"), std::string::npos);
    EXPECT_NE(track.find("T00:0"), std::string::npos) << "the recording goes on after midnight";

    if (std::system("command -v gpsbabel >/dev/null 2>&1") == 0) {
        EXPECT_EQ(babelRows("gpx", tracks[0], dir / "track.csv").size(), points) << "gpsbabel reads every point";
    }

    // The flight log beside it: the same points, at the same times, read back by gpsbabel.
    std::vector<std::string> logs = filesOf(card + "Tracks", ".igc");
    ASSERT_EQ(logs.size(), 1u);
    std::string igcName = fs::path(logs[0]).filename().string();
    EXPECT_EQ(igcName.substr(0, 15), isoDay("2005-09-25", shift) + "-XXX-") << "the UTC date of the first fix";
    EXPECT_EQ(igcName.substr(18), "-01.igc");
    testutil::IgcLog igc = testutil::readIgc(testutil::readFile(logs[0]));
    ASSERT_TRUE(igc.errors.empty()) << igc.errors.front();
    ASSERT_EQ(igc.points.size(), points);
    EXPECT_EQ(std::count_if(igc.points.begin(), igc.points.end(), [](const auto& p) { return p.validity == 'A'; }),
              static_cast<long>(points))
        << "every point of the drive is a 3D fix";
    expectSamePoints(tracks[0], logs[0], points);
}

std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// The power goes during a recording: the file on the card is a complete
// track of every point closed before, for xmllint and gpsbabel alike, and
// the log holds what was logged.
TEST_F(Flight, ARecordingCutOffByAPowerLossIsACompleteTrack)
{
    REQUIRE_TESTDATA("nmea/NmeaSampleData.head5604.crlf.nmea");
    std::string log = testutil::testdataDir() + "/nmea/NmeaSampleData.head5604.crlf.nmea";
    SimRun sim(root);
    sim.start({"--replay-speed", "20", "--script", sim.script("tap 310 105\nnmea " + log + "\n")});

    // Wait for a few closed points, then cut the power.
    std::string trackPath;
    std::string before;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until && countOf(before, "</trkpt>") < 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (trackPath.empty() && fs::is_directory(card + "Tracks")) {
            for (const std::string& path : filesOf(card + "Tracks", ".gpx")) {
                trackPath = path;
            }
        }
        if (!trackPath.empty()) {
            before = testutil::readFile(trackPath);
        }
    }
    ASSERT_GE(countOf(before, "</trkpt>"), 5u) << sim.log() << sim.stderrText();
    sim.sendSignal(SIGKILL);
    SimExit result = sim.wait(20);
    ASSERT_FALSE(result.exited);
    ASSERT_EQ(result.signal, SIGKILL);

    // Every point seen on the card before the cut is still there, in order
    // (the point count and bounds above them are rewritten in place).
    std::string track = testutil::readFile(trackPath);
    std::size_t points = countOf(track, "</trkpt>");
    ASSERT_GE(points, 5u);
    const std::size_t segment = before.find("<trkseg>\n");
    ASSERT_NE(segment, std::string::npos);
    std::string closedBefore = before.substr(segment, before.rfind("</trkpt>\n") + 9 - segment);
    EXPECT_EQ(track.find(closedBefore), segment);
    EXPECT_EQ(countOf(track, "<trkpt "), points);
    EXPECT_NE(track.find("<number>" + std::to_string(points) + "</number>"), std::string::npos) << track;
    EXPECT_TRUE(track.ends_with("</trkseg>\n</trk>\n</gpx>")) << track;
    // The log is on the card too.
    EXPECT_TRUE(sim.log().starts_with("Started Pelmarindove v. ")) << sim.log();
    EXPECT_NE(sim.log().find("\nTrack recorder started.\n"), std::string::npos) << sim.log();
    EXPECT_TRUE(sim.log().ends_with(" weeks later.\n")) << sim.log();

    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        std::string command = "xmllint --noout '" + trackPath + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << track;
    }
    if (std::system("command -v gpsbabel >/dev/null 2>&1") == 0) {
        EXPECT_EQ(babelRows("gpx", trackPath, dir / "track.csv").size(), points) << "gpsbabel reads every point";
    }

    // The flight log lost nothing either: each record is a whole line.
    std::vector<std::string> logs = filesOf(card + "Tracks", ".igc");
    ASSERT_EQ(logs.size(), 1u);
    testutil::IgcLog igc = testutil::readIgc(testutil::readFile(logs[0]));
    EXPECT_TRUE(igc.errors.empty()) << igc.errors.front();
    EXPECT_GE(igc.points.size(), points);
}

} // namespace

namespace {

// The second point of a plan's first route as the navigator names it.
std::string secondPointName(const std::string& plan)
{
    pugi::xml_document document;
    document.load_file(plan.c_str());
    pugi::xml_node point = document.document_element().child("rte").child("rtept").next_sibling("rtept");
    std::string name = point.child_value("name");
    return name.empty() ? "Unamed WP 2" : name;
}

// A generated flight along a real route, from the parked aircraft to the
// landing: the navigator detects the take-off, follows every leg and ends.
class FlownRoute : public Flight, public ::testing::WithParamInterface<const char*> {};

TEST_P(FlownRoute, NavigatorEndsTheFlightItWasLoadedFor)
{
    REQUIRE_TESTDATA(std::string("gpx/") + GetParam());
    std::string plan = testutil::testdataDir() + "/gpx/" + GetParam();
    fs::copy_file(plan, card + "Routes/" + GetParam());
    SimRun sim(root);
    // Load the only plan, show the instrument, then fly: the take-off starts navigation.
    sim.start({"--replay-speed", "0", "--fly", plan, "--wind", "300/12", "--script",
               sim.script("tap 110 65\ntap 310 225\ntap 310 65\nfly\n")});
    ASSERT_TRUE(waitForText(sim, 480, 272, 308, 52, "AV: Nav ended", TEXT, 90 * testutil::slowdown()))
        << "[" << readText(sim, 480, 272, 300, 52, 14, TEXT) << "]" << sim.log() << sim.stderrText();
    expectExit(sim);
    std::string log = sim.log();
    EXPECT_NE(log.find("Nearest waypoint is: "), std::string::npos) << log;
    // The take-off is seen in the climb-out, and the flight begins with the first leg.
    EXPECT_NE(log.find(" Km\nNext waypoint is: " + secondPointName(plan) + "\n\n\n"), std::string::npos) << log;
}

// Before navigation starts the screen shows what is known: the plan's
// arrival counted from the receiver's time once one has come (not from the
// unit's clock, whatever it says), and for a plan of one point its distance
// once there is a position, dashes before.
TEST_F(Flight, BeforeTheStartTheFieldsCountFromTheReceiver)
{
    struct Case {
        const char* what;
        std::vector<synthetic::RoutePoint> plan;
        int row;
        std::string before; // "" when not checked
        std::string after;
    };
    // One degree of arc along the meridian: 111.195 km, 1:06:43 at the cruise speed of 100 km/h.
    const double tenKmDeg = 10 / 111.19492664455873;
    const Case cases[] = {
        {"three points", {{"A", 45.0, 9.0, 100}, {"B", 45.5, 9.0, 100}, {"C", 46.0, 9.0, 100}}, 192, "",
         "TA: 11:06:43"},
        {"one point", {{"Lonely", 45.0 + tenKmDeg, 9.0, 100}}, 72, "TG:     --- Km", "TG:  10.000 Km"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir caseDir;
        const std::string caseRoot = caseDir / "root";
        fs::create_directories(caseRoot + "/mnt/sdcard/Pelmarindove/Routes");
        testutil::writeFile(caseRoot + "/mnt/sdcard/Pelmarindove/Routes/plan.gpx",
                            synthetic::gpx(synthetic::rtepts(c.plan, 12, 0)));
        SimRun sim(caseRoot);
        sim.start({"--script", sim.script("tap 110 65\ntap 310 225\ntap 310 65\n")});
        ASSERT_TRUE(waitForText(sim, 480, 272, 308, 52, "AV: Ready to start", TEXT, 30 * testutil::slowdown()))
            << sim.log() << sim.stderrText();
        if (!c.before.empty()) {
            EXPECT_EQ(readText(sim, 480, 272, 308, c.row, c.before.size(), TEXT), c.before);
        }
        // Parked at the first point at 10:00:00 UTC.
        sim.nmea(epoch({10 * 3600, 45.0, 9.0, 100, 0, 0}));
        ASSERT_TRUE(waitForText(sim, 480, 272, 308, 240, "TC: 10:00:00", OK, 20 * testutil::slowdown()))
            << sim.log() << sim.stderrText();
        EXPECT_EQ(readText(sim, 480, 272, 308, c.row, c.after.size(), TEXT), c.after);
        expectExit(sim);
    }
}

// The walk round Portsmouth flown with a slow climb: when the take-off is
// seen the aircraft has circled back near the loop's last point, some
// 500 m away and nearer than the departure. The flight still begins with the
// first leg (it used to be joined at the last point and ended at once).
TEST_F(Flight, ALoopThatComesBackNearTheFieldBeginsWithItsFirstLeg)
{
    REQUIRE_TESTDATA("gpx/RobRoute.gpx");
    std::string plan = testutil::testdataDir() + "/gpx/RobRoute.gpx";
    fs::copy_file(plan, card + "Routes/RobRoute.gpx");
    SimRun sim(root);
    sim.start({"--replay-speed", "0", "--fly", plan, "--wind", "300/12", "--climb", "1", "--script",
               sim.script("tap 110 65\ntap 310 225\ntap 310 65\nfly\n")});
    ASSERT_TRUE(waitForText(sim, 480, 272, 308, 52, "AV: Nav ended", TEXT, 90 * testutil::slowdown()))
        << "[" << readText(sim, 480, 272, 300, 52, 14, TEXT) << "]" << sim.log() << sim.stderrText();
    expectExit(sim);
    std::string log = sim.log();
    EXPECT_NE(log.find("\nNearest waypoint is: Unamed WP 14 No: 13 at 0.4"), std::string::npos) << log;
    EXPECT_NE(log.find(" Km\nNext waypoint is: Unamed WP 2\n\n\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(GpxFiles, FlownRoute,
                         ::testing::Values("expertgps.gpx", "gdb-sample.gpx", "gdb-sample-v3-autoroute.gpx", "igc1.gpx",
                                           "basecamp.gpx", "route.gpx", "RobRoute.gpx"),
                         [](const auto& param) {
                             std::string name;
                             for (const char* c = param.param; *c != '\0' && *c != '.'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

} // namespace

namespace {

// What the navigation screen showed after one second of a generated flight.
struct Seen {
    int second = 0;     // from the start of the flight
    std::string status; // "Nav to WPT", ...
    std::string wayPoint;
};

std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// A closed circuit from an airfield: out north, east, and back to the same field.
std::string bienenfarmCircuitGpx()
{
    return synthetic::gpx(synthetic::rtepts({{"Bienenfarm", 52.6617, 12.7458, 30},
                                             {"North", 52.7500, 12.7458, 600},
                                             {"East", 52.7500, 12.9000, 600},
                                             {"Bienenfarm", 52.6617, 12.7458, 30}},
                                            4, 0));
}

// The flight --fly makes of a plan, fed into the GPS pipe one second at a
// time; after each second has been drawn (the UTC field shows it) the status
// and waypoint fields are read back. The flight starts once the plan is
// loaded and the navigation screen shows it ready.
class FlownPointByPoint : public Flight {
protected:
    std::vector<Seen> fly(const std::string& planFile, const std::string& gpxText, const FlySettings& settings,
                          FlySummary& summary, std::vector<double>& altitudes)
    {
        const std::string plan = card + "Routes/" + planFile;
        testutil::writeFile(plan, gpxText);
        std::vector<FlyPoint> route;
        std::string nmea;
        std::string error;
        EXPECT_TRUE(loadFlyRoute(plan, route, error)) << error;
        EXPECT_TRUE(generateFlight(route, settings, nmea, summary, error)) << error;
        std::vector<std::string> seconds;
        for (std::size_t at = nmea.find("$GPRMC"); at != std::string::npos;) {
            std::size_t next = nmea.find("$GPRMC", at + 1);
            seconds.push_back(nmea.substr(at, next == std::string::npos ? std::string::npos : next - at));
            at = next;
        }
        EXPECT_EQ(static_cast<int>(seconds.size()), summary.epochs);

        SimRun sim(root);
        sim.start({"--script", sim.script("tap 110 65\ntap 310 225\ntap 310 65\n")});
        std::vector<Seen> seen;
        if (!waitForText(sim, 480, 272, 308, 52, "AV: Ready to start", TEXT, 30 * testutil::slowdown())) {
            ADD_FAILURE() << "the plan is not ready: " << sim.log() << sim.stderrText();
            return seen;
        }
        for (std::size_t i = 0; i < seconds.size(); ++i) {
            const std::string& second = seconds[i];
            sim.nmea(second);
            const std::string gga = second.substr(second.find("$GPGGA"));
            altitudes.push_back(std::stod(fieldOf(gga, 9)));
            positions_.push_back(
                {degreesOf(fieldOf(gga, 2), fieldOf(gga, 3)), degreesOf(fieldOf(gga, 4), fieldOf(gga, 5))});
            // The clock field from its second character on (the tape's labels reach into the first).
            const std::string utc = "TC: " + second.substr(7, 2) + ":" + second.substr(9, 2) + ":" + second.substr(11, 2);
            auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(20 * testutil::slowdown());
            testutil::ScreenImage image;
            bool drawn = false;
            while (!drawn && std::chrono::steady_clock::now() < until) {
                image = {480, 272, sim.screen()};
                // A read of the screen file while the simulator writes it
                // may catch a glyph half drawn: such a read is taken again.
                drawn = image.pixels.size() == 480u * 272u && testutil::readText(image, 308, 240, 12, OK) == utc
                    && testutil::readText(image, 308 + 4 * 8, 52, 14, TEXT).find('?') == std::string::npos
                    && testutil::readText(image, 308 + 4 * 8, 62, 17, TEXT).find('?') == std::string::npos;
                if (!drawn) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            if (!drawn) {
                ADD_FAILURE() << "second " << i << " was not drawn: " << sim.log() << sim.stderrText();
                break;
            }
            seen.push_back({static_cast<int>(i), trimmed(testutil::readText(image, 308 + 4 * 8, 52, 14, TEXT)),
                            trimmed(testutil::readText(image, 308 + 4 * 8, 62, 17, TEXT))});
            last_ = image;
        }
        log_ = sim.log();
        expectExit(sim);
        return seen;
    }

    static std::string fieldOf(const std::string& sentence, int n)
    {
        std::size_t at = 0;
        for (int i = 0; i < n && at != std::string::npos; ++i) {
            at = sentence.find(',', at + 1);
        }
        return at == std::string::npos ? std::string() : sentence.substr(at + 1, sentence.find(',', at + 1) - at - 1);
    }

    // NMEA "ddmm.mmmm" or "dddmm.mmmm" with its hemisphere as degrees, north and east positive.
    static double degreesOf(const std::string& angle, const std::string& hemisphere)
    {
        const std::size_t minutesAt = angle.find('.') - 2;
        const double degrees = std::stod(angle.substr(0, minutesAt)) + std::stod(angle.substr(minutesAt)) / 60;
        return hemisphere == "S" || hemisphere == "W" ? -degrees : degrees;
    }

    std::string log_;
    testutil::ScreenImage last_; // the screen after the last second
    std::vector<std::pair<double, double>> positions_; // where the aircraft was each second, degrees
};

// Whether the eight pixel rows of a field's row are background from the field column to the edge.
bool rowBlank(const testutil::ScreenImage& image, int row)
{
    for (int y = row; y < row + 8; ++y) {
        for (int x = image.height + 28; x < image.width; ++x) {
            if (image.at(x, y) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Bienenfarm, North, East and back to Bienenfarm: the take-off is seen
// a kilometre out, where the destination lies as near as the departure. The
// navigator flies North, then East, then home, each change as the aircraft
// overflies the point, and ends only on the landing.
TEST_F(FlownPointByPoint, ClosedCircuitIsFlownLegByLegFromTheTakeOff)
{
    FlySummary summary;
    std::vector<double> altitudes;
    std::vector<Seen> seen = fly("circuit.gpx", bienenfarmCircuitGpx(), FlySettings {}, summary, altitudes);
    ASSERT_EQ(static_cast<int>(seen.size()), summary.epochs);

    struct Change {
        Seen first;
        std::string what;
    };
    std::vector<Change> changes;
    for (const Seen& s : seen) {
        std::string what = s.status + " / " + s.wayPoint;
        if (changes.empty() || changes.back().what != what) {
            changes.push_back({s, what});
        }
    }
    std::vector<std::string> order;
    for (const Change& c : changes) {
        order.push_back(c.what);
    }
    ASSERT_EQ(order, (std::vector<std::string> {"Ready to start / North", "Nav to WPT / North", "Nav to WPT / East",
                                                "Nav to Dest. / Bienenfarm", "Nav ended / Nowhere"}));
    // Navigation starts in the climb-out; each point is left as it is overflown.
    EXPECT_GT(changes[1].first.second, summary.takeOffSecond);
    EXPECT_LT(changes[1].first.second, summary.takeOffSecond + 60);
    EXPECT_NEAR(changes[2].first.second, summary.waypointSeconds[1], 10);
    EXPECT_NEAR(changes[3].first.second, summary.waypointSeconds[2], 10);
    // The end comes with the landing, on the field's height.
    EXPECT_NEAR(changes[4].first.second, summary.landingSecond, 10);
    EXPECT_LT(altitudes[static_cast<std::size_t>(changes[4].first.second)], 30 + 20);
    // Standing on the field after the end: the distance back to it, and no figures of the legs flown.
    EXPECT_EQ(testutil::readText(last_, 308, 72, 3, TEXT), "TG:");
    for (int row : {82, 92, 102, 172, 182, 192}) {
        EXPECT_TRUE(rowBlank(last_, row)) << "row " << row << ": [" << testutil::readText(last_, 300, row, 22, TEXT) << "]";
    }
    EXPECT_NE(log_.find("\nNearest waypoint is: Bienenfarm No: 3 at "), std::string::npos) << log_;
    EXPECT_NE(log_.find(" Km\nNext waypoint is: North\n\n\n"), std::string::npos) << log_;
}

// Great-circle distance in metres on the navigator's spherical earth.
double metresBetween(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg)
{
    const double rad = M_PI / 180;
    const double sinLat = std::sin((lat2Deg - lat1Deg) * rad / 2);
    const double sinLon = std::sin((lon2Deg - lon1Deg) * rad / 2);
    const double h = sinLat * sinLat + std::cos(lat1Deg * rad) * std::cos(lat2Deg * rad) * sinLon * sinLon;
    return 2 * 6371000.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

// The walk round Portsmouth: fourteen points without names on legs of 54 to
// 575 m, flown at 180 km/h in loops two kilometres wide that cross the plan
// again and again (the climb-out alone passes within 170 m of five later
// points, and the destination is passed close by twice before the landing).
// The navigator passes the points in turn, each only as the aircraft comes
// near it, the first (flown over on the take-off roll) as the take-off is
// seen, and ends the flight with the landing.
TEST_F(FlownPointByPoint, ALoopOfShortLegsIsPassedInTurnAndEndsWithTheLanding)
{
    REQUIRE_TESTDATA("gpx/RobRoute.gpx");
    const std::string plan = testutil::testdataDir() + "/gpx/RobRoute.gpx";
    std::vector<FlyPoint> route;
    std::string error;
    ASSERT_TRUE(loadFlyRoute(plan, route, error)) << error;
    FlySettings settings;
    settings.climbMps = 1;
    FlySummary summary;
    std::vector<double> altitudes;
    std::vector<Seen> seen = fly("RobRoute.gpx", testutil::readFile(plan), settings, summary, altitudes);
    ASSERT_EQ(static_cast<int>(seen.size()), summary.epochs);
    ASSERT_EQ(positions_.size(), seen.size());

    // The point flown to each second by its number (the plan's points have no
    // names), one past the last once the flight has ended.
    const int count = static_cast<int>(route.size());
    auto target = [&](const Seen& s) {
        if (s.status == "Nav ended") {
            EXPECT_EQ(s.wayPoint, "Nowhere") << "second " << s.second;
            return count + 1;
        }
        const std::string prefix = "Unamed WP ";
        EXPECT_TRUE(s.wayPoint.starts_with(prefix)) << "second " << s.second << ": " << s.wayPoint;
        return std::atoi(s.wayPoint.c_str() + prefix.size());
    };
    std::vector<std::string> statuses;
    for (const Seen& s : seen) {
        if (statuses.empty() || statuses.back() != s.status) {
            statuses.push_back(s.status);
        }
    }
    EXPECT_EQ(statuses, (std::vector<std::string> {"Ready to start", "Nav to WPT", "Nav to Dest.", "Nav ended"}));

    // No point is passed from farther than the plan's longest leg, or the
    // navigator's near distance where that is larger.
    double longestM = 0;
    for (std::size_t i = 1; i < route.size(); ++i) {
        longestM = std::max(longestM, metresBetween(route[i - 1].latDeg, route[i - 1].lonDeg, route[i].latDeg,
                                                    route[i].lonDeg));
    }
    const double nearM = std::max(NAV_PASS_NEAR_M, longestM) + 1;
    int takeOffSeen = -1;
    int endedAt = -1;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        const int before = target(seen[i - 1]);
        const int now = target(seen[i]);
        ASSERT_GE(now, before) << "second " << i << ": back to point " << now << " from " << before;
        if (seen[i - 1].status == "Ready to start" && seen[i].status != "Ready to start") {
            takeOffSeen = static_cast<int>(i);
        }
        if (now == count + 1 && before <= count) {
            endedAt = static_cast<int>(i);
        }
        for (int k = before; k < now; ++k) {
            if (k == 2 && takeOffSeen == static_cast<int>(i)) {
                // Flown over before the take-off was seen.
                EXPECT_LT(summary.waypointSeconds[1], takeOffSeen);
                continue;
            }
            const FlyPoint& p = route[static_cast<std::size_t>(k - 1)];
            const double m = metresBetween(positions_[i].first, positions_[i].second, p.latDeg, p.lonDeg);
            EXPECT_LE(m, nearM) << "point " << k << " passed at second " << i << " from " << m << " m";
        }
    }
    ASSERT_GT(takeOffSeen, summary.takeOffSecond);
    EXPECT_LT(takeOffSeen, summary.takeOffSecond + 90);
    // The end comes with the landing, on the field's height.
    ASSERT_GT(endedAt, 0);
    EXPECT_NEAR(endedAt, summary.landingSecond, 10);
    EXPECT_LT(altitudes[static_cast<std::size_t>(endedAt)], route.back().altM + 20);
}

} // namespace
