// SPDX-License-Identifier: GPL-2.0-or-later
// A route log on a card that fills up: the plan is flown all the same, the
// pilot is told that its log is not whole, and a log of which nothing
// reached the card is not left behind empty. The card is a small tmpfs in a
// private mount namespace of a child process (support/small_card.h).
#include "nav/route.h"
#include "plan_fixture.h"
#include "support/small_card.h"

#include <filesystem>

using namespace plantest;

namespace {

constexpr const char* FULL_WHOLE = "ERROR: the route log plan.txt could not be written whole: No space left on device";
constexpr const char* FULL_NOTHING = "ERROR: the route log plan.txt could not be written: No space left on device";
constexpr const char* LOADED = "Loaded route: plan.gpx - 40 WayPoints";
constexpr const char* NO_LOG = "(no route log)";

class FullCardTest : public PlanTest {
protected:
    std::string plan()
    {
        std::string body;
        char name[16];
        for (int i = 0; i < 40; i++) {
            std::snprintf(name, sizeof name, "TP%02d", i);
            body += rtept(std::to_string(45.0 + (i % 7) * 0.1), std::to_string(9.0 + i * 0.05),
                          std::to_string(300 + i * 10), name);
        }
        return gpx(body);
    }

    std::string routeLogOnCard()
    {
        std::string path = root.card("Routes/plan.txt");
        return testutil::fileExists(path) ? testutil::readFile(path) : NO_LOG;
    }

    // The card as the pilot has it: the plan, a log already begun, and the
    // card then full to the last freePages pages. What LOAD does there, and
    // what a reversal after it does, as the menu would show them.
    smallcard::Outcome loadOnFullCard(std::size_t freePages, bool reverse)
    {
        const std::string content = plan();
        logClose();
        return smallcard::onSmallCard(root.card(), 256 * 1024, [&]() -> std::vector<std::string> {
            testutil::makeDirs(root.card("Routes"));
            std::string path = route("plan.gpx", content);
            if (!logOpen() || logWrite("Started\n") < 0 || !smallcard::fillCard(root.card("filler"), freePages)) {
                return {"no card"};
            }
            clearStatusMessage();
            int loaded = NavLoadFlightPlan(path.c_str());
            if (loaded > 0) {
                showStatusMessage(config.colors.ok, true, "Loaded route: %s - %d WayPoints", "plan.gpx", loaded);
            }
            std::vector<std::string> out {std::to_string(loaded), statusLine.text != nullptr ? statusLine.text : "",
                                          std::to_string(statusLine.color), routeLogOnCard()};
            if (reverse) {
                statusLineSeen();
                int reversed = NavReverseRoute();
                if (reversed == 1) {
                    showStatusMessage(config.colors.ok, false, "Route reversed.");
                }
                out.insert(out.end(), {std::to_string(reversed), statusLine.text != nullptr ? statusLine.text : "",
                                       routeLogOnCard()});
            }
            logClose();
            out.push_back(testutil::readFile(root.card("log.txt")));
            return out;
        });
    }
};

TEST_F(FullCardTest, APlanLoadsAndSaysWhenItsRouteLogDidNotReachTheCard)
{
    // The route log as a card with room takes it.
    ASSERT_EQ(NavLoadFlightPlan(route("plan.gpx", plan()).c_str()), 40);
    const std::string whole = testutil::readFile(root.card("Routes/plan.txt"));
    const std::size_t pagesNeeded = (whole.size() + smallcard::CARD_PAGE - 1) / smallcard::CARD_PAGE;
    ASSERT_GE(pagesNeeded, 3u);
    NavFreeRoute();

    for (std::size_t freePages = 0; freePages <= pagesNeeded; freePages++) {
        SCOPED_TRACE(testing::Message() << freePages << " pages free for a route log of " << whole.size() << " bytes");
        smallcard::Outcome outcome = loadOnFullCard(freePages, false);
        if (outcome.skipped) {
            GTEST_SKIP() << outcome.why;
        }
        ASSERT_TRUE(outcome.finished) << outcome.why;
        ASSERT_EQ(outcome.fields.size(), 5u) << (outcome.fields.empty() ? "" : outcome.fields[0]);
        const std::string& status = outcome.fields[1];
        const std::string& onCard = outcome.fields[3];
        const std::string& log = outcome.fields[4];
        EXPECT_EQ(outcome.fields[0], "40") << "the plan is flown whatever its log";
        if (freePages == 0) {
            EXPECT_EQ(onCard, NO_LOG) << "an empty route log is left beside the plan";
            EXPECT_EQ(status, FULL_NOTHING);
        } else if (freePages < pagesNeeded) {
            EXPECT_FALSE(onCard.empty());
            EXPECT_LT(onCard.size(), whole.size());
            EXPECT_EQ(whole.compare(0, onCard.size(), onCard), 0) << "the part on the card is the plan's beginning";
            EXPECT_EQ(status, FULL_WHOLE);
        } else {
            EXPECT_EQ(onCard, whole);
            EXPECT_EQ(status, LOADED);
        }
        if (status != LOADED) {
            EXPECT_EQ(outcome.fields[2], std::to_string(config.colors.caution));
            EXPECT_EQ(log, "Started\n" + status + "\n" + LOADED + "\n");
        }
    }
}

// A reversal appends a new plan to the route log: on a card that is full
// after the first one, the route is reversed and the log said not whole.
TEST_F(FullCardTest, AReversalOnAFullCardIsFlownAndSaidNotWhole)
{
    ASSERT_EQ(NavLoadFlightPlan(route("plan.gpx", plan()).c_str()), 40);
    const std::string whole = testutil::readFile(root.card("Routes/plan.txt"));
    const std::size_t pagesNeeded = (whole.size() + smallcard::CARD_PAGE - 1) / smallcard::CARD_PAGE;
    NavFreeRoute();

    smallcard::Outcome outcome = loadOnFullCard(pagesNeeded, true);
    if (outcome.skipped) {
        GTEST_SKIP() << outcome.why;
    }
    ASSERT_TRUE(outcome.finished) << outcome.why;
    ASSERT_EQ(outcome.fields.size(), 8u);
    EXPECT_EQ(outcome.fields[1], LOADED);
    EXPECT_EQ(outcome.fields[3], whole);
    EXPECT_EQ(outcome.fields[4], "1") << "the route is reversed";
    EXPECT_EQ(outcome.fields[5], FULL_WHOLE);
    const std::string& onCard = outcome.fields[6];
    EXPECT_EQ(onCard.compare(0, whole.size(), whole), 0);
    EXPECT_LT(onCard.size(), 2 * whole.size());
    EXPECT_EQ(outcome.fields[7], std::string("Started\n") + LOADED + "\n" + FULL_WHOLE + "\n");
}

} // namespace
