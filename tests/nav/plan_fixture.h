// SPDX-License-Identifier: GPL-2.0-or-later
// Shared set-up for the flight-plan tests: a device tree in a temp dir, an
// open program log, a pinned clock and a navigator fresh from start-up.
#pragma once

#include "app/app.h"
#include "base/log.h"
#include "config/config.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "nav/navigator.h"
#include "platform/platform.h"
#include "support/fresh_start.h"
#include "support/synthetic_flight.h"
#include "support/testutil.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace plantest {

using synthetic::gpx;
using synthetic::rtept;

// Splits at each newline and drops it: "a\n\nb\n" gives "a", "" and "b", with no empty entry for
// the final newline, and empty text gives an empty vector.
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Takes the month as 1 to 12. The result depends on the process time zone, so TZ must be set
// before the call.
inline std::time_t localInstant(int year, int month, int day, int hour, int minute)
{
    std::tm tm {};
    // struct tm counts years from 1900 and months from 0: June 2014 is stored as 114 and 5.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // A negative value makes mktime work out itself whether daylight saving applies.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

using freshstart::freshReceiverAndNavigator;

class PlanTest : public ::testing::Test {
protected:
    testutil::DeviceRoot root;
    Config savedConfig;

    void SetUp() override
    {
        // Comes before localInstant, whose mktime reads the zone: with offset zero, the pinned
        // noon is also noon UTC.
        setenv("TZ", "UTC0", 1);
        tzset();
        platformSetFixedNow(localInstant(2014, 6, 20, 12, 0));
        savedConfig = config;
        Navigator = NavigatorRecord{};
        setGpsTime(-1.0f);
        ASSERT_TRUE(logOpen());
    }

    void TearDown() override
    {
        // Must run while the record still holds its pointers; the assignment below overwrites
        // them.
        NavRelease();
        Navigator = NavigatorRecord{};
        logClose();
        config = savedConfig;
        platformSetFixedNow(0);
        setGpsTime(-1.0f);
    }

    static void setGpsTime(float t)
    {
        std::lock_guard lock(gps.mutex);
        gps.time = t;
    }

    // What the program log received since the last call.
    std::string programLog()
    {
        // Closing first gets buffered lines into the file before it is read.
        logClose();
        std::string text = testutil::readFile(root.card("log.txt"));
        logOpen();
        return text;
    }

    std::string route(const std::string& name, const std::string& content)
    {
        std::string path = root.card("Routes/" + name);
        testutil::writeFile(path, content);
        return path;
    }

    static std::vector<std::string> names()
    {
        std::vector<std::string> out;
        // A null departure, as after a refused plan, gives an empty list.
        for (const WayPoint* w = Navigator.departure; w != nullptr; w = w->next) {
            out.emplace_back(w->name);
        }
        return out;
    }
};

} // namespace plantest
