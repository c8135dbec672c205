// SPDX-License-Identifier: GPL-2.0-or-later
// The IGC flight log the recorder writes beside each GPX track: its name,
// one B record per recorded point, L records for a pause, a file that is
// whole after every record, and a day's flights numbered without ever
// overwriting one.
#include "recorder_support.h"
#include "base/version.h"
#include "support/igc_check.h"
#include "track/blackbox.h"
#include "track/igc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace track_test;

// Drives the recorder through its BlackBox calls and reads the resulting .igc file back from the
// track folder. In a test, step makes numbered fixes, feedWithQuality passes each one to the
// recorder and closes it as a point, and onlyLog fetches the text, which testutil::readIgc splits
// into points, headers and comments. Points count only between BlackBoxStart and BlackBoxStop, so
// the tests set the configuration or the clock before starting. Expected values follow from step's
// arithmetic and the fixture's date, 14 July of YEAR.
class IgcLogTest : public RecorderTest {
protected:
    // Uses EXPECT rather than ASSERT because a fatal assertion cannot stand in a function that
    // returns a value. With no log it returns an empty string, so the caller fails on the contents
    // instead of reading front() of an empty vector.
    std::string onlyLog()
    {
        std::vector<std::string> names = trackFiles(".igc");
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? std::string() : testutil::readFile(trackPath(names.front()));
    }

    // The next fix 10 s and about 100 m on, at a 3D fix with 8 satellites.
    Fix step(int n) const
    {
        Fix fix;
        // 25501 s is 07:05:01, so step(2) is at 07:05:21.
        fix.timeOfDay = 25501 + 10.0 * n;
        fix.latDeg = 45.5 + 0.001 * n;
        fix.elevation = 300.0 + n;
        return fix;
    }

    void feedWithQuality(const Fix& fix, int fixMode = 3, int satsUsed = 8)
    {
        // The quality has to come between the point and its close, since closing is what puts the
        // point into the log.
        addPoint(fix);
        BlackBoxAddFixQuality(fixMode, satsUsed);
        BlackBoxClosePoint();
    }
};

TEST_F(IgcLogTest, EachRecordedPointIsOneBRecordInAFileWholeAtEveryMoment)
{
    config.pilotName = "Anna";
    config.aircraftType = "Ikarus C42";
    config.aircraftRegistration = "D-MABC";
    BlackBoxStart();
    std::string previous;
    for (int n = 0; n < 4; ++n) {
        // Satellites run 8, 7, 6, 5 and only point 2 is a 2D fix, so each value can be traced to
        // its own record.
        feedWithQuality(step(n), n == 2 ? 2 : 3, 8 - n);
        const std::string text = onlyLog();
        // On the first pass previous is empty and this holds trivially; from then on it compares
        // against the whole earlier file.
        EXPECT_TRUE(text.starts_with(previous)) << "records are only ever added";
        testutil::IgcLog log = testutil::readIgc(text);
        ASSERT_TRUE(log.errors.empty()) << log.errors.front();
        ASSERT_EQ(log.points.size(), static_cast<std::size_t>(n + 1)) << "the point is on the card once it is closed";
        previous = text;
    }
    BlackBoxStop();

    const std::string name = trackFiles(".igc").front();
    EXPECT_EQ(name, igcFileName(YEAR, 7, 14, igcUniqueId(serial_), 1));
    testutil::IgcLog log = testutil::readIgc(onlyLog());
    ASSERT_TRUE(log.errors.empty()) << log.errors.front();
    ASSERT_EQ(log.points.size(), 4u);
    EXPECT_EQ(log.points[0].seconds, 25501);
    // A B record holds thousandths of a minute, about 0.000017 degrees, so rounding errs by at
    // most 0.0000083 and 1e-5 is just wide enough.
    EXPECT_NEAR(log.points[1].latDeg, 45.501, 1e-5);
    EXPECT_NEAR(log.points[1].lonDeg, 9.2, 1e-5);
    EXPECT_EQ(log.points[3].gnssAlt, 303);
    EXPECT_EQ(log.points[3].pressureAlt, 0);
    EXPECT_EQ(log.points[2].validity, 'V') << "a 2D fix";
    EXPECT_EQ(log.points[3].validity, 'A');
    EXPECT_EQ(log.points[3].satsUsed, 5);
    // The explicit std::string around the literals gives all elements one type, which the braced
    // list needs.
    for (const std::string& header : {"HFDTEDATE:1407" + YY + ",01", std::string("HFPLTPILOTINCHARGE:Anna"),
                                      std::string("HFGTYGLIDERTYPE:Ikarus C42"), std::string("HFGIDGLIDERID:D-MABC"),
                                      std::string("HFRFWFIRMWAREVERSION:") + PROGRAM_VERSION}) {
        EXPECT_NE(std::find(log.headers.begin(), log.headers.end(), header), log.headers.end()) << header;
    }
    // The GPX track took the same four points.
    EXPECT_NE(onlyTrack().find("<number>4</number>"), std::string::npos);
}

TEST_F(IgcLogTest, APauseAndAResumeAreSaidInLRecords)
{
    BlackBoxStart();
    feedWithQuality(step(0));
    BlackBoxPause();
    feedWithQuality(step(1)); // not recorded
    BlackBoxResume();
    feedWithQuality(step(2));
    BlackBoxStop();
    testutil::IgcLog log = testutil::readIgc(onlyLog());
    ASSERT_TRUE(log.errors.empty()) << log.errors.front();
    ASSERT_EQ(log.points.size(), 2u);
    // The first comment is the header's own L record saying that the log is not signed, so the
    // pause and the resume are at 1 and 2.
    ASSERT_EQ(log.comments.size(), 3u);
    EXPECT_EQ(log.comments[1], "LXXXRECORDING PAUSED");
    EXPECT_EQ(log.comments[2], "LXXXRECORDING RESUMED");
    const std::string text = onlyLog();
    // Searching for B after a line break finds only record starts; the last one is the point taken
    // after the resume.
    EXPECT_LT(text.find("LXXXRECORDING PAUSED"), text.rfind("\r\nB"));
}

TEST_F(IgcLogTest, ARecordingAcrossMidnightStaysInOneFileDatedByItsFirstFix)
{
    BlackBoxStart();
    Fix late = step(0);
    // 86395 s is 23:59:55, and the next fix at 5 s is ten seconds later, on the 15th.
    late.timeOfDay = 86395;
    feedWithQuality(late);
    Fix early = step(1);
    early.timeOfDay = 5;
    early.day = 15;
    early.dateChanged = true;
    feedWithQuality(early);
    BlackBoxStop();
    ASSERT_EQ(trackFiles(".igc").size(), 1u);
    testutil::IgcLog log = testutil::readIgc(onlyLog());
    ASSERT_TRUE(log.errors.empty()) << log.errors.front();
    ASSERT_EQ(log.points.size(), 2u);
    EXPECT_EQ(log.points[0].seconds, 86395);
    EXPECT_EQ(log.points[1].seconds, 5) << "the B record's time wraps";
    EXPECT_NE(std::find(log.headers.begin(), log.headers.end(), "HFDTEDATE:1407" + YY + ",01"), log.headers.end());
}

TEST_F(IgcLogTest, TheFlightsOfADayAreNumberedAndNoFileIsOverwritten)
{
    // The ID must come from the same serial the recorder uses, or the planted file would not
    // occupy its flight 01.
    const std::string id = igcUniqueId(serial_);
    // A flight 01 from before, and another recorder's flight 07 of the same day.
    testutil::writeFile(trackPath(igcFileName(YEAR, 7, 14, id, 1)), "kept");
    testutil::writeFile(trackPath(igcFileName(YEAR, 7, 14, "ZZZ", 7)), "other");
    for (int flight = 0; flight < 2; ++flight) {
        platformSetFixedNow(START_EPOCH + 60 * flight); // a GPX track of its own each time
        BlackBoxStart();
        feedWithQuality(step(0));
        BlackBoxStop();
    }
    EXPECT_EQ(testutil::readFile(trackPath(igcFileName(YEAR, 7, 14, id, 1))), "kept");
    EXPECT_EQ(testutil::readFile(trackPath(igcFileName(YEAR, 7, 14, "ZZZ", 7))), "other");
    // Flight 01 is taken, so the two recordings become 02 and 03. Counting the other recorder's 07
    // would have given 08 and 09.
    for (int flight : {2, 3}) {
        testutil::IgcLog log = testutil::readIgc(testutil::readFile(trackPath(igcFileName(YEAR, 7, 14, id, flight))));
        EXPECT_TRUE(log.errors.empty()) << flight;
        EXPECT_EQ(log.points.size(), 1u) << flight;
        const std::string date = "HFDTEDATE:1407" + YY + "," + std::string(flight == 2 ? "02" : "03");
        EXPECT_NE(std::find(log.headers.begin(), log.headers.end(), date), log.headers.end()) << flight;
    }
}

} // namespace
