// SPDX-License-Identifier: GPL-2.0-or-later
// The watch over a receiver's fixes: a receiver that gave fixes and then
// gives none for five seconds is lost, whatever else it still sends, and
// the next valid fix brings it back. The watch runs at clock values given
// here, so every boundary is exact.
#include "nmea_fixture.h"

#include "fix/fanout.h"
#include "gps/gps.h"
#include "gps/nmea.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using gpstest::feed;
using gpstest::sentence;

namespace {

// What the record reported, in order.
std::vector<unsigned> reports;

void keepReport(const GpsChanges& changes) { reports.push_back(changes.what); }

int count(unsigned bit)
{
    int n = 0;
    for (unsigned what : reports) {
        n += (what & bit) != 0 ? 1 : 0;
    }
    return n;
}

std::string fixAt(const char* utc)
{
    return sentence(std::string("GPGGA,") + utc + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
}

class FixLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        gpstest::resetGps();
        reports.clear();
        setGpsChangesHandler(keepReport);
    }
    void TearDown() override { setGpsChangesHandler(handOnGpsChanges); }
};

TEST_F(FixLoss, AReceiverThatNeverGaveAFixIsNeverLost)
{
    // Sentences without a valid fix, a date and satellites alone, garbage.
    feed(sentence("GPGGA,100000,,,,,0,00,,,M,,M,,") + sentence("GPRMC,100001,V,,,,,,,200626,,")
         + sentence("GPGSA,A,1,,,,,,,,,,,,,,,") + sentence("GPGSV,1,1,02,01,45,100,40,02,30,200,35")
         + "$GPGGA,garbage*00\r\n\x01\x02 noise\r\n");
    for (std::int64_t now : {0LL, 5000LL, 3600000LL}) {
        EXPECT_EQ(watchGpsFixes(now), -1) << "at " << now << " ms: nothing to wait for";
    }
    EXPECT_FALSE(gps.fixLost);
    EXPECT_EQ(count(GPS_FIX_LOST), 0);
}

TEST_F(FixLoss, FiveSecondsWithoutAValidFixLoseTheReceiverOnce)
{
    feed(fixAt("100000"));
    EXPECT_EQ(watchGpsFixes(1000), 5000) << "the fix is timed when the watch first sees it";
    // What comes without a valid fix does not count: a GGA without one, a
    // void RMC, a GSA, satellites, a broken sentence and noise.
    feed(sentence("GPGGA,100002,,,,,0,03,,,M,,M,,") + sentence("GPRMC,100003,V,,,,,,,200626,,")
         + sentence("GPGSA,A,1,,,,,,,,,,,,,,,") + sentence("GPGSV,1,1,01,01,45,100,40")
         + fixAt("100004").substr(0, 30) + "\r\n\xff\xfe");
    struct Step {
        std::int64_t now;
        int result;
        bool lost;
    };
    for (const Step& s : {Step {3000, 3000, false}, Step {5999, 1, false}, Step {6000, -1, true},
                          Step {6001, -1, true}, Step {60000, -1, true}}) {
        EXPECT_EQ(watchGpsFixes(s.now), s.result) << "at " << s.now << " ms";
        EXPECT_EQ(gps.fixLost, s.lost) << "at " << s.now << " ms";
    }
    EXPECT_EQ(count(GPS_FIX_LOST), 1) << "the loss is reported once";
    EXPECT_EQ(reports.back(), GPS_FIX_LOST) << "alone";
    // Since when: the UTC of the last valid fix, not of the sentences after it.
    EXPECT_EQ(gps.fixHour, 10);
    EXPECT_EQ(gps.fixMinute, 0);
    EXPECT_EQ(gps.fixSecond, 0.0f);
    EXPECT_EQ(gps.hour * 10000 + gps.minute * 100 + static_cast<int>(gps.second), 100002);
}

TEST_F(FixLoss, EachValidFixPutsTheLossOffAndTheNextOneEndsIt)
{
    feed(fixAt("100000"));
    watchGpsFixes(0);
    // One fix a second, watched as it arrives: never lost.
    for (int s = 1; s <= 20; ++s) {
        char utc[8];
        std::snprintf(utc, sizeof utc, "1000%02d", s);
        feed(fixAt(utc));
        EXPECT_EQ(watchGpsFixes(s * 1000), 5000) << "second " << s;
    }
    EXPECT_EQ(watchGpsFixes(25000), -1);
    ASSERT_TRUE(gps.fixLost);

    reports.clear();
    // An RMC alone is a valid fix as well.
    feed(sentence("GPRMC,100100,A,4807.100,N,01131.000,E,10.0,90.0,200626,,"));
    EXPECT_FALSE(gps.fixLost);
    ASSERT_EQ(count(GPS_FIX_RESTORED), 1);
    EXPECT_NE(reports.front() & GPS_BATCH, 0u) << "with the batch of that fix";
    EXPECT_EQ(gps.fixMinute, 1);
    EXPECT_EQ(watchGpsFixes(90000), 5000) << "timed anew";
    EXPECT_EQ(watchGpsFixes(95000), -1);
    EXPECT_TRUE(gps.fixLost);
    EXPECT_EQ(count(GPS_FIX_RESTORED), 1);
}

} // namespace
