// SPDX-License-Identifier: GPL-2.0-or-later
// A read that holds several seconds of receiver output at once (a receiver
// catching up after a stall, a log replayed without pauses).
#include "nmea_fixture.h"

#include "support/testutil.h"
#include "track/blackbox.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using gpstest::feed;
using gpstest::sentence;

TEST(NmeaBurst, EveryBatchOfOneReadReachesTheRecorder)
{
    testutil::DeviceRoot root;
    gpstest::resetGps();
    BlackBoxStart();
    std::string burst;
    for (int i = 0; i < 4; ++i) {
        // Ten seconds and a little over a kilometre apart.
        char time[16], lat[16];
        std::snprintf(time, sizeof time, "1000%02d", 10 * i);
        std::snprintf(lat, sizeof lat, "48%02d.000", 7 + i);
        burst += sentence(std::string("GPGGA,") + time + "," + lat + ",N,01131.000,E,1,08,0.9,500.0,M,,,,");
        burst += sentence(std::string("GPRMC,") + time + ",A," + lat + ",N,01131.000,E,100.0,000.0,230394,,");
    }
    feed(burst);
    BlackBoxStop();

    std::string track;
    // The GPX track (the flight log lies beside it).
    for (const auto& entry : std::filesystem::directory_iterator(root.card("Tracks"))) {
        if (entry.path().extension() == ".gpx") {
            track = testutil::readFile(entry.path().string());
        }
    }
    ASSERT_FALSE(track.empty());
    for (const char* time : {"T10:00:00.000Z", "T10:00:10.000Z", "T10:00:20.000Z", "T10:00:30.000Z"}) {
        EXPECT_NE(track.find(time), std::string::npos) << time << "\n" << track;
    }
    EXPECT_NE(track.find("<number>4</number>"), std::string::npos) << track;
}

} // namespace
