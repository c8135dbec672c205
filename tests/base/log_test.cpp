// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/log.h"
#include "platform/platform.h"
#include "support/small_card.h"
#include "support/testutil.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

class LogTest : public ::testing::Test {
protected:
    testutil::DeviceRoot root;
    std::string logText()
    {
        logClose();
        return testutil::readFile(root.card("log.txt"));
    }
};

TEST_F(LogTest, WritesNothingBeforeOpenAndAfterClose)
{
    EXPECT_EQ(logWrite("early %d\n", 1), -1);
    ASSERT_TRUE(logOpen());
    EXPECT_EQ(logWrite("line %d\n", 22), 8);
    logClose();
    EXPECT_EQ(logWrite("late\n"), -1);
    EXPECT_EQ(testutil::readFile(root.card("log.txt")), "line 22\n");
}

// The unit is mostly switched off without EXIT: every message is on the
// card as soon as it is written, also one that came through the status line.
TEST_F(LogTest, EachMessageReachesTheCardAtOnce)
{
    ASSERT_TRUE(logOpen());
    logWrite("Loaded route: %s - %d WayPoints\n", "circuit.gpx", 4);
    EXPECT_EQ(testutil::readFile(root.card("log.txt")), "Loaded route: circuit.gpx - 4 WayPoints\n");
    showStatusMessage(0x0F00, true, "Track recorder %s.", "started");
    EXPECT_EQ(testutil::readFile(root.card("log.txt")),
              "Loaded route: circuit.gpx - 4 WayPoints\nTrack recorder started.\n");
    clearStatusMessage();
}

// Each start begins a new log; the run before it stays as log.1.txt, and
// the one before that is gone.
TEST_F(LogTest, OpenStartsAfreshAndKeepsThePreviousRun)
{
    testutil::writeFile(root.card("log.txt"), "old run\n");
    testutil::writeFile(root.card("log.1.txt"), "older run\n");
    ASSERT_TRUE(logOpen());
    logWrite("new run\n");
    EXPECT_EQ(logText(), "new run\n");
    EXPECT_EQ(testutil::readFile(root.card("log.1.txt")), "old run\n");

    ASSERT_TRUE(logOpen());
    logWrite("third run\n");
    EXPECT_EQ(logText(), "third run\n");
    EXPECT_EQ(testutil::readFile(root.card("log.1.txt")), "new run\n");
}

TEST_F(LogTest, FirstStartHasNoPreviousRun)
{
    ASSERT_TRUE(logOpen());
    logWrite("first\n");
    EXPECT_EQ(logText(), "first\n");
    EXPECT_FALSE(std::filesystem::exists(root.card("log.1.txt")));
}

TEST_F(LogTest, OpenFailsWithoutACard)
{
    testutil::TempDir empty;
    platformSetRoot(empty.path());
    EXPECT_FALSE(logOpen());
    EXPECT_EQ(logWrite("x\n"), -1);
}

TEST_F(LogTest, TwoThreadsLoggingAtOnceGiveWholeLines)
{
    ASSERT_TRUE(logOpen());
    constexpr int kLines = 2000;
    auto writer = [](char tag) {
        for (int i = 0; i < kLines; ++i) {
            logWrite("%c%c%c%c%c%c%c%c %06d\n", tag, tag, tag, tag, tag, tag, tag, tag, i);
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    std::istringstream lines(logText());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_EQ(line.size(), 15u) << line;
        ASSERT_TRUE(line.substr(0, 8) == "aaaaaaaa" || line.substr(0, 8) == "bbbbbbbb") << line;
    }
    EXPECT_EQ(count, 2 * kLines);
}

TEST_F(LogTest, StatusMessageSetsTextColourAndLog)
{
    ASSERT_TRUE(logOpen());
    EXPECT_EQ(showStatusMessage(0x0F00, true, "Found %d GPX flight plan files.", 3), 30);
    EXPECT_STREQ(statusLine.text, "Found 3 GPX flight plan files.");
    EXPECT_EQ(statusLine.color, 0x0F00);

    // A second message replaces the first; one not logged stays off the log.
    EXPECT_EQ(showStatusMessage(0xF000, false, "%s", "Route reversed."), 15);
    EXPECT_STREQ(statusLine.text, "Route reversed.");
    EXPECT_EQ(statusLine.color, 0xF000);

    // An empty text keeps the previous colour and logs nothing.
    EXPECT_EQ(showStatusMessage(0x1234, true, "%s", ""), 0);
    ASSERT_NE(statusLine.text, nullptr);
    EXPECT_STREQ(statusLine.text, "");
    EXPECT_EQ(statusLine.color, 0xF000);

    EXPECT_EQ(showStatusMessage(0x1234, true, nullptr), -1);
    EXPECT_STREQ(statusLine.text, "");

    EXPECT_EQ(logText(), "Found 3 GPX flight plan files.\n");
    clearStatusMessage();
    EXPECT_EQ(statusLine.text, nullptr);
}

// An alert holds the line until the menu has shown it: what follows in the
// same start-up or action is logged but does not hide it; only an error
// replaces a waiting warning. Once seen, anything replaces it again.
TEST_F(LogTest, AlertWaitsUntilTheMenuHasShownIt)
{
    ASSERT_TRUE(logOpen());
    EXPECT_EQ(showStatusAlert(STATUS_WARNING, 0xFF00, true, "WARNING: %s", "first"), 14);
    EXPECT_EQ(showStatusMessage(0x0F00, true, "Found %d GPX flight plan files.", 3), 30);
    EXPECT_EQ(showStatusAlert(STATUS_WARNING, 0xFF00, true, "WARNING: second"), 15);
    EXPECT_STREQ(statusLine.text, "WARNING: first");
    EXPECT_EQ(statusLine.color, 0xFF00);

    EXPECT_EQ(showStatusAlert(STATUS_ERROR, 0xF000, false, "GPS: cannot open %s", "/dev/ttyUSB7"), 29);
    EXPECT_EQ(showStatusAlert(STATUS_ERROR, 0xF000, true, "ERROR: GPSreceiver failed to start."), 35);
    EXPECT_EQ(showStatusAlert(STATUS_WARNING, 0xFF00, true, "WARNING: third"), 14);
    EXPECT_EQ(showStatusMessage(0x0F00, false, "%s", ""), 0);
    EXPECT_STREQ(statusLine.text, "GPS: cannot open /dev/ttyUSB7");
    EXPECT_EQ(statusLine.color, 0xF000);
    EXPECT_EQ(statusLine.waiting, STATUS_ERROR);

    statusLineSeen();
    EXPECT_STREQ(statusLine.text, "GPS: cannot open /dev/ttyUSB7") << "seen, not cleared";
    EXPECT_EQ(showStatusMessage(0x0F00, false, "Route unloaded."), 15);
    EXPECT_STREQ(statusLine.text, "Route unloaded.");
    EXPECT_EQ(statusLine.waiting, STATUS_NOTICE);

    // An empty alert holds nothing; clearing the line lets go of an alert.
    EXPECT_EQ(showStatusAlert(STATUS_ERROR, 0xF000, true, "%s", ""), 0);
    EXPECT_EQ(statusLine.waiting, STATUS_NOTICE);
    showStatusAlert(STATUS_ERROR, 0xF000, true, "ERROR: x");
    clearStatusMessage();
    EXPECT_EQ(showStatusMessage(0x0F00, false, "after"), 5);
    EXPECT_STREQ(statusLine.text, "after");

    EXPECT_EQ(logText(), "WARNING: first\nFound 3 GPX flight plan files.\nWARNING: second\n"
                         "ERROR: GPSreceiver failed to start.\nWARNING: third\nERROR: x\n");
    clearStatusMessage();
}

// Messages that a full card refuses are failures to the caller and are not
// passed over in silence: once the log takes text again it says how many
// were lost, on a line of its own after a message cut short.
TEST_F(LogTest, MessagesTheCardRefusesAreCountedAndSaid)
{
    const std::string logPath = root.card("log.txt");
    const std::string filler = root.card("filler");
    smallcard::Outcome outcome = smallcard::onSmallCard(root.card(), 64 * 1024, [&]() -> std::vector<std::string> {
        std::vector<std::string> results;
        auto write = [&](const std::string& text) { results.push_back(std::to_string(logWrite("%s", text.c_str()))); };
        if (!logOpen()) {
            return {"no log"};
        }
        write("before\n");
        smallcard::fillCard(filler);
        write(std::string(5000, 'm') + "\n"); // the rest of the log's page takes part of it
        write("lost too\n");
        std::remove(filler.c_str());
        write("after\n");

        // A message that just fills the page, and one that finds none.
        smallcard::fillCard(filler);
        struct stat st {};
        stat(logPath.c_str(), &st);
        std::size_t room = smallcard::CARD_PAGE - static_cast<std::size_t>(st.st_size) % smallcard::CARD_PAGE;
        write(std::string(room - 1, 'f') + "\n");
        write("gone\n");
        std::remove(filler.c_str());
        write("back\n");
        logClose();
        results.push_back(testutil::readFile(logPath));
        return results;
    });
    if (outcome.skipped) {
        GTEST_SKIP() << outcome.why;
    }
    ASSERT_TRUE(outcome.finished) << outcome.why;
    ASSERT_EQ(outcome.fields.size(), 8u);
    EXPECT_EQ(outcome.fields[0], "7");
    EXPECT_EQ(outcome.fields[1], "-1") << "a message cut short is a failure";
    EXPECT_EQ(outcome.fields[2], "-1");
    EXPECT_EQ(outcome.fields[3], "6");
    EXPECT_EQ(outcome.fields[5], "-1");
    EXPECT_EQ(outcome.fields[6], "5");
    const std::string& log = outcome.fields[7];
    const std::size_t cut = smallcard::CARD_PAGE - 7;
    const std::string firstLoss = "\nERROR: 2 messages could not be written to the log: No space left on device\nafter\n";
    ASSERT_GT(log.size(), 7 + cut + firstLoss.size());
    EXPECT_EQ(log.substr(0, 7 + cut), "before\n" + std::string(cut, 'm'));
    EXPECT_EQ(log.substr(7 + cut, firstLoss.size()), firstLoss);
    const std::string rest = log.substr(7 + cut + firstLoss.size());
    // After a message that ended its line, the count follows on the next.
    const std::string secondLoss = "\nERROR: 1 message could not be written to the log: No space left on device\nback\n";
    ASSERT_TRUE(rest.ends_with(secondLoss)) << rest;
    EXPECT_EQ(rest.substr(0, rest.size() - secondLoss.size()).find_first_not_of('f'), std::string::npos) << rest;
}

TEST_F(LogTest, OutsideTextIsNeverAFormat)
{
    ASSERT_TRUE(logOpen());
    const char* name = "%s%n%d.gpx";
    showStatusMessage(0x0F00, true, "Loaded route: %s - %d WayPoints", name, 2);
    EXPECT_STREQ(statusLine.text, "Loaded route: %s%n%d.gpx - 2 WayPoints");
    EXPECT_EQ(logText(), "Loaded route: %s%n%d.gpx - 2 WayPoints\n");
    clearStatusMessage();
}

} // namespace
