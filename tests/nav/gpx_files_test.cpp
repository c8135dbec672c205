// SPDX-License-Identifier: GPL-2.0-or-later
// Flight plans from other programs, loaded from the shared real data.
#include "geo/units.h"
#include "plan_fixture.h"

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <filesystem>

using namespace plantest;

namespace {

// Loads GPX files through NavLoadFlightPlan and checks the resulting list against a second reading
// of the same bytes by plain text search. Each file is first copied into the card's Routes folder,
// since the route log is written beside the plan. The test then walks the list from
// Navigator.departure in step with the expected points and compares leg lengths with geodesics on
// the WGS84 ellipsoid. Further tests pin names byte for byte and the refusal of files that hold no
// route.
struct RawPoint {
    double lat = 0;
    double lon = 0;
    double ele = 0;
    std::string name;
};

// Reads a double-quoted attribute value out of a tag. The leading blank in the search keeps a
// short name from matching the tail of a longer one; an absent attribute gives an empty string.
std::string attribute(const std::string& tag, const std::string& name)
{
    size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) {
        return "";
    }
    // Skips the blank, the equals sign and the opening quote: 6 characters for "lat".
    at += name.size() + 3;
    return tag.substr(at, tag.find('"', at) - at);
}

// Gives the text of the first element of that name. Only a start tag without attributes matches,
// and an absent element gives an empty string.
std::string element(const std::string& block, const std::string& name)
{
    size_t at = block.find("<" + name + ">");
    if (at == std::string::npos) {
        return "";
    }
    at += name.size() + 2;
    std::string text = block.substr(at, block.find("</" + name + ">", at) - at);
    // The CDATA opening is 9 characters and its end 3, hence 12 in all: a 15-character section
    // around 49B leaves 3.
    if (text.rfind("<![CDATA[", 0) == 0) {
        text = text.substr(9, text.size() - 12);
    }
    return text;
}

// The first route's points, found by plain text search in the file's bytes.
std::vector<RawPoint> firstRoutePoints(const std::string& text)
{
    std::vector<RawPoint> points;
    // npos is the largest size_t, so the minimum is whichever form of the tag occurs, or npos when
    // neither does.
    size_t begin = std::min(text.find("<rte>"), text.find("<rte "));
    if (begin == std::string::npos) {
        return points;
    }
    size_t end = text.find("</rte>", begin);
    // A search that finds nothing returns npos, which is never below end, so this condition also
    // stops the loop after the last point.
    for (size_t at = text.find("<rtept ", begin); at < end; at = text.find("<rtept ", at + 1)) {
        size_t tagEnd = text.find('>', at);
        std::string tag = text.substr(at, tagEnd - at);
        size_t close = text.find("</rtept>", tagEnd);
        // A self-closing point has no block. Without this case the search would run on and take
        // the next point's name and elevation.
        std::string block = tag.back() == '/' ? "" : text.substr(tagEnd, close - tagEnd);
        RawPoint p;
        p.lat = std::strtod(attribute(tag, "lat").c_str(), nullptr);
        p.lon = std::strtod(attribute(tag, "lon").c_str(), nullptr);
        std::string ele = element(block, "ele");
        p.ele = ele.empty() ? 0.0 : std::strtod(ele.c_str(), nullptr);
        p.name = element(block, "name");
        // The point is not yet pushed, so size plus one is its position counted from 1, the number
        // the loader also gives.
        if (p.name.empty()) {
            p.name = "Unamed WP " + std::to_string(points.size() + 1);
        }
        points.push_back(p);
    }
    return points;
}

class GpxFilesTest : public PlanTest {
protected:
    // copy_file throws when the target exists, so a test can copy each file only once to its card.
    std::string copyIn(const std::string& file)
    {
        std::string path = root.card("Routes/" + file);
        std::filesystem::copy_file(testutil::testdataDir() + "/gpx/" + file, path);
        return path;
    }
};

TEST_F(GpxFilesTest, RoutesLoadWithTheFilesPointsAndPlausibleLegs)
{
    const std::pair<const char*, int> files[] = {
        {"expertgps.gpx", 46}, {"gdb-sample.gpx", 9}, {"gdb-sample-v3-autoroute.gpx", 42}, {"igc1.gpx", 3},
        {"basecamp.gpx", 2},   {"route.gpx", 11},     {"RobRoute.gpx", 14},
    };
    std::vector<std::string> needed;
    for (const auto& file : files) {
        needed.push_back(std::string("gpx/") + file.first);
    }
    REQUIRE_TESTDATA(needed);
    const GeographicLib::Geodesic& wgs84 = GeographicLib::Geodesic::WGS84();
    for (auto [file, count] : files) {
        SCOPED_TRACE(file);
        std::string path = copyIn(file);
        std::vector<RawPoint> expected = firstRoutePoints(testutil::readFile(path));
        ASSERT_EQ(static_cast<int>(expected.size()), count);

        ASSERT_EQ(NavLoadFlightPlan(path.c_str()), count);
        EXPECT_EQ(Navigator.status, NAV_READY);
        int i = 0;
        double ellipsoidalKm = 0;
        for (const WayPoint* w = Navigator.departure; w != nullptr; w = w->next, i++) {
            ASSERT_LT(i, count);
            const RawPoint& e = expected[static_cast<size_t>(i)];
            EXPECT_EQ(w->name, e.name) << "point " << i;
            EXPECT_EQ(w->seq, i);
            EXPECT_DOUBLE_EQ(w->latitude, deg2rad(e.lat));
            // The file counts east as positive, the list counts it as negative.
            EXPECT_DOUBLE_EQ(w->longitude, deg2rad(-e.lon));
            EXPECT_DOUBLE_EQ(w->altitude, e.ele);
            if (i > 0) {
                const RawPoint& p = expected[static_cast<size_t>(i - 1)];
                double metres = 0;
                wgs84.Inverse(p.lat, p.lon, e.lat, e.lon, metres);
                ellipsoidalKm += metres / 1000;
                // A sphere of 6371 km is within about half a percent of the
                // ellipsoid; the law of cosines adds about a metre on tiny legs.
                EXPECT_NEAR(rad2m(w->legDistance), metres, 0.005 * metres + 1.0) << "leg to point " << i;
            }
        }
        EXPECT_EQ(i, count);
        // The 0.001 km per point is the one-metre allowance of the single legs, summed: 0.046 km
        // for 46 points.
        EXPECT_NEAR(Navigator.totalDistance, ellipsoidalKm, 0.005 * ellipsoidalKm + 0.001 * count);
        std::string log = testutil::readFile(path.substr(0, path.size() - 3) + "txt");
        EXPECT_EQ(log.rfind("* Travel from " + expected[0].name + " to " + expected[1].name + "\n", 0), 0u);
    }
}

TEST_F(GpxFilesTest, NamesAsTheFilesSpellThem)
{
    REQUIRE_TESTDATA("gpx/igc1.gpx", "gpx/gdb-sample.gpx", "gpx/route.gpx", "gpx/RobRoute.gpx");
    ASSERT_EQ(NavLoadFlightPlan(copyIn("igc1.gpx").c_str()), 3);
    // The blank after BORAH belongs to the name in the file and must survive loading.
    EXPECT_EQ(names(), (std::vector<std::string>{"BORAH ", "BALDWI", "MANAIR"}));
    ASSERT_EQ(NavLoadFlightPlan(copyIn("gdb-sample.gpx").c_str()), 9);
    // The two escaped bytes are the UTF-8 form of one letter, so the name must pass through
    // unconverted.
    EXPECT_STREQ(Navigator.destination->name, "V\xC3\xB6lkerschlachtdenkmal");
    ASSERT_EQ(NavLoadFlightPlan(copyIn("route.gpx").c_str()), 11);
    EXPECT_STREQ(Navigator.departure->name, "49B");
    ASSERT_EQ(NavLoadFlightPlan(copyIn("RobRoute.gpx").c_str()), 14);
    EXPECT_STREQ(Navigator.destination->name, "Unamed WP 14");
}

TEST_F(GpxFilesTest, FilesWithoutARouteAreRefused)
{
    REQUIRE_TESTDATA("gpx/garmin_g1000.gpx", "gpx/unicode.gpx");
    // The pilot reads what the file holds instead.
    for (auto [file, holds] : {std::pair {"garmin_g1000.gpx", "0 waypoints, 1 track"},
                               std::pair {"unicode.gpx", "6 waypoints, 0 tracks"}}) {
        SCOPED_TRACE(file);
        std::string path = copyIn(file);
        EXPECT_EQ(NavLoadFlightPlan(path.c_str()), -5);
        EXPECT_EQ(programLog(), "ERROR no route found in GPX file: '" + path + "'\n");
        EXPECT_EQ(std::string(NavLoadProblem()), std::string("No route in ") + file + ": " + holds);
        EXPECT_FALSE(testutil::fileExists(path.substr(0, path.size() - 3) + "txt"));
        EXPECT_EQ(Navigator.status, NAV_NO_ROUTE);
        EXPECT_EQ(Navigator.numWayPoints, 0);
    }
}

} // namespace
