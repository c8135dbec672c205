// SPDX-License-Identifier: GPL-2.0-or-later
// Magnetic courses in the route log: each leg's courses less the model's
// variation at its midpoint, the variation on a line of its own, and a log
// that says what its courses are measured from.
#include "geo/magnetic.h"
#include "geo/units.h"
#include "nav/route.h"
#include "nav/variation.h"
#include "plan_fixture.h"
#include "display/fb.h"
#include "nav/navscreen.h"
#include "app/screens.h"
#include "display/fields.h"
#include "gps/nmea.h"
#include "support/fbprobe.h"

#include <cmath>
#include <cstdio>

using namespace plantest;

namespace {

// Four legs, one to each quarter: north, east, south and west.
const std::string SQUARE = rtept("45", "9", "100", "A") + rtept("45.5", "9", "400", "B") +
                           rtept("45.5", "10", "1000", "C") + rtept("45", "10", "1000", "D") +
                           rtept("45", "9", "200", "E");

// Degrees and metres, with east positive, while gps.latitude and gps.longitude are radians and
// west positive. Going from one to the other takes deg2rad and a change of sign for the longitude.
struct Point {
    double latDeg;
    double lonDeg; // east positive
    double altitudeM;
};
// The same five places as SQUARE and in the same order, since a leg's number indexes this table.
// Leg n runs from entry n to entry n + 1, so four legs use entries 0 to 4; change both together.
const Point SQUARE_POINTS[] = {{45, 9, 100}, {45.5, 9, 400}, {45.5, 10, 1000}, {45, 10, 1000}, {45, 9, 200}};

// The great-circle midpoint of two points, by the spherical formula.
Point midpoint(const Point& a, const Point& b)
{
    // Adds the unit vectors of both places, in axes turned to a's meridian, and reads the
    // direction of the sum. atan2 needs no normalising. For 45.5 N from 9 to 10 E this gives
    // longitude 9.5 and a latitude about 0.001 degrees north of 45.5, because the great circle
    // bulges poleward.
    const double f1 = deg2rad(a.latDeg);
    const double f2 = deg2rad(b.latDeg);
    const double dl = deg2rad(b.lonDeg - a.lonDeg);
    const double bx = std::cos(f2) * std::cos(dl);
    const double by = std::cos(f2) * std::sin(dl);
    const double lat = std::atan2(std::sin(f1) + std::sin(f2), std::hypot(std::cos(f1) + bx, by));
    const double lon = deg2rad(a.lonDeg) + std::atan2(by, std::cos(f1) + bx);
    // Altitude is the plain mean: 100 m and 400 m give 250 m.
    return {rad2deg(lat), rad2deg(lon), (a.altitudeM + b.altitudeM) / 2};
}

// "Initial course to WP: 089.643°" -> 89.643
double courseOf(const std::string& line)
{
    // Stays NaN when the line has no ": " or no number follows it. Comparisons with NaN are false,
    // so a malformed line fails the range checks instead of passing as a course of 0.
    double value = NAN;
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) {
        std::sscanf(line.c_str() + colon + 2, "%lf", &value);
    }
    return value;
}

// The remainder lies between -180 and 180, so courses on either side of north compare as close:
// 359.9995 and 0.0005 differ by 0.001, not by 359.999.
double turnDifference(double a, double b) { return std::remainder(a - b, 360.0); }

// Loads the square route and reads back the log that loading writes. The variation state lives
// outside the fixture, so it is reset before and after each test; otherwise a variation or a
// warning already given would carry over into the next one.
class MagneticRouteTest : public PlanTest {
protected:
    void SetUp() override
    {
        PlanTest::SetUp();
        NavResetVariation();
    }
    void TearDown() override
    {
        NavResetVariation();
        PlanTest::TearDown();
    }

    // The reference has to be in config before the load, because the log is written during it.
    // Calling this again loads the same route afresh and returns the new log's lines.
    std::vector<std::string> plan(CourseReference reference)
    {
        config.courseReference = reference;
        std::string path = route("square.gpx", gpx(SQUARE));
        // EXPECT rather than ASSERT: a fatal assertion returns void and would not compile in a
        // function that returns a value.
        EXPECT_EQ(NavLoadFlightPlan(path.c_str()), 5);
        return lines(testutil::readFile(root.card("Routes/square.txt")));
    }
};

} // namespace

// Plans the route twice under one fixed clock and walks the two logs side by side. The model is
// asked separately for each leg's midpoint, so the expected courses do not come from the log under
// test.
TEST_F(MagneticRouteTest, EachLegIsTurnedByTheVariationAtItsMiddle)
{
    platformSetFixedNow(localInstant(2026, 6, 20, 12, 0));
    const std::vector<std::string> bearings = plan(COURSES_TRUE);
    const std::vector<std::string> log = plan(COURSES_MAGNETIC);
    const double year = decimalYear(2026, 6, 20, 12);

    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "Courses: magnetic (WMM2025)");
    // Every other line as with true courses; after each final course the variation.
    std::size_t t = 0;
    int legs = 0;
    // m walks the magnetic log and t the true one. m starts one ahead for the heading line and
    // gains one more per leg for the variation line, so after four legs the magnetic log is five
    // lines longer.
    for (std::size_t m = 1; m < log.size(); ++m, ++t) {
        ASSERT_LT(t, bearings.size());
        // A line that does not open a leg's courses has to be identical in both logs.
        if (bearings[t].rfind("Initial course to WP: ", 0) != 0) {
            EXPECT_EQ(log[m], bearings[t]) << "line " << m + 1;
            continue;
        }
        ASSERT_LT(m + 2, log.size());
        const Point mid = midpoint(SQUARE_POINTS[legs], SQUARE_POINTS[legs + 1]);
        const double variation = magneticDeclination(mid.latDeg, mid.lonDeg, mid.altitudeM, year);
        SCOPED_TRACE("leg " + std::to_string(legs + 1) + ", variation " + std::to_string(variation));
        EXPECT_GT(variation, 2.0); // northern Italy: a few degrees east
        EXPECT_LT(variation, 6.0);
        // k = 0 is the initial course and k = 1 the final one; both are turned by the same
        // midpoint variation, not by the one at their own end of the leg.
        for (int k = 0; k < 2; ++k) {
            const std::string& trueLine = bearings[t + k];
            const std::string& magneticLine = log[m + k];
            // "Initial course to WP: " is 22 characters long, so this compares the label and
            // leaves out the number.
            EXPECT_EQ(magneticLine.substr(0, 22), trueLine.substr(0, 22));
            const double shown = courseOf(magneticLine);
            EXPECT_GE(shown, 0.0) << magneticLine;
            EXPECT_LT(shown, 360.0) << magneticLine;
            // Both courses are printed to three decimals, and each may be off by 0.0005 from
            // rounding. Together that is 0.001, and the tolerance sits just above it.
            EXPECT_NEAR(turnDifference(courseOf(trueLine) - variation, shown), 0.0, 0.0011) << magneticLine;
        }
        char expected[64];
        std::snprintf(expected, sizeof expected, "Magnetic variation: %.1f\u00b0 E", variation);
        EXPECT_EQ(log[m + 2], expected);
        // With the loop's own step, three lines of the magnetic log are used up against two of the
        // true one.
        m += 2;
        t += 1;
        ++legs;
    }
    EXPECT_EQ(legs, 4);
    // Together with the leg count this catches a magnetic log that stops early, which the loop
    // alone would let through.
    EXPECT_EQ(t, bearings.size());
    // The north leg's 360 becomes a course short of it, never a negative one.
    EXPECT_GT(courseOf(log[2]), 350.0);
    // The navigator itself flies true courses.
    EXPECT_DOUBLE_EQ(Navigator.desiredTrack, TWO_PI);
}

TEST_F(MagneticRouteTest, WestVariationAndTheReversedRoute)
{
    // Eastern Canada: well west.
    platformSetFixedNow(localInstant(2027, 3, 1, 12, 0));
    config.courseReference = COURSES_MAGNETIC;
    std::string path = route("west.gpx", gpx(rtept("46.8", "-71.2", "100", "Q") + rtept("48.4", "-68.5", "100", "R")));
    ASSERT_EQ(NavLoadFlightPlan(path.c_str()), 2);
    ASSERT_EQ(NavReverseRoute(), 1);
    std::string text = testutil::readFile(root.card("Routes/west.txt"));
    std::vector<std::string> log = lines(text);
    ASSERT_GT(log.size(), 4u);
    EXPECT_EQ(log[0], "Courses: magnetic (WMM2025)");
    EXPECT_EQ(log[4].rfind("Magnetic variation: ", 0), 0u) << log[4];
    // Four bytes: the degree sign takes two in UTF-8, then the space and the letter.
    EXPECT_EQ(log[4].substr(log[4].size() - 4), "\u00b0 W") << log[4];
    // The reversed plan repeats what its courses are.
    const std::size_t reversed = text.find("REVERSED ROUTE\n\nCourses: magnetic (WMM2025)\n* Travel from R to Q\n");
    // The search text runs from the heading to the first reversed leg, so it fixes the order of
    // these lines as well as their presence.
    EXPECT_NE(reversed, std::string::npos) << text;
}

TEST_F(MagneticRouteTest, PastTheModelsEndTheLogsSaySo)
{
    // The newline makes the match cover the end of a log line.
    const std::string warning = std::string(MAGNETIC_MODEL_OUT_OF_DATE) + "\n";
    platformSetFixedNow(localInstant(2030, 1, 1, 0, 0));
    std::vector<std::string> log = plan(COURSES_MAGNETIC);
    ASSERT_GT(log.size(), 2u);
    EXPECT_EQ(log[0], "Courses: magnetic (WMM2025)");
    EXPECT_EQ(log[1], MAGNETIC_MODEL_OUT_OF_DATE);
    EXPECT_EQ(log[2], "* Travel from A to B");
    plan(COURSES_MAGNETIC); // a second plan: the program log has it once
    std::string programText = programLog();
    const std::size_t at = programText.find(warning);
    EXPECT_NE(at, std::string::npos) << programText;
    EXPECT_EQ(programText.find(warning, at + 1), std::string::npos) << programText;

    // The receiver's date counts before the unit's clock.
    NavResetVariation();
    {
        std::lock_guard lock(gps.mutex);
        // One hour before the end of 2029, while the fixed clock still says 2030. The missing
        // warning below therefore shows that the receiver's date was the one used.
        gps.day = 31;
        gps.month = 12;
        gps.year = 2029;
        gps.time = 23 * 3600;
    }
    log = plan(COURSES_MAGNETIC);
    ASSERT_GT(log.size(), 1u);
    EXPECT_EQ(log[1], "* Travel from A to B");
    // Counts on programLog() not returning again the text already read above, which held the
    // warning.
    EXPECT_EQ(programLog().find(warning), std::string::npos);

    // With true courses nothing is said, whatever the date.
    NavResetVariation();
    {
        std::lock_guard lock(gps.mutex);
        // The date is now past the model's end by the receiver too, so the silence below can come
        // only from the true courses.
        gps.year = 2031;
    }
    log = plan(COURSES_TRUE);
    ASSERT_GT(log.size(), 0u);
    EXPECT_EQ(log[0], "* Travel from A to B");
    EXPECT_EQ(programLog().find("WMM2025"), std::string::npos);
    std::lock_guard lock(gps.mutex);
    // Assigns the GpsFix part alone; the mutex held here is left as it is.
    static_cast<GpsFix&>(gps) = GpsFix {};
}

// The instrument with magnetic courses: the rose turned by the variation and
// the TRK, DTK and BRG texts magnetic, at the unit's screen sizes.
namespace {

struct ScreenSize {
    int width;
    int height;
};

// Puts a fixed position, date and set of courses straight into gps and Navigator, so a picture
// depends on the course reference and the variation. Global state is put back in TearDown.
class MagneticInstrumentTest : public ::testing::TestWithParam<ScreenSize> {
protected:
    testutil::FbScreen fb_ {GetParam().width, GetParam().height};
    Config savedConfig_ = config;
    char name_[5] = "LIMC";
    // Points into name_, and Navigator in turn points here. TearDown has to clear currentWayPoint
    // before the fixture goes, or Navigator would keep a dangling pointer.
    WayPoint wayPoint_ {.seq = 1, .name = name_};

    void SetUp() override
    {
        ASSERT_TRUE(fb_.started());
        freshstart::freshReceiverAndNavigator();
        platformSetFixedNow(localInstant(2026, 6, 20, 12, 0));
        setCurrentScreen(SCREEN_HSI);
        std::lock_guard lock(gps.mutex);
        gps.latitude = deg2rad(45.6);
        gps.longitude = -deg2rad(8.7); // west positive
        gps.mslAltitudeMeters = 600;
        gps.time = 12 * 3600;
        gps.day = 20;
        gps.month = 6;
        gps.year = 2026;
        // The receiver's course is in degrees, whereas the navigator's track and bearing below are
        // in radians.
        gps.trueCourse = 100.4;
        Navigator.status = NAV_TO_WAYPOINT;
        Navigator.currentWayPoint = &wayPoint_;
        Navigator.desiredTrack = deg2rad(95.2);
        Navigator.bearing = deg2rad(101.7);
        Navigator.crossTrackError = 120;
        Navigator.distToTarget = 0.01;
    }

    void TearDown() override
    {
        setCurrentScreen(SCREEN_NONE);
        Navigator.currentWayPoint = nullptr;
        freshstart::freshReceiverAndNavigator();
        config = savedConfig_;
        platformSetFixedNow(0);
    }

    // Pixels are stored row by row, so index p is x = p % width and y = p / width; the last test
    // turns indexes back that way.
    std::vector<Color> picture() const
    {
        std::vector<Color> pixels;
        for (int y = 0; y < GetParam().height; ++y) {
            for (int x = 0; x < GetParam().width; ++x) {
                pixels.push_back(testutil::pixelAt(x, y));
            }
        }
        return pixels;
    }

    // Clears first, so that nothing of an earlier picture remains. It takes gps.mutex itself; a
    // test that already holds the lock clears and draws by hand instead.
    std::vector<Color> redraw()
    {
        std::lock_guard lock(gps.mutex);
        FbFillRows(0, GetParam().height, config.colors.background);
        NavRedrawScreen();
        return picture();
    }
};

} // namespace

TEST_P(MagneticInstrumentTest, TheRoseAndTextsAreTurnedByTheVariation)
{
    config.courseReference = COURSES_MAGNETIC;
    {
        std::lock_guard lock(gps.mutex);
        EXPECT_TRUE(NavUpdateVariation());
    }
    const double v = NavShownVariation();
    // The place, altitude and noon hour are those SetUp put into gps, with the longitude turned
    // back to east positive.
    EXPECT_NEAR(v, magneticDeclination(45.6, 8.7, 600, decimalYear(2026, 6, 20, 12)), 1e-12);
    ASSERT_GT(v, 2.0);
    const std::vector<Color> magnetic = redraw();
    const Color trk = config.colors.dirMarker;
    // Builds the text expected for a true course. Rounding can reach 360, which the remainder
    // turns to 000: 359.6 rounds to 360 and shows as 000.
    auto shown = [&](const char* label, double trueDeg) {
        char text[16];
        std::snprintf(text, sizeof text, "%s %03d", label, static_cast<int>(std::lround(trueDeg - v)) % 360);
        return std::string(text);
    };
    EXPECT_EQ(testutil::textAt(3, 3, 7, trk, 0), shown("TRK", 100.4));
    EXPECT_EQ(testutil::textAt(3, 14, 7, config.colors.routeIndicator, 0), shown("DTK", 95.2));
    EXPECT_EQ(testutil::textAt(3, 25, 7, config.colors.bearing, 0), shown("BRG", 101.7));

    // The same picture as true courses that were that much smaller.
    config.courseReference = COURSES_TRUE;
    {
        std::lock_guard lock(gps.mutex);
        gps.trueCourse = 100.4 - v;
        Navigator.desiredTrack = deg2rad(95.2 - v);
        Navigator.bearing = deg2rad(101.7 - v);
    }
    // With no variation shown, the rose can match the first picture only through the smaller
    // courses set above.
    EXPECT_EQ(NavShownVariation(), 0.0);
    EXPECT_TRUE(redraw() == magnetic);
}

TEST_P(MagneticInstrumentTest, TheReceiversVariationBeatsTheModel)
{
    config.courseReference = COURSES_MAGNETIC;
    std::lock_guard lock(gps.mutex);
    gps.magneticVariation = 10;
    gps.variationEast = 0; // west
    // The receiver gives a size and a side: 10 with variationEast 0 becomes -10. Subtracting it
    // adds ten degrees, so 355 wraps to 5, 100.4 shows as 110 and 95.2 as 105.
    EXPECT_TRUE(NavUpdateVariation());
    EXPECT_EQ(NavShownVariation(), -10.0);
    EXPECT_EQ(NavShownCourse(355.0), 5.0);
    FbFillRows(0, GetParam().height, config.colors.background);
    NavRedrawScreen();
    EXPECT_EQ(testutil::textAt(3, 3, 7, config.colors.dirMarker, 0), "TRK 110");
    EXPECT_EQ(testutil::textAt(3, 14, 7, config.colors.routeIndicator, 0), "DTK 105");
}

INSTANTIATE_TEST_SUITE_P(Sizes, MagneticInstrumentTest, ::testing::Values(ScreenSize {480, 272}, ScreenSize {320, 240}),
                         [](const auto& size) {
                             return std::to_string(size.param.width) + "x" + std::to_string(size.param.height);
                         });

// In flight the model is asked once a minute by the fix's time, never per fix.
TEST_F(MagneticRouteTest, InFlightTheModelIsAskedOnceAMinute)
{
    config.courseReference = COURSES_MAGNETIC;
    std::lock_guard lock(gps.mutex);
    static_cast<GpsFix&>(gps) = GpsFix {};
    EXPECT_FALSE(NavUpdateVariation()); // no position yet
    gps.latitude = deg2rad(60);
    gps.longitude = -deg2rad(-100); // Canada: far west of the second place
    gps.time = 1000;
    gps.day = 3;
    gps.month = 1;
    gps.year = 2027;
    EXPECT_TRUE(NavUpdateVariation());
    const double first = NavShownVariation();
    gps.longitude = -deg2rad(20); // Scandinavia, 59 seconds later
    gps.time = 1059;
    // 59 seconds after the first answer the old value stands, although the position has moved a
    // long way. At 1060 the full minute has passed and the model is asked for the new place.
    EXPECT_FALSE(NavUpdateVariation());
    EXPECT_EQ(NavShownVariation(), first);
    gps.time = 1060;
    EXPECT_TRUE(NavUpdateVariation());
    EXPECT_NEAR(NavShownVariation(), magneticDeclination(60, 20, 0, decimalYear(2027, 1, 3, 1060 / 3600.0)), 1e-12);
    // With true courses nothing is asked or shown.
    config.courseReference = COURSES_TRUE;
    gps.time = 2000;
    // Far more than a minute later, so the refusal comes from the course reference and not from
    // the interval.
    EXPECT_FALSE(NavUpdateVariation());
    EXPECT_EQ(NavShownVariation(), 0.0);
    EXPECT_EQ(NavShownCourse(123.25), 123.25);
    static_cast<GpsFix&>(gps) = GpsFix {};
}

TEST_F(MagneticRouteTest, InFlightPastTheModelsEndTheWarningComesOnce)
{
    config.courseReference = COURSES_MAGNETIC;
    {
        std::lock_guard lock(gps.mutex);
        static_cast<GpsFix&>(gps) = GpsFix {};
        gps.latitude = deg2rad(50);
        gps.longitude = 0;
        gps.day = 2;
        gps.month = 1;
        gps.year = 2030;
        // Ten fixes from 0 to 540 seconds, a full minute apart so that the model is due at each.
        // Closer fixes would leave a repeated warning untested.
        for (float t = 0; t < 600; t += 60) {
            gps.time = t;
            NavUpdateVariation();
        }
        static_cast<GpsFix&>(gps) = GpsFix {};
    }
    const std::string text = programLog();
    const std::string warning = std::string(MAGNETIC_MODEL_OUT_OF_DATE) + "\n";
    const std::size_t at = text.find(warning);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(warning, at + 1), std::string::npos) << text;
}

// A steady course while the variation changes (the model asked again a
// minute on, far east): the rose turns all the same, as a full redraw has it.
TEST_P(MagneticInstrumentTest, ANewVariationTurnsTheRoseOnASteadyCourse)
{
    config.courseReference = COURSES_MAGNETIC;
    // Drops the position and courses SetUp stored, so that the variation comes from the sentences
    // fed below.
    freshstart::freshReceiverAndNavigator();
    setCurrentScreen(SCREEN_HSI);
    {
        std::lock_guard lock(gps.mutex);
        FbFillRows(0, GetParam().height, config.colors.background);
        drawCurrentScreen();
    }
    // Feeds one second's GGA and RMC sentences with a constant course of 90.0. The RMC variation
    // fields are empty, which leaves the variation to the model.
    auto fix = [](int second, double lonDeg) {
        char body[160];
        const std::string utc = synthetic::nmeaTime(second);
        const std::string lat = synthetic::nmeaLatitude(45);
        const std::string lon = synthetic::nmeaLongitude(lonDeg);
        std::string out;
        std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,1,09,0.9,500.0,M,47.3,M,,", utc.c_str(), lat.c_str(),
                      lon.c_str());
        out += synthetic::sentence(body);
        std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,80.0,90.0,200626,,,A", utc.c_str(), lat.c_str(),
                      lon.c_str());
        out += synthetic::sentence(body);
        parseNmeaBuffer(out.data(), static_cast<long>(out.size()));
    };
    const Color trk = config.colors.dirMarker;
    fix(36000, 8);
    fix(36001, 8.01);
    const std::string west = testutil::textAt(3, 3, 7, trk, 0);
    // 60 seconds after the second fix and 61 after the first, so the model is due again whichever
    // of them it was last asked at.
    fix(36061, 25);
    const std::string east = testutil::textAt(3, 3, 7, trk, 0);
    // Without a changed text the rose would have had no reason to turn, and the comparison below
    // would prove nothing.
    EXPECT_NE(east, west);
    char expected[16];
    std::snprintf(expected, sizeof expected, "TRK %03ld", std::lround(90.0 - NavShownVariation()));
    EXPECT_EQ(east, expected);
    // Has to be taken before the buffer is cleared: this is the picture built up by partial
    // updates.
    const std::vector<Color> shown = picture();
    std::lock_guard lock(gps.mutex);
    FbFillRows(0, GetParam().height, config.colors.background);
    drawCurrentScreen();
    ShowUtc(gps.hour, gps.minute, gps.second, 0); // the first picture's clock is that of no fix yet
    const std::vector<Color> whole = picture();
    // The bounds start inside out, so the first differing pixel sets all four; they serve only to
    // say in the failure message where the pictures differ.
    int differing = 0, left = 9999, right = -1, top = 9999, bottom = -1;
    for (std::size_t p = 0; p < whole.size(); ++p) {
        if (whole[p] != shown[p]) {
            ++differing;
            const int x = static_cast<int>(p % static_cast<std::size_t>(GetParam().width));
            const int y = static_cast<int>(p / static_cast<std::size_t>(GetParam().width));
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    EXPECT_EQ(differing, 0) << "in x " << left << ".." << right << " y " << top << ".." << bottom;
}
