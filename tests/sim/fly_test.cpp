// SPDX-License-Identifier: GPL-2.0-or-later
// The generated flight along GPX routes: what a receiver would send, read
// back sentence by sentence and compared with the route it was made from.
#include "fly.h"

#include "support/synthetic_flight.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

struct Fix {
    std::string utc;
    std::string date;
    double latDeg = 0;
    double lonDeg = 0;
    double knots = 0;
    double courseDeg = 0;
    double altM = 0;      // GGA altitude field: above mean sea level
    double geoidM = 0;    // GGA separation field
};

// gpsd's rule: the XOR of every byte between '$' and '*', as two hex digits.
bool checksumValid(const std::string& line)
{
    if (line.size() < 6 || line[0] != '$') {
        return false;
    }
    std::size_t star = line.find('*');
    if (star == std::string::npos || star + 3 != line.size()) {
        return false;
    }
    return std::strtoul(line.substr(star + 1).c_str(), nullptr, 16) == synthetic::checksum(line.substr(1, star - 1))
        && std::isxdigit(static_cast<unsigned char>(line[star + 1])) && std::isxdigit(static_cast<unsigned char>(line[star + 2]));
}

std::vector<std::string> fieldsOf(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream body(line.substr(1, line.find('*') - 1));
    for (std::string field; std::getline(body, field, ',');) {
        fields.push_back(field);
    }
    if (!line.empty() && line[line.find('*') - 1] == ',') {
        fields.emplace_back();
    }
    return fields;
}

double angleOf(const std::string& text, int degreeDigits, const std::string& hemisphere)
{
    double value = std::stod(text.substr(0, static_cast<std::size_t>(degreeDigits)))
        + std::stod(text.substr(static_cast<std::size_t>(degreeDigits))) / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -value : value;
}

// Every line must be a sentence with a good checksum, CR LF, at most 82
// characters; the seconds come as RMC, GGA, GSA, GSV, GSV of one time.
std::vector<Fix> parseFlight(const std::string& nmea)
{
    std::vector<Fix> fixes;
    std::size_t pos = 0;
    std::vector<std::string> types;
    while (pos < nmea.size()) {
        std::size_t end = nmea.find("\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated line at byte " << pos;
            break;
        }
        std::string line = nmea.substr(pos, end - pos);
        pos = end + 2;
        EXPECT_TRUE(checksumValid(line)) << line;
        EXPECT_LE(line.size() + 2, 82u) << line;
        std::vector<std::string> f = fieldsOf(line);
        types.push_back(f[0]);
        if (f[0] == "GPRMC") {
            EXPECT_EQ(f.size(), 12u) << line;
            EXPECT_EQ(f[2], "A") << line;
            Fix fix;
            fix.utc = f[1];
            fix.latDeg = angleOf(f[3], 2, f[4]);
            fix.lonDeg = angleOf(f[5], 3, f[6]);
            fix.knots = std::stod(f[7]);
            fix.courseDeg = std::stod(f[8]);
            fix.date = f[9];
            EXPECT_LT(fix.courseDeg, 360.0) << line;
            fixes.push_back(fix);
        } else if (f[0] == "GPGGA") {
            EXPECT_EQ(f.size(), 15u) << line;
            if (!fixes.empty()) {
                Fix& fix = fixes.back();
                EXPECT_EQ(f[1], fix.utc) << line;
                EXPECT_NEAR(angleOf(f[2], 2, f[3]), fix.latDeg, 1e-9) << line;
                EXPECT_NEAR(angleOf(f[4], 3, f[5]), fix.lonDeg, 1e-9) << line;
                fix.altM = std::stod(f[9]);
                fix.geoidM = std::stod(f[11]);
            }
        }
    }
    EXPECT_EQ(types.size(), fixes.size() * 5);
    for (std::size_t i = 0; i + 4 < types.size(); i += 5) {
        std::string second = types[i] + " " + types[i + 1] + " " + types[i + 2] + " " + types[i + 3] + " " + types[i + 4];
        if (second != "GPRMC GPGGA GPGSA GPGSV GPGSV") {
            ADD_FAILURE() << "second " << i / 5 << ": " << second;
            break;
        }
    }
    return fixes;
}

double distanceM(double lat1, double lon1, double lat2, double lon2)
{
    const double r = PI / 180;
    double s1 = std::sin((lat2 - lat1) * r / 2);
    double s2 = std::sin((lon2 - lon1) * r / 2);
    double h = s1 * s1 + std::cos(lat1 * r) * std::cos(lat2 * r) * s2 * s2;
    return 2 * 6371000.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

int secondsOf(const Fix& fix)
{
    return std::stoi(fix.utc.substr(0, 2)) * 3600 + std::stoi(fix.utc.substr(2, 2)) * 60 + std::stoi(fix.utc.substr(4, 2));
}

// The point reached from (lat, lon) on the initial course after metres.
FlyPoint destination(const FlyPoint& from, double courseDeg, double metres)
{
    const double r = PI / 180;
    const double d = metres / 6371000.0;
    const double lat1 = from.latDeg * r;
    const double lon1 = from.lonDeg * r;
    const double c = courseDeg * r;
    const double lat = std::asin(std::sin(lat1) * std::cos(d) + std::cos(lat1) * std::sin(d) * std::cos(c));
    const double lon = lon1 + std::atan2(std::sin(c) * std::sin(d) * std::cos(lat1), std::cos(d) - std::sin(lat1) * std::sin(lat));
    return {lat / r, lon / r, from.altM, ""};
}

// Standing at the departure, every point of the route passed within 500 m
// in its order (and when the summary says), standing near the destination.
void expectEveryPointFlown(const std::vector<FlyPoint>& route, const std::vector<Fix>& fixes, const FlySummary& summary,
                           double cruiseKmh)
{
    ASSERT_FALSE(fixes.empty());
    ASSERT_EQ(summary.waypointSeconds.size(), route.size());
    EXPECT_EQ(fixes.front().knots, 0.0);
    EXPECT_LT(distanceM(fixes.front().latDeg, fixes.front().lonDeg, route.front().latDeg, route.front().lonDeg), 1.0);
    std::size_t at = 0;
    for (std::size_t p = 1; p < route.size(); ++p) {
        SCOPED_TRACE(testing::Message() << "route point " << p + 1 << " (" << route[p].name << ")");
        std::size_t i = at;
        while (i < fixes.size() && distanceM(fixes[i].latDeg, fixes[i].lonDeg, route[p].latDeg, route[p].lonDeg) >= 500.0) {
            ++i;
        }
        ASSERT_LT(i, fixes.size()) << "never within 500 m after the point before it";
        at = i;
        const int second = summary.waypointSeconds[p];
        ASSERT_GE(second, summary.waypointSeconds[p - 1]);
        ASSERT_LT(static_cast<std::size_t>(second), fixes.size());
        const Fix& passed = fixes[static_cast<std::size_t>(second)];
        EXPECT_LT(distanceM(passed.latDeg, passed.lonDeg, route[p].latDeg, route[p].lonDeg), 500.0) << passed.utc;
    }
    EXPECT_GT(summary.landingSecond, summary.waypointSeconds.back() - 1);
    const Fix& last = fixes.back();
    EXPECT_EQ(last.knots, 0.0);
    // The roll-out from the landing at the cruise speed.
    EXPECT_LT(distanceM(last.latDeg, last.lonDeg, route.back().latDeg, route.back().lonDeg),
              1500.0 * (cruiseKmh / 180) * (cruiseKmh / 180));
}

// The routes of the real GPX files, and what the loader must say of the others.
const char* const ROUTE_FILES[] = {"expertgps.gpx", "gdb-sample.gpx", "gdb-sample-v3-autoroute.gpx", "igc1.gpx",
                                   "basecamp.gpx",  "route.gpx",      "RobRoute.gpx"};

class RealRoute : public ::testing::TestWithParam<const char*> {};

TEST_P(RealRoute, FlightParsesPassesEveryPointAndRepeatsExactly)
{
    REQUIRE_TESTDATA(std::string("gpx/") + GetParam());
    std::string path = testutil::testdataDir() + "/gpx/" + GetParam();
    std::vector<FlyPoint> route;
    std::string error;
    ASSERT_TRUE(loadFlyRoute(path, route, error)) << error;
    FlySettings settings;
    settings.windFromDeg = 250;
    settings.windKnots = 15;
    std::string nmea;
    FlySummary summary;
    ASSERT_TRUE(generateFlight(route, settings, nmea, summary, error)) << error;
    std::vector<Fix> fixes = parseFlight(nmea);
    ASSERT_EQ(static_cast<int>(fixes.size()), summary.epochs);
    ASSERT_GT(fixes.size(), 60u);

    // One fix a second, the date moving on at midnight.
    for (std::size_t i = 1; i < fixes.size(); ++i) {
        int step = (secondsOf(fixes[i]) - secondsOf(fixes[i - 1]) + 86400) % 86400;
        ASSERT_EQ(step, 1) << fixes[i - 1].utc << " -> " << fixes[i].utc;
        if (secondsOf(fixes[i]) != 0) {
            ASSERT_EQ(fixes[i].date, fixes[i - 1].date) << fixes[i].utc;
        } else {
            ASSERT_NE(fixes[i].date, fixes[i - 1].date) << fixes[i].utc;
        }
    }

    expectEveryPointFlown(route, fixes, summary, settings.cruiseKmh);

    // The same route and settings give the same bytes.
    std::string again;
    FlySummary summaryAgain;
    ASSERT_TRUE(generateFlight(route, settings, again, summaryAgain, error)) << error;
    EXPECT_TRUE(again == nmea) << "two generations differ";

    // In calm air too, where nothing drifts the aircraft off a point it
    // cannot turn to.
    settings.windKnots = 0;
    ASSERT_TRUE(generateFlight(route, settings, nmea, summary, error)) << error;
    expectEveryPointFlown(route, parseFlight(nmea), summary, settings.cruiseKmh);
}

INSTANTIATE_TEST_SUITE_P(GpxFiles, RealRoute, ::testing::ValuesIn(ROUTE_FILES), [](const auto& param) {
    std::string name;
    for (const char* c = param.param; *c != '\0' && *c != '.'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
});

std::vector<FlyPoint> points(const std::vector<std::array<double, 3>>& table)
{
    std::vector<FlyPoint> route;
    for (const auto& p : table) {
        route.push_back({p[0], p[1], p[2], "P" + std::to_string(route.size())});
    }
    return route;
}

// Plans of short legs and sharp turns, where a point lies inside the turning
// circle of the aircraft, at slow and fast cruise speeds, calm and windy.
TEST(Fly, ShortLegsAndSharpTurnsReachEveryPointInOrder)
{
    const FlyPoint start {46.0, 7.0, 400, "DEP"};
    // Four points 2.5 km apart, turning 55 and then 70 degrees.
    std::vector<FlyPoint> fourPoints {start};
    for (double course : {10.0, 65.0, 135.0}) {
        fourPoints.push_back(destination(fourPoints.back(), course, 2500));
    }
    // A circuit of 1 km legs back to the departure.
    std::vector<FlyPoint> circuit {start};
    for (double course : {0.0, 90.0, 180.0, 270.0}) {
        circuit.push_back(destination(circuit.back(), course, 1000));
    }
    // Out 6 km and back along the same line (a turn of 180 degrees), then on.
    std::vector<FlyPoint> doublesBack {start, destination(start, 45, 6000), destination(start, 45, 1500),
                                       destination(start, 100, 4000)};
    // A duplicated point and one 30 m beside it, on a turn.
    std::vector<FlyPoint> closePoints {start, destination(start, 0, 4000)};
    closePoints.push_back(closePoints.back());
    closePoints.push_back(destination(closePoints.back(), 100, 30));
    closePoints.push_back(destination(closePoints.back(), 200, 5000));
    // A plan ending 30 m beyond its last turn point.
    std::vector<FlyPoint> closeEnd {start, destination(start, 300, 4000)};
    closeEnd.push_back(destination(closeEnd.back(), 170, 30));
    // A field and a point 30 m from it: a circuit back to the field.
    std::vector<FlyPoint> oneSpot {start, destination(start, 90, 30)};

    struct Case {
        const char* name;
        const std::vector<FlyPoint>& route;
        double cruiseKmh;
        double windFromDeg;
        double windKnots;
    };
    const Case cases[] = {
        {"four points, 100 km/h", fourPoints, 100, 0, 0},     {"four points, 100 km/h, wind", fourPoints, 100, 250, 20},
        {"four points, 200 km/h", fourPoints, 200, 0, 0},     {"four points, 200 km/h, wind", fourPoints, 200, 90, 25},
        {"four points, 300 km/h", fourPoints, 300, 0, 0},     {"four points, 300 km/h, wind", fourPoints, 300, 330, 40},
        {"circuit, 180 km/h", circuit, 180, 0, 0},            {"circuit, 120 km/h, wind", circuit, 120, 200, 25},
        {"circuit, 300 km/h, wind", circuit, 300, 45, 30},    {"doubling back, 180 km/h", doublesBack, 180, 0, 0},
        {"doubling back, 250 km/h, wind", doublesBack, 250, 135, 30},
        {"close points, 200 km/h, wind", closePoints, 200, 300, 15},
        {"close end, 150 km/h", closeEnd, 150, 0, 0},
        {"one spot, 180 km/h, wind", oneSpot, 180, 250, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FlyPoint> route = c.route;
        for (std::size_t i = 0; i < route.size(); ++i) {
            route[i].name = "WP" + std::to_string(i + 1);
        }
        FlySettings settings;
        settings.cruiseKmh = c.cruiseKmh;
        settings.windFromDeg = c.windFromDeg;
        settings.windKnots = c.windKnots;
        std::string nmea;
        FlySummary summary;
        std::string error;
        if (!generateFlight(route, settings, nmea, summary, error)) {
            ADD_FAILURE() << error;
            continue;
        }
        std::vector<Fix> fixes = parseFlight(nmea);
        ASSERT_EQ(static_cast<int>(fixes.size()), summary.epochs);
        expectEveryPointFlown(route, fixes, summary, c.cruiseKmh);
        // Standard-rate turns at most once in the air (the wind's drift sets
        // in at the lift-off; into the wind the track turns faster than the
        // nose), and no circling: a few minutes of flight.
        const double slowestKnots = 0.55 * c.cruiseKmh / 1.852; // the lift-off speed
        const double fastestTrackTurn = 3.0 * slowestKnots / (slowestKnots - c.windKnots) + 0.1;
        for (auto i = static_cast<std::size_t>(summary.takeOffSecond + 2); i < fixes.size(); ++i) {
            if (fixes[i].knots > 60 && fixes[i - 1].knots > 60) {
                double turn = std::fabs(std::remainder(fixes[i].courseDeg - fixes[i - 1].courseDeg, 360.0));
                ASSERT_LE(turn, fastestTrackTurn) << fixes[i].utc;
            }
        }
        const int airborne = summary.landingSecond - summary.takeOffSecond;
        EXPECT_GT(airborne, 60) << "a hop, not a flight";
        EXPECT_LT(airborne, 1200) << "took " << airborne << " s";
    }
}

// Turns are bank-limited, climbs and descents keep to the rate, the field
// elevations hold on the ground and the heights between come from the route.
TEST(Fly, TurnsClimbsAndDescentsKeepToTheirRates)
{
    // North 20 km, a sharp turn back to the south-east, then home.
    std::vector<FlyPoint> route = points({{46.0, 7.0, 500}, {46.18, 7.0, 2000}, {46.05, 7.1, 1200}, {46.0, 7.02, 450}});
    FlySettings settings;
    settings.climbMps = 4;
    std::string nmea;
    FlySummary summary;
    std::string error;
    ASSERT_TRUE(generateFlight(route, settings, nmea, summary, error)) << error;
    std::vector<Fix> fixes = parseFlight(nmea);
    ASSERT_GT(summary.takeOffSecond, 0);
    ASSERT_GT(summary.landingSecond, summary.takeOffSecond);
    double highest = 0;
    for (std::size_t i = 1; i < fixes.size(); ++i) {
        double climb = fixes[i].altM - fixes[i - 1].altM;
        // Tenths of a metre add a little; the final descent may go half again as fast.
        EXPECT_LE(climb, 4.0 + 0.2) << fixes[i].utc;
        EXPECT_GE(climb, -6.0 - 0.2) << fixes[i].utc;
        highest = std::max(highest, fixes[i].altM);
        if (fixes[i].knots > 60 && fixes[i - 1].knots > 60) {
            double turn = std::fabs(std::remainder(fixes[i].courseDeg - fixes[i - 1].courseDeg, 360.0));
            EXPECT_LE(turn, 3.1) << fixes[i].utc;
        }
    }
    EXPECT_NEAR(highest, 2000.0, 1.0);
    EXPECT_NEAR(fixes.front().altM, 500.0, 0.06);
    EXPECT_NEAR(fixes.back().altM, 450.0, 0.06);
    // The cruise speed of 180 km/h on the legs, in knots.
    int atCruise = 0;
    for (const Fix& fix : fixes) {
        atCruise += std::fabs(fix.knots - 180 / 1.852) < 0.1 ? 1 : 0;
    }
    EXPECT_GT(atCruise, static_cast<int>(fixes.size()) / 2);
}

// The heading points at the next point and the wind carries the aircraft:
// the ground speed falls into the wind and rises with it.
TEST(Fly, WindChangesGroundSpeedAndTrack)
{
    // 30 km east, then 30 km back west, at sea level.
    std::vector<FlyPoint> route = points({{45.0, 9.0, 0}, {45.0, 9.38, 0}, {45.0, 9.001, 0}});
    FlySettings settings;
    settings.windFromDeg = 270; // from the west: a tailwind out, a headwind back
    settings.windKnots = 20;
    std::string nmea;
    FlySummary summary;
    std::string error;
    ASSERT_TRUE(generateFlight(route, settings, nmea, summary, error)) << error;
    std::vector<Fix> fixes = parseFlight(nmea);
    auto averageKnots = [&](int from, int to) {
        double sum = 0;
        for (int i = from; i < to; ++i) {
            sum += fixes[static_cast<std::size_t>(i)].knots;
        }
        return sum / (to - from);
    };
    int turn = summary.waypointSeconds[1];
    double out = averageKnots(summary.takeOffSecond + 60, turn - 10);
    double back = averageKnots(turn + 120, summary.landingSecond - 120);
    double cruise = 180 / 1.852;
    EXPECT_NEAR(out, cruise + 20, 2.0);
    EXPECT_NEAR(back, cruise - 20, 2.0);

    // A wind from the north drifts the eastbound climb-out south of east.
    settings.windFromDeg = 0;
    ASSERT_TRUE(generateFlight(route, settings, nmea, summary, error)) << error;
    fixes = parseFlight(nmea);
    const Fix& climbOut = fixes[static_cast<std::size_t>(summary.takeOffSecond + 20)];
    EXPECT_GT(climbOut.courseDeg, 95.0) << climbOut.utc;
}

TEST(Fly, RefusesWhatCannotBeFlown)
{
    testutil::TempDir dir;
    struct Case {
        const char* name;
        const char* gpx; // nullptr: the file does not exist
        const char* reason;
    };
    const Case cases[] = {
        {"missing.gpx", nullptr, "No such file or directory"},
        {"broken.gpx", "<gpx><rte><rtept lat=\"1\"", "cannot read the flight plan"},
        {"tracks.gpx", "<gpx><trk><trkseg/></trk></gpx>", "no route"},
        {"one.gpx", "<gpx><rte><rtept lat=\"45\" lon=\"9\"/></rte></gpx>", "two or more"},
        {"nan.gpx", "<gpx><rte><rtept lat=\"nan\" lon=\"9\"/><rtept lat=\"45\" lon=\"9\"/></rte></gpx>",
         "route point 1"},
        {"pole.gpx", "<gpx><rte><rtept lat=\"45\" lon=\"9\"/><rtept lat=\"90\" lon=\"9\"/></rte></gpx>",
         "route point 2"},
        {"high.gpx",
         "<gpx><rte><rtept lat=\"45\" lon=\"9\"/><rtept lat=\"45.1\" lon=\"9\"><ele>1e300</ele></rtept></rte></gpx>",
         "<ele>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / c.name;
        if (c.gpx != nullptr) {
            testutil::writeFile(path, c.gpx);
        }
        std::vector<FlyPoint> route;
        std::string error;
        EXPECT_FALSE(loadFlyRoute(path, route, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }

    std::vector<FlyPoint> route = points({{45.0, 9.0, 0}, {45.1, 9.0, 0}});
    std::string nmea;
    FlySummary summary;
    std::string error;
    FlySettings tooWindy;
    tooWindy.windKnots = 80; // above 70 % of 180 km/h
    EXPECT_FALSE(generateFlight(route, tooWindy, nmea, summary, error));
    EXPECT_NE(error.find("wind"), std::string::npos) << error;
    EXPECT_TRUE(nmea.empty());

    struct WindCase {
        const char* text;
        bool valid;
        double from, knots;
    };
    for (const WindCase& w : std::vector<WindCase> {{"270/15", true, 270, 15}, {"0/0", true, 0, 0},
                                                    {"90.5/7.5", true, 90.5, 7.5}, {"361/5", false, 0, 0},
                                                    {"270", false, 0, 0}, {"270/-3", false, 0, 0},
                                                    {"/5", false, 0, 0}, {"nan/5", false, 0, 0},
                                                    {"270/inf", false, 0, 0}, {"270/15kt", false, 0, 0}}) {
        double from = -1;
        double knots = -1;
        EXPECT_EQ(parseWind(w.text, from, knots), w.valid) << w.text;
        if (w.valid) {
            EXPECT_EQ(from, w.from) << w.text;
            EXPECT_EQ(knots, w.knots) << w.text;
        }
    }
}

} // namespace
