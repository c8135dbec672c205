// SPDX-License-Identifier: GPL-2.0-or-later
// A turning flight through the batch step on the navigation screen: after
// every fix, what the fix drew piece by piece onto the screen must be exactly
// the picture a full redraw of the same state makes on a cleared buffer.
#include "app/app.h"
#include "app/screens.h"
#include "config/config.h"
#include "nav/variation.h"
#include "display/fb.h"
#include "nav/airspace.h"
#include "display/fields.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "nav/navigator.h"
#include "nav/navscreen.h"
#include "nav/navstart.h"
#include "plan_fixture.h"
#include "support/fbprobe.h"
#include "support/nmea_epochs.h"
#include "support/synthetic_flight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 480;
constexpr int HEIGHT = 272;
constexpr double START_LAT = 48.1173;
constexpr double START_LON = 11.5167;
constexpr double LEG_COURSE = 48.0;
constexpr double SPEED_KMH = 150.0;

// Every element of the screen its own colour, so that one drawn over another shows.
void distinctColors(ColorSchema& c)
{
    c.background = 0x0000;
    c.compassRose = 0x1111;
    c.dirMarker = 0x2222;
    c.magneticDir = 0x3333;
    c.routeIndicator = 0x4444;
    c.cdi = 0x5555;
    c.cdiScale = 0x6666;
    c.bearing = 0x7777;
    c.altScale = 0x8888;
    c.vsi = 0x9999;
    c.altMarker = 0xAAAA;
    c.text = 0xBBBB;
    c.ok = 0xCCCC;
    c.warning = 0xDDDD;
    c.caution = 0xEEEE;
    c.airplaneSymbol = 0xF0F0;
}

// The pixels that changed from one picture to the next.
struct Change {
    std::uint32_t index;
    Color color;
};

std::vector<Change> changesFrom(const std::vector<Color>& before, const std::vector<Color>& now)
{
    std::vector<Change> changed;
    for (std::size_t p = 0; p < now.size(); ++p) {
        if (now[p] != before[p]) {
            changed.push_back({static_cast<std::uint32_t>(p), now[p]});
        }
    }
    return changed;
}

// The back buffer's visible pixels, row by row.
std::vector<Color> screenPicture()
{
    std::vector<Color> pixels;
    for (int y = 0; y < screen.height; ++y) {
        const Color* row = FbBackBuffer() + static_cast<std::ptrdiff_t>(y) * FbStridePixels();
        pixels.insert(pixels.end(), row, row + screen.width);
    }
    return pixels;
}

// The aircraft's heading change in second i: weaving legs of 40 s between
// turns of 3 degrees a second, right by 90, left by 180, right by 90 and a
// full circle; the weave alone moves the track by under a degree a second.
double turnRate(int i)
{
    struct Segment {
        int seconds;
        double rate;
    };
    static constexpr Segment SEGMENTS[] = {{40, 0}, {30, 3}, {40, 0}, {60, -3}, {40, 0}, {30, 3}, {30, 0}, {120, 3}, {20, 0}};
    for (const Segment& s : SEGMENTS) {
        if (i < s.seconds) {
            return s.rate;
        }
        i -= s.seconds;
    }
    return 0;
}

constexpr int FIXES = 40 + 30 + 40 + 60 + 40 + 30 + 30 + 120 + 20;

// Receiver output of every second: GGA, GSA, GSV and RMC, the track to a
// tenth of a degree, the altitude climbing, level with a little noise, then
// descending, the satellites changing now and then.
std::vector<std::string> turningFlight()
{
    std::vector<std::string> seconds;
    synthetic::LatLon at {START_LAT, START_LON};
    double heading = LEG_COURSE;
    for (int i = 0; i < FIXES; ++i) {
        heading = std::fmod(heading + turnRate(i) + 360.0, 360.0);
        const double weave = 0.8 * std::sin(i * 0.15);
        const double track = std::fmod(heading + weave + 360.0, 360.0);
        at = synthetic::travel(at, track, SPEED_KMH / 3.6);
        double altitude = 450.0;
        if (i < 100) {
            altitude += 2.0 * i;
        } else if (i < 250) {
            altitude += 200.0 + 0.7 * std::sin(i * 1.3);
        } else {
            altitude += 200.0 - 3.0 * (i - 250);
        }
        const std::string utc = synthetic::nmeaTime(36000 + i);
        const std::string latText = synthetic::nmeaLatitude(at.latDeg);
        const std::string lonText = synthetic::nmeaLongitude(at.lonDeg);
        const int used = i % 50 < 45 ? 8 : 7;
        char body[160];
        std::string out;
        std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,1,%02d,0.9,%.1f,M,47.3,M,,", utc.c_str(), latText.c_str(),
                      lonText.c_str(), used, altitude);
        out += synthetic::sentence(body);
        out += synthetic::sentence(used == 8 ? "GPGSA,A,3,04,05,07,09,13,15,16,21,,,,,1.6,0.9,1.4"
                                             : "GPGSA,A,3,04,05,07,09,13,15,16,,,,,,1.6,0.9,1.4");
        out += synthetic::sentence("GPGSV,2,1,08,04,10,000,30,05,15,030,31,07,20,060,32,09,25,090,33");
        out += synthetic::sentence("GPGSV,2,2,08,13,30,120,34,15,35,150,35,16,40,180,36,21,45,210,37");
        std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,%.1f,%.1f,140624,3.1,E,A", utc.c_str(), latText.c_str(),
                      lonText.c_str(), SPEED_KMH / 1.852 + 0.1 * (i % 3), track);
        out += synthetic::sentence(body);
        seconds.push_back(out);
    }
    return seconds;
}

std::string flightPlan()
{
    const synthetic::LatLon north = synthetic::travel({START_LAT, START_LON}, LEG_COURSE, 60000.0);
    const synthetic::LatLon end = synthetic::travel(north, LEG_COURSE + 20.0, 40000.0);
    return plantest::gpx(synthetic::rtepts({{"EDDM", START_LAT, START_LON, 450},
                                            {"NORTH", north.latDeg, north.lonDeg, 1500},
                                            {"EDDP", end.latDeg, end.lonDeg, 300}},
                                           6, 0));
}

std::vector<Color> backBuffer()
{
    std::vector<Color> pixels(static_cast<std::size_t>(WIDTH) * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            pixels[static_cast<std::size_t>(y) * WIDTH + static_cast<std::size_t>(x)] = testutil::pixelAt(x, y);
        }
    }
    return pixels;
}


class RedrawTest : public plantest::PlanTest {
protected:
    void SetUp() override
    {
        plantest::PlanTest::SetUp();
        ASSERT_TRUE(fb_.started());
        distinctColors(config.colors);
    }

    void TearDown() override
    {
        setCurrentScreen(SCREEN_NONE);
        plantest::PlanTest::TearDown();
    }

    static void feed(const std::string& chunk) { parseNmeaBuffer(chunk.data(), static_cast<long>(chunk.size())); }

    // The receiver record empty, the plan loaded and followed from the second
    // fix, and the navigation screen entered as the main loop does it.
    void start(const std::vector<std::string>& flight)
    {
        plantest::freshReceiverAndNavigator();
        ASSERT_EQ(NavLoadFlightPlan(route("turns.gpx", flightPlan()).c_str()), 3);
        feed(flight[0]);
        feed(flight[1]);
        NavStartNavigation();
        ASSERT_EQ(Navigator.status, NAV_TO_WAYPOINT);
        setCurrentScreen(SCREEN_HSI);
        fullRedraw();
    }

    // A cleared buffer and the whole screen drawn from the present state.
    static void fullRedraw()
    {
        std::lock_guard lock(gps.mutex);
        FbFillRows(0, HEIGHT, config.colors.background);
        NavRedrawScreen();
    }

    // The clock as the fix shows it: the full redraw draws it in the colour
    // of a clock without a fix, the fix in the colour of its quality.
    static void clockOfTheFix()
    {
        std::lock_guard lock(gps.mutex);
        ShowUtc(gps.hour, gps.minute, gps.second, 0);
    }

    // The picture as it stands, with every record of what was drawn
    // forgotten: the screen is cleared and painted back as it was.
    static void forgetWhatWasDrawn()
    {
        const std::vector<Color> pixels = backBuffer();
        FbFillRows(0, HEIGHT, config.colors.background);
        paint(pixels);
    }

    static void paint(const std::vector<Color>& pixels)
    {
        for (int y = 0; y < HEIGHT; ++y) {
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * WIDTH, WIDTH, FbRow(y));
        }
    }

    // The pixels of the two pictures that differ in columns x0 and beyond,
    // with the first of them for the failure message.
    static std::string differences(const std::vector<Color>& a, const std::vector<Color>& b, int x0 = 0)
    {
        std::size_t count = 0;
        std::string first;
        for (std::size_t p = 0; p < a.size(); ++p) {
            const int x = static_cast<int>(p % WIDTH);
            if (x >= x0 && a[p] != b[p] && count++ == 0) {
                first = " first at x " + std::to_string(x) + " y " + std::to_string(p / WIDTH) + ": "
                    + std::to_string(a[p]) + " against " + std::to_string(b[p]);
            }
        }
        return count == 0 ? std::string() : std::to_string(count) + " pixels differ," + first;
    }

    testutil::FbScreen fb_ {WIDTH, HEIGHT};
};

// The flight is flown twice. The first time the fixes draw as they do on the
// device, and what each one changed is kept. The second time everything the
// drawing code remembers about the screen is forgotten before each fix, so
// each fix draws every part it touches: both must give the same picture.
// The column of fields, the tape and the target marker must besides be
// those of a full redraw of the same state on a cleared screen (the
// instrument's partial updates leave pixels of their own by design: the
// inner-disc clear takes the inner ends of the long ticks).
TEST_F(RedrawTest, EveryFixLeavesThePictureOfDrawingEverything)
{
    const std::vector<std::string> flight = turningFlight();
    config.distUnit = NM;
    config.speedUnit = KNOTS;
    config.trackErrUnit = NM;

    start(flight);
    std::vector<Color> shown = backBuffer();
    const std::vector<Color> first = shown;
    std::vector<std::vector<Change>> changes;
    int fullRedrawChecks = 0;
    for (std::size_t i = 2; i < flight.size(); ++i) {
        feed(flight[i]);
        std::vector<Color> now = backBuffer();
        changes.push_back(changesFrom(shown, now));
        shown = std::move(now);
        if (i % 10 == 0) {
            // A full redraw now and then, as entering the screen again makes.
            fullRedraw();
            clockOfTheFix();
            const std::vector<Color> full = backBuffer();
            ASSERT_EQ(differences(full, shown, HEIGHT - 7), "") << "fields after fix " << i;
            ++fullRedrawChecks;
            for (std::size_t p = 0; p < full.size(); ++p) {
                if (full[p] != shown[p]) {
                    changes.back().push_back({static_cast<std::uint32_t>(p), full[p]});
                }
            }
            shown = full;
        }
    }

    // The instrument remembers the target marker of the first flight, which
    // the second start draws; the first fix's marker replaces it.
    start(flight);
    paint(first);
    std::vector<Color> expected = first;
    int rotations = 0;
    int lastTrack = -1;
    for (std::size_t i = 2; i < flight.size(); ++i) {
        forgetWhatWasDrawn();
        feed(flight[i]);
        if (i % 10 == 0) {
            fullRedraw();
            clockOfTheFix();
        }
        for (const Change& c : changes[i - 2]) {
            expected[c.index] = c.color;
        }
        ASSERT_EQ(differences(backBuffer(), expected), "") << "after fix " << i << ", track " << gps.trueCourse;
        const int track = static_cast<int>(std::lround(gps.trueCourse));
        rotations += track != lastTrack ? 1 : 0;
        lastTrack = track;
    }
    EXPECT_GT(fullRedrawChecks, 30);
    // The flight turns the rose on some fixes and keeps it on others.
    EXPECT_GT(rotations, 60);
    EXPECT_LT(rotations, FIXES - 60);
}

} // namespace

namespace {

// A point of a flown path: where the aircraft is at the end of a stretch,
// how high, and how fast it gets there.
struct PathPoint {
    synthetic::LatLon at;
    double altM;
    double kmh; // over the stretch that ends here; 0 stands still
    int seconds = 0; // for a stretch at 0 km/h: how long it stands
};

double metresBetween(synthetic::LatLon a, synthetic::LatLon b)
{
    const double r = synthetic::RAD_PER_DEG;
    const double s1 = std::sin((b.latDeg - a.latDeg) * r / 2);
    const double s2 = std::sin((b.lonDeg - a.lonDeg) * r / 2);
    const double h = s1 * s1 + std::cos(a.latDeg * r) * std::cos(b.latDeg * r) * s2 * s2;
    return 2 * synthetic::EARTH_RADIUS_M * std::asin(std::min(1.0, std::sqrt(h)));
}

double courseBetween(synthetic::LatLon a, synthetic::LatLon b)
{
    const double r = synthetic::RAD_PER_DEG;
    const double dl = (b.lonDeg - a.lonDeg) * r;
    const double y = std::sin(dl) * std::cos(b.latDeg * r);
    const double x = std::cos(a.latDeg * r) * std::sin(b.latDeg * r) - std::sin(a.latDeg * r) * std::cos(b.latDeg * r) * std::cos(dl);
    return std::fmod(std::atan2(y, x) / r + 360.0, 360.0);
}

// One second of receiver output: GGA, GSA and RMC of a 3D fix.
std::string receiverSecond(int utc, synthetic::LatLon at, double altM, double kmh, double courseDeg)
{
    const std::string time = synthetic::nmeaTime(utc);
    const std::string lat = synthetic::nmeaLatitude(at.latDeg);
    const std::string lon = synthetic::nmeaLongitude(at.lonDeg);
    char body[160];
    std::string out;
    std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,1,08,0.9,%.1f,M,47.3,M,,", time.c_str(), lat.c_str(), lon.c_str(),
                  altM);
    out += synthetic::sentence(body);
    out += synthetic::sentence("GPGSA,A,3,04,05,07,09,13,15,16,21,,,,,1.6,0.9,1.4");
    std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,%.1f,%.1f,140624,3.1,E,A", time.c_str(), lat.c_str(),
                  lon.c_str(), kmh / 1.852, courseDeg);
    out += synthetic::sentence(body);
    return out;
}

// The seconds of a path flown from its first point, one fix a second.
std::vector<std::string> flownPath(const std::vector<PathPoint>& path, int startUtc)
{
    std::vector<std::string> seconds;
    int utc = startUtc;
    synthetic::LatLon here = path.front().at;
    double alt = path.front().altM;
    double course = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const PathPoint& to = path[i];
        if (to.kmh <= 0) {
            for (int s = 0; s < to.seconds; ++s) {
                seconds.push_back(receiverSecond(utc++, here, alt, 0, course));
            }
            continue;
        }
        const double stepM = to.kmh / 3.6;
        const int steps = std::max(1, static_cast<int>(std::lround(metresBetween(here, to.at) / stepM)));
        const synthetic::LatLon from = here;
        const double fromAlt = alt;
        course = courseBetween(from, to.at);
        for (int s = 1; s <= steps; ++s) {
            here = synthetic::travel(from, course, metresBetween(from, to.at) * s / steps);
            alt = fromAlt + (to.altM - fromAlt) * s / steps;
            seconds.push_back(receiverSecond(utc++, here, alt, to.kmh, course));
        }
        here = to.at;
    }
    return seconds;
}

struct ScreenSize {
    int width;
    int height;
};

// The navigation screen through every status of the navigator, fix by fix
// through the batch step: after each fix the tape and every field of the
// column, the leg's and the route's among them, show what a full redraw of
// the same state shows on a cleared screen. The picture of the fixes is kept across the whole
// flight, so a field left standing from an earlier status shows.
class StatusRedrawTest : public plantest::PlanTest, public ::testing::WithParamInterface<ScreenSize> {
protected:
    void SetUp() override
    {
        plantest::PlanTest::SetUp();
        ASSERT_TRUE(fb_.started());
        ColorSchema& c = config.colors;
        c.background = 0x0000;
        c.text = 0xBBBB;
        c.ok = 0xCCCC;
        c.warning = 0xDDDD;
        c.caution = 0xEEEE;
        config.distUnit = KM;
        config.speedUnit = KMH;
    }

    void TearDown() override
    {
        setCurrentScreen(SCREEN_NONE);
        plantest::PlanTest::TearDown();
    }

    // A fresh receiver record and navigator, the plan loaded before any fix.
    void loadFresh(const std::string& gpxText, int wayPoints)
    {
        plantest::freshReceiverAndNavigator();
        ASSERT_EQ(NavLoadFlightPlan(route("plan.gpx", gpxText).c_str()), wayPoints);
    }

    // The navigation screen entered as the main loop enters it.
    static void enterScreen()
    {
        setCurrentScreen(SCREEN_HSI);
        std::lock_guard lock(gps.mutex);
        FbFillRows(0, screen.height, config.colors.background);
        NavRedrawScreen();
    }

    void startFromTheMenu()
    {
        setCurrentScreen(SCREEN_MENU);
        NavStartNavigation();
        statuses.push_back(Navigator.status);
        enterScreen();
    }

    std::vector<Color> picture() const { return screenPicture(); }

    void paint(const std::vector<Color>& pixels) const
    {
        for (int y = 0; y < screen.height; ++y) {
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * screen.width, screen.width, FbRow(y));
        }
    }

    // Feeds the seconds; after each the column of fields must be that of a
    // full redraw. The picture of the fixes is then put back, with every
    // record of what was drawn forgotten.
    void fly(const std::vector<std::string>& seconds, const char* what)
    {
        const int x0 = screen.height - 7; // the tape and the column of fields
        for (std::size_t i = 0; i < seconds.size(); ++i) {
            parseNmeaBuffer(seconds[i].data(), static_cast<long>(seconds[i].size()));
            statuses.push_back(Navigator.status);
            if (getCurrentScreen() != SCREEN_HSI) {
                continue; // the fixes draw nothing while the menu is up
            }
            const std::vector<Color> shown = picture();
            std::vector<Color> full;
            {
                std::lock_guard lock(gps.mutex);
                FbFillRows(0, screen.height, config.colors.background);
                NavRedrawScreen();
                // The redraw shows the clock in the colour of a clock without a fix.
                ShowUtc(gps.hour, gps.minute, gps.second, 0);
                full = picture();
            }
            std::size_t differing = 0;
            std::string first;
            for (std::size_t p = 0; p < full.size(); ++p) {
                const int x = static_cast<int>(p % static_cast<std::size_t>(screen.width));
                if (x >= x0 && full[p] != shown[p] && differing++ == 0) {
                    first = "first at x " + std::to_string(x) + " y " + std::to_string(p / screen.width);
                }
            }
            ASSERT_EQ(differing, 0u) << what << ", second " << i << ", status " << Navigator.status << ": " << first;
            FbFillRows(0, screen.height, config.colors.background);
            paint(shown);
        }
    }

    std::vector<NavStatus> statuses;
    testutil::FbScreen fb_ {GetParam().width, GetParam().height};
};

constexpr synthetic::LatLon FIELD {48.1173, 11.5167};

std::string circuitPlan()
{
    const synthetic::LatLon north = synthetic::travel(FIELD, 0, 5000);
    const synthetic::LatLon east = synthetic::travel(north, 90, 5000);
    return plantest::gpx(synthetic::rtepts({{"Field", FIELD.latDeg, FIELD.lonDeg, 500},
                                            {"North", north.latDeg, north.lonDeg, 1000},
                                            {"East", east.latDeg, east.lonDeg, 1000},
                                            {"Field", FIELD.latDeg, FIELD.lonDeg, 500}},
                                           7, 0));
}

// Out and not back: the field, North, East.
std::string linePlan()
{
    const synthetic::LatLon north = synthetic::travel(FIELD, 0, 5000);
    const synthetic::LatLon east = synthetic::travel(north, 90, 5000);
    return plantest::gpx(synthetic::rtepts({{"Field", FIELD.latDeg, FIELD.lonDeg, 500},
                                            {"North", north.latDeg, north.lonDeg, 1000},
                                            {"East", east.latDeg, east.lonDeg, 1000}},
                                           7, 0));
}

TEST_P(StatusRedrawTest, EveryStatusShowsWhatARedrawShows)
{
    const synthetic::LatLon north = synthetic::travel(FIELD, 0, 5000);
    const synthetic::LatLon east = synthetic::travel(north, 90, 5000);
    const synthetic::LatLon south = synthetic::travel(FIELD, 180, 3000);

    // Parked, then the take-off along the first leg, the circuit and the
    // landing roll beyond the field: ready, on the legs, ended.
    loadFresh(circuitPlan(), 4);
    enterScreen();
    fly(flownPath({{FIELD, 500, 0}, {FIELD, 500, 0, 10}, {north, 1000, 150}, {east, 1000, 150}, {FIELD, 500, 150},
                   {south, 500, 120}, {south, 500, 0, 5}},
                  36000),
        "circuit");

    // Started from the menu 4 km short of the field: to the departure, then the first leg.
    loadFresh(linePlan(), 3);
    const synthetic::LatLon away = synthetic::travel(FIELD, 200, 4000);
    setCurrentScreen(SCREEN_MENU);
    fly(flownPath({{away, 600, 0}, {away, 600, 0, 3}}, 40000), "short of the field, ready");
    startFromTheMenu();
    // (Past the field's side, not over it: a fix exactly abeam the leg's start measures no speed.)
    const synthetic::LatLon besideField = synthetic::travel(FIELD, 135, 150);
    fly(flownPath({{away, 600, 0}, {besideField, 600, 150}, {synthetic::travel(FIELD, 0, 2000), 700, 150}}, 40003),
        "short of the field");

    // Started before any fix: waiting, then the first fix selects.
    loadFresh(linePlan(), 3);
    startFromTheMenu();
    fly(flownPath({{FIELD, 500, 0}, {synthetic::travel(FIELD, 0, 1000), 560, 150}}, 41000), "waiting");

    // One point: ready without and with a position, then flown direct.
    loadFresh(plantest::gpx(synthetic::rtepts({{"Lonely", north.latDeg, north.lonDeg, 800}}, 7, 0)), 1);
    enterScreen();
    fly(flownPath({{FIELD, 500, 0}, {FIELD, 500, 0, 5}, {synthetic::travel(FIELD, 0, 2000), 600, 150}}, 42000),
        "one point");

    for (NavStatus s : {NAV_READY, NAV_WAIT_FIX, NAV_TO_DEPARTURE, NAV_TO_WAYPOINT, NAV_TO_DESTINATION,
                        NAV_DIRECT_DESTINATION, NAV_ENDED}) {
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), s), statuses.end()) << "status " << s << " not flown";
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, StatusRedrawTest,
                         ::testing::Values(ScreenSize {320, 240}, ScreenSize {480, 272}, ScreenSize {800, 480}),
                         [](const auto& param) {
                             return std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
                         });

} // namespace

namespace {


// What the receiver sends, read by read, with the plan flown and where the
// pilot leaves the navigation screen and comes back to it.
struct Drive {
    std::vector<std::string> reads;
    std::string plan; // GPX text
    int wayPoints = 0;
    std::vector<std::size_t> toMenu; // the menu comes before these reads
    std::vector<std::size_t> toHsi;  // the navigation screen again before these
    std::size_t startFromMenu = SIZE_MAX; // "Start navigation" touched before this read
};

// The whole screen, fix by fix and across screen changes, against what
// drawing the current screen whole from the same state on a cleared screen
// gives. The drive is flown twice from the same start: once as the device
// draws it, keeping what each read changed, and once with the whole screen
// drawn after every read; the record and the navigator do not depend on the
// drawing, so the two runs show the same state read by read. Two pictures
// differ by intent: the first picture of the navigation screen shows the
// clock in the colour of a clock without a fix, and a whole rose for a track
// of a half degree is turned by the lower whole degree.
class WholeScreenTest : public plantest::PlanTest, public ::testing::WithParamInterface<ScreenSize> {
protected:
    void SetUp() override
    {
        plantest::PlanTest::SetUp();
        ASSERT_TRUE(fb_.started());
        distinctColors(config.colors);
        config.distUnit = NM;
        config.speedUnit = KNOTS;
        config.trackErrUnit = NM;
    }

    void TearDown() override
    {
        setCurrentScreen(SCREEN_NONE);
        plantest::PlanTest::TearDown();
    }

    static std::vector<Color> picture() { return screenPicture(); }

    static void show(ScreenId id)
    {
        setCurrentScreen(id);
        std::lock_guard lock(gps.mutex);
        drawCurrentScreen();
    }

    void begin(const Drive& d)
    {
        plantest::freshReceiverAndNavigator();
        ASSERT_EQ(NavLoadFlightPlan(route("drive.gpx", d.plan).c_str()), d.wayPoints);
        show(SCREEN_HSI);
    }

    // The screen changes before read i, then the read.
    static void step(const Drive& d, std::size_t i)
    {
        const auto at = [i](const std::vector<std::size_t>& v) { return std::find(v.begin(), v.end(), i) != v.end(); };
        if (at(d.toMenu)) {
            show(SCREEN_MENU);
        }
        if (i == d.startFromMenu) {
            NavStartNavigation();
        }
        if (at(d.toHsi)) {
            show(SCREEN_HSI);
        }
        parseNmeaBuffer(d.reads[i].data(), static_cast<long>(d.reads[i].size()));
    }

    // How many pixels differ and where, for the failure message.
    static std::string differences(const std::vector<Color>& a, const std::vector<Color>& b)
    {
        const auto w = static_cast<std::size_t>(screen.width);
        std::size_t count = 0;
        std::size_t left = SIZE_MAX, right = 0, top = SIZE_MAX, bottom = 0;
        std::string first;
        for (std::size_t p = 0; p < a.size(); ++p) {
            if (a[p] == b[p]) {
                continue;
            }
            const std::size_t x = p % w, y = p / w;
            if (count++ == 0) {
                first = ", first at x " + std::to_string(x) + " y " + std::to_string(y) + ": " + std::to_string(a[p])
                    + " shown, " + std::to_string(b[p]) + " drawn whole";
            }
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        if (count == 0) {
            return {};
        }
        return std::to_string(count) + " pixels differ in x " + std::to_string(left) + ".." + std::to_string(right)
            + " y " + std::to_string(top) + ".." + std::to_string(bottom) + first;
    }

    // Flies the drive both ways; returns how many reads were compared.
    std::size_t compare(const Drive& d, const char* what)
    {
        // The instrument keeps values across plans (the target marker among
        // them): a drive flown once before brings both runs to the same start.
        begin(d);
        for (std::size_t i = 0; i < d.reads.size(); ++i) {
            step(d, i);
        }
        begin(d);
        const std::vector<Color> first = picture();
        std::vector<Color> shown = first;
        std::vector<std::vector<Change>> changes;
        for (std::size_t i = 0; i < d.reads.size(); ++i) {
            step(d, i);
            std::vector<Color> now = picture();
            changes.push_back(changesFrom(shown, now));
            shown = std::move(now);
        }

        begin(d);
        std::vector<Color> expected = first;
        std::size_t compared = 0;
        for (std::size_t i = 0; i < d.reads.size(); ++i) {
            step(d, i);
            for (const Change& c : changes[i]) {
                expected[c.index] = c.color;
            }
            const ScreenId current = getCurrentScreen();
            std::lock_guard lock(gps.mutex);
            const double track = NavShownCourse(gps.trueCourse);
            if (current == SCREEN_HSI && track - std::floor(track) == 0.5) {
                continue;
            }
            drawCurrentScreen();
            std::vector<Color> whole = picture();
            if (current == SCREEN_HSI && whole != expected && gps.time != GPS_NO_TIME) {
                ShowUtc(gps.hour, gps.minute, gps.second, 0);
                whole = picture();
            }
            ++compared;
            EXPECT_EQ(differences(expected, whole), "") << what << ", read " << i << " on screen " << current
                                                        << ", status " << Navigator.status << ", track " << track;
            if (HasFailure()) {
                break;
            }
        }
        return compared;
    }

    testutil::FbScreen fb_ {GetParam().width, GetParam().height};
};

TEST_P(WholeScreenTest, TheTurningFlightShowsWhatTheWholeScreenShows)
{
    Drive d;
    d.reads = turningFlight();
    d.plan = flightPlan();
    d.wayPoints = 3;
    d.toMenu = {60, 200};
    d.toHsi = {64, 201};
    EXPECT_GT(compare(d, "turning flight"), d.reads.size() * 3 / 4);
}

// Magnetic courses turn the rose by a variation that changes in flight.
TEST_P(WholeScreenTest, MagneticCoursesShowWhatTheWholeScreenShows)
{
    config.courseReference = COURSES_MAGNETIC;
    Drive d;
    d.reads = turningFlight();
    d.plan = flightPlan();
    d.wayPoints = 3;
    d.toMenu = {90};
    d.toHsi = {93};
    EXPECT_GT(compare(d, "turning flight, magnetic"), d.reads.size() * 3 / 4);
}

// Degrees as an airspace file writes them: "48:07:02 N".
std::string dms(double deg, int degreeDigits, char positive, char negative)
{
    const long seconds = std::lround(std::fabs(deg) * 3600);
    char text[32];
    std::snprintf(text, sizeof text, "%0*ld:%02ld:%02ld %c", degreeDigits, seconds / 3600, seconds / 60 % 60,
                  seconds % 60, deg >= 0 ? positive : negative);
    return text;
}

// The turning flight enters a control zone ahead of its start and leaves
// it, and climbs to within the margin under a terminal area's floor: the
// warning rows come, change colour and text and go with the fixes, as the
// whole screen draws them.
TEST_P(WholeScreenTest, AirspaceWarningsShowWhatTheWholeScreenShows)
{
    const synthetic::LatLon centre = synthetic::travel({START_LAT, START_LON}, LEG_COURSE, 4000.0);
    const std::string file = "AC D\nAN ZONE\nAL GND\nAH 2500 ft\nV X=" + dms(centre.latDeg, 2, 'N', 'S') + " "
        + dms(centre.lonDeg, 3, 'E', 'W') + "\nDC 1\n"
        + "AC C\nAN AREA\nAL 2300 ft\nAH FL65\nDP 48:00:00 N 011:20:00 E\nDP 48:20:00 N 011:20:00 E\n"
          "DP 48:20:00 N 011:50:00 E\nDP 48:00:00 N 011:50:00 E\n";
    std::filesystem::create_directories(root.card("Airspace"));
    const std::string path = root.card("Airspace/zone.txt");
    testutil::writeFile(path, file);
    ASSERT_EQ(AirspaceLoadFile(path.c_str()).loaded, 2);
    Drive d;
    d.reads = turningFlight();
    d.plan = flightPlan();
    d.wayPoints = 3;
    d.toMenu = {70, 180};
    d.toHsi = {72, 190};
    EXPECT_GT(compare(d, "turning flight, airspace"), d.reads.size() * 3 / 4);
    AirspaceClear();
}

// Drives of real receivers, with a plan laid along each; positions from the logs.
TEST_P(WholeScreenTest, RealDrivesShowWhatTheWholeScreenShows)
{
    REQUIRE_TESTDATA("nmea/NmeaSampleData.head5604.txt", "nmea/backfilldate.nmea");
    const std::string dir = testutil::testdataDir() + "/nmea/";
    {
        // Reno, climbing through the hills at up to 91 km/h: the take-off is seen on the way.
        Drive d;
        d.reads = testutil::epochChunks(testutil::readFile(dir + "NmeaSampleData.head5604.txt"));
        d.plan = plantest::gpx(synthetic::rtepts({{"Start", 39.432837, -119.765590, 1400},
                                                  {"Hill", 39.400945, -119.750265, 1500},
                                                  {"Bend", 39.391963, -119.795658, 1700},
                                                  {"Ridge", 39.367677, -119.847870, 1900},
                                                  {"End", 39.349358, -119.851662, 1950}},
                                                 6, 0));
        d.wayPoints = 5;
        d.toMenu = {100, 300};
        d.toHsi = {103, 310};
        EXPECT_GT(compare(d, "NmeaSampleData"), d.reads.size() / 2);
    }
    {
        // Positions and altitudes alone, across midnight; navigation started from the menu.
        Drive d;
        d.reads = testutil::epochChunks(testutil::readFile(dir + "backfilldate.nmea"));
        d.plan = plantest::gpx(synthetic::rtepts({{"Start", 50.224600, 17.174617, 470},
                                                  {"Turn", 50.228817, 17.148750, 490},
                                                  {"West", 50.226467, 17.123550, 510},
                                                  {"End", 50.215967, 17.104400, 560}},
                                                 6, 0));
        d.wayPoints = 4;
        d.toMenu = {20, 250};
        d.startFromMenu = 22;
        d.toHsi = {22, 251};
        EXPECT_GT(compare(d, "backfilldate"), d.reads.size() / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, WholeScreenTest,
                         ::testing::Values(ScreenSize {320, 240}, ScreenSize {480, 272}, ScreenSize {800, 480}),
                         [](const auto& param) {
                             return std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
                         });

} // namespace
