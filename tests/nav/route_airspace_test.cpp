// SPDX-License-Identifier: GPL-2.0-or-later
// The route log's airspace section for plans across the French file: where
// the legs enter and leave the airspaces, against positions worked out by
// hand from the file's outlines.
#include "nav/airspace.h"
#include "nav/navstart.h"
#include "plan_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using plantest::lines;

// West of the restricted area LF-R233A BOURG LASTIC (GND to FL85) on its
// latitude of 45:41:00, north to 45:46:30 (in LF-R368B), and east across CTR CLERMONT
// (GND to 2700 ft), 73 m under the floor of TMA CLERMONT 1 (2700 ft).
const std::vector<synthetic::RoutePoint> ACROSS_AUVERGNE {{"WEST", 45.683333, 2.416667, 750},
                                                          {"SOUTH", 45.683333, 2.833333, 750},
                                                          {"NORTH", 45.775, 2.833333, 750},
                                                          {"EAST", 45.775, 3.666667, 750}};

class RouteAirspaceTest : public plantest::PlanTest {
protected:
    void SetUp() override
    {
        plantest::PlanTest::SetUp();
        plantest::freshReceiverAndNavigator();
    }

    void TearDown() override
    {
        AirspaceClear();
        plantest::PlanTest::TearDown();
    }

    static void loadFrance()
    {
        ASSERT_GT(AirspaceLoadFile((testutil::testdataDir() + "/airspace/france.txt").c_str()).loaded, 1000);
    }

    std::vector<std::string> plan(const std::vector<synthetic::RoutePoint>& points)
    {
        EXPECT_EQ(NavLoadFlightPlan(route("plan.gpx", plantest::gpx(synthetic::rtepts(points, 6, 0))).c_str()),
                  static_cast<int>(points.size()));
        return lines(testutil::readFile(root.card("Routes/plan.txt")));
    }

    // The lines of the section, its title first; empty when there is none.
    static std::vector<std::string> section(const std::vector<std::string>& log)
    {
        auto first = std::find(log.begin(), log.end(), "* Airspace along the route");
        auto last = std::find_if(first, log.end(), [](const std::string& l) { return l.empty(); });
        return {first, last};
    }
};

// The line of the leg's section that names the airspace with the verb.
std::string lineOf(const std::vector<std::string>& section, const std::string& leg, const std::string& start)
{
    auto at = std::find(section.begin(), section.end(), leg);
    for (auto it = at; it != section.end(); ++it) {
        if (it != at && it->rfind("From ", 0) == 0) {
            break;
        }
        if (it->rfind(start, 0) == 0) {
            return *it;
        }
    }
    return {};
}

TEST_F(RouteAirspaceTest, TheLogListsTheAirspaceOfEachLegBetweenTheLegsAndTheTotals)
{
    REQUIRE_TESTDATA("airspace/france.txt");
    loadFrance();
    const std::vector<std::string> log = plan(ACROSS_AUVERGNE);
    const std::vector<std::string> s = section(log);
    ASSERT_GT(s.size(), 2U);
    EXPECT_EQ(s[1], "WARNING: the route crosses prohibited or restricted airspace");

    // After the last leg's climb rate, before the totals.
    const auto title = std::find(log.begin(), log.end(), s[0]);
    const auto totals = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("TOTAL distance", 0) == 0; });
    const auto lastLeg = std::find(log.begin(), log.end(), "* Travel from NORTH to EAST");
    EXPECT_LT(lastLeg, title);
    EXPECT_LT(title, totals);

    struct Crossing {
        const char* leg;
        const char* start;
        double entryKm;
        double exitKm;
        double toleranceKm;
    };
    // Entry and exit from the outlines: R233A's west edge on 2:31:35 and its
    // corner at 2:34:40; CTR CLERMONT's west arc near 3:02:20 and its east
    // arc (about 6.5 km round 45:48:17 N 3:21:42 E) at 3:26:02; 1.294 and
    // 1.291 km to the minute of longitude on the two latitudes.
    const Crossing crossings[] = {
        {"From WEST to SOUTH:", "crosses LF-R233A BOURG LASTIC (class UNC, GND to FL85)", 8.52, 12.51, 0.15},
        {"From NORTH to EAST:", "crosses CTR CLERMONT (class D, GND to 2700 ft)", 15.9, 46.5, 0.4},
    };
    for (const Crossing& c : crossings) {
        const std::string line = lineOf(s, c.leg, c.start);
        double entry = 0;
        double exit = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + std::string(c.start).size(), ": enters at %lf Km, leaves at %lf Km", &entry,
                              &exit),
                  2)
            << c.leg << " " << c.start << " in:\n" << testing::PrintToString(s);
        EXPECT_NEAR(entry, c.entryKm, c.toleranceKm) << line;
        EXPECT_NEAR(exit, c.exitKm, c.toleranceKm) << line;
    }
    EXPECT_EQ(lineOf(s, "From NORTH to EAST:", "passes 73 m below TMA CLERMONT 1 (floor 2700 ft) from ").empty(), false)
        << testing::PrintToString(s);
}

// Clear of prohibited and restricted areas the section has no warning;
// without airspace files the log has no section at all.
TEST_F(RouteAirspaceTest, OnlyACrossedRestrictedAreaWarnsAndNoFilesLeaveNoSection)
{
    REQUIRE_TESTDATA("airspace/france.txt");
    // East of LF-R368B, which the plan's NORTH lies in.
    const std::vector<synthetic::RoutePoint> east {{"CLEAR", 45.775, 3.0, 750}, ACROSS_AUVERGNE.back()};
    const std::vector<std::string> without = plan(east);
    EXPECT_TRUE(section(without).empty());
    EXPECT_EQ(std::count_if(without.begin(), without.end(),
                            [](const std::string& l) { return l.find("irspace") != std::string::npos; }),
              0);

    NavRelease();
    plantest::freshReceiverAndNavigator();
    loadFrance();
    const std::vector<std::string> s = section(plan(east));
    ASSERT_GE(s.size(), 3U);
    EXPECT_EQ(s[1], "From CLEAR to EAST:") << testing::PrintToString(s);
    EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const std::string& l) { return l.rfind("WARNING", 0) == 0; }), 0);
}

} // namespace
