// SPDX-License-Identifier: GPL-2.0-or-later
// Real receivers' logs replayed through the parser, compared with the fixes
// that gpsd decoded from the same logs (the .chk files beside them).
#include "nmea_fixture.h"

#include "geo/units.h"
#include "gps/geoid.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "support/nmea_epochs.h"
#include "support/testutil.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testutil::epochChunks;

struct Position {
    double latDeg;
    double lonDeg; // east positive
};

// Time of day in milliseconds, the key both sides are compared by.
using TimeKey = long;

TimeKey keyOf(double seconds) { return std::lround(seconds * 1000.0); }

std::optional<double> numberAfter(const std::string& line, const std::string& key)
{
    std::size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}

// The time of day of a gpsd report, if it has one.
std::optional<TimeKey> reportTime(const std::string& line)
{
    std::size_t t = line.find("\"time\":\"");
    if (t == std::string::npos) {
        return std::nullopt;
    }
    // "2017-01-10T00:09:41.000Z"
    const char* clock = line.c_str() + t + 8 + 11;
    return keyOf(std::atoi(clock) * 3600.0 + std::atoi(clock + 3) * 60.0 + std::strtod(clock + 6, nullptr));
}

// gpsd's fixes (mode 2 or 3 with a position), the last report for each time.
std::map<TimeKey, Position> gpsdFixes(const std::string& chk)
{
    std::map<TimeKey, Position> fixes;
    std::istringstream in(chk);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("{\"class\":\"TPV\"", 0) != 0) {
            continue;
        }
        auto mode = numberAfter(line, "mode");
        auto lat = numberAfter(line, "lat");
        auto lon = numberAfter(line, "lon");
        auto time = reportTime(line);
        if (!mode || *mode < 2 || !lat || !lon || !time) {
            continue;
        }
        fixes[*time] = {*lat, *lon};
    }
    return fixes;
}

// gpsd's altitudes above mean sea level (metres), the last report for each time.
std::map<TimeKey, double> gpsdAltitudes(const std::string& chk)
{
    std::map<TimeKey, double> altitudes;
    std::istringstream in(chk);
    std::string line;
    while (std::getline(in, line)) {
        auto altMsl = numberAfter(line, "altMSL");
        auto time = reportTime(line);
        if (line.rfind("{\"class\":\"TPV\"", 0) == 0 && altMsl && time) {
            altitudes[*time] = *altMsl;
        }
    }
    return altitudes;
}

struct OurFix {
    float time;
    Position position;
};

std::vector<OurFix> replay(const std::string& log)
{
    gpstest::resetGps();
    std::vector<OurFix> fixes;
    double lastLat = gps.latitude;
    double lastLon = gps.longitude;
    for (const std::string& chunk : epochChunks(log)) {
        gpstest::feed(chunk);
        if (gps.latitude != lastLat || gps.longitude != lastLon) {
            lastLat = gps.latitude;
            lastLon = gps.longitude;
            fixes.push_back({gps.time, {rad2deg(gps.latitude), -rad2deg(gps.longitude)}});
        }
    }
    return fixes;
}

struct LogCase {
    const char* log; // the copy with CR LF throughout where there is one
    const char* chk;
    int oursUnreported; // our fixes gpsd has no timed report for
    int gpsdDropped;    // gpsd fixes we drop by rule (not counting repeated positions)
    const char* why;
};

bool samePlace(const Position& a, const Position& b)
{
    return std::fabs(a.latDeg - b.latDeg) <= 1e-6 && std::fabs(a.lonDeg - b.lonDeg) <= 1e-6;
}

// The data files a table of cases reads: each log and gpsd's output for it.
template <typename Case>
std::vector<std::string> logsAndChecks(const std::vector<Case>& cases)
{
    std::vector<std::string> files;
    for (const Case& c : cases) {
        files.push_back(std::string("nmea/") + c.log);
        files.push_back(std::string("nmea/") + c.chk);
    }
    return files;
}

} // namespace

// Where the two decoders differ by design:
// - gpsd reports an epoch when the next one begins, so the last epoch of a
//   log (or of a segment after which the clock jumps) has no report;
// - a position that repeats (as our single-precision minutes see it) is no
//   change for us, while gpsd reports every epoch;
// - we drop sentences older than the batch clock (a log whose UTC runs backwards).
TEST(NmeaRealData, FixesAgreeWithGpsd)
{
    const std::vector<LogCase> cases = {
        {"bt451.crlf.nmea", "bt451.log.chk", 1, 5,
         "the last stationary epoch ends its segment; the car segment after it runs at an earlier UTC time"},
        {"nl2008u.crlf.nmea", "nl2008u.log.chk", 0, 0, "two stationary epochs repeat the position"},
        {"rst39.log", "rst39.log.chk", 1, 0, "gpsd folds the 10 Hz GGA right after the first RMC into the RMC's report"},
        {"quectel-eg25-g.crlf.nmea", "quectel-eg25-g.log.chk", 0, 0, "fixes with losses between them; void fixes on neither side"},
        {"ublox-8.log", "ublox-8.log.chk", 0, 0, "the junk-prefixed first RMC and the truncated last line"},
        {"ublox-zed-f9p-nmea.log", "ublox-zed-f9p-nmea.log.chk", 0, 0, "southern and eastern hemispheres; one repeat"},
        {"myguide-3100.log", "myguide-3100.log.chk", 1, 0, "the last epoch of the log"},
        {"gp-320fw-2019-04-07-coldboot.log", "gp-320fw-2019-04-07-coldboot.log.chk", 1, 0,
         "gpsd gives the first fix no time before it has a date; the next repeats its position"},
        {"nmea-rtk.log", "nmea-rtk.log.chk", 0, 0, "8-decimal minutes: changes below single precision are repeats"},
    };
    REQUIRE_TESTDATA(logsAndChecks(cases));
    const std::string dir = testutil::testdataDir() + "/nmea/";
    for (const LogCase& c : cases) {
        SCOPED_TRACE(std::string(c.log) + ": " + c.why);
        std::string log = testutil::readFile(dir + c.log);
        ASSERT_FALSE(log.empty());
        std::map<TimeKey, Position> reference = gpsdFixes(testutil::readFile(dir + c.chk));
        ASSERT_FALSE(reference.empty());
        std::vector<OurFix> ours = replay(log);
        ASSERT_FALSE(ours.empty());

        // Every fix of ours is one of gpsd's, at the same time and place.
        int unreported = 0;
        for (const OurFix& fix : ours) {
            // Our times are single precision: 8 ms apart at the end of the day.
            auto ref = reference.lower_bound(keyOf(fix.time) - 10);
            if (ref == reference.end() || ref->first > keyOf(fix.time) + 10) {
                ++unreported;
                continue;
            }
            EXPECT_TRUE(samePlace(fix.position, ref->second))
                << "at " << fix.time << " s: ours " << fix.position.latDeg << ", " << fix.position.lonDeg << " gpsd "
                << ref->second.latDeg << ", " << ref->second.lonDeg;
        }
        EXPECT_EQ(unreported, c.oursUnreported);

        // Every fix of gpsd's that we lack repeats our position before it, or is dropped by rule.
        int dropped = 0;
        for (const auto& [key, place] : reference) {
            const OurFix* before = nullptr;
            bool have = false;
            for (const OurFix& fix : ours) {
                have = have || std::labs(keyOf(fix.time) - key) <= 10;
                if (keyOf(fix.time) < key && (before == nullptr || fix.time > before->time)) {
                    before = &fix;
                }
            }
            if (!have && !(before != nullptr && samePlace(before->position, place))) {
                ++dropped;
            }
        }
        EXPECT_EQ(dropped, c.gpsdDropped);
    }
}

// gpsd takes the GGA altitude as above mean sea level, as NMEA defines it. A
// receiver that fills the geoid separation has corrected its altitude already,
// so ours is gpsd's; one that leaves the separation empty gets our geoid's
// correction on top of it.
TEST(NmeaRealData, AltitudesAboveMeanSeaLevelAgreeWithGpsd)
{
    struct AltitudeCase {
        const char* log;
        const char* chk;
        bool separationGiven;
    };
    const std::vector<AltitudeCase> cases = {
        {"bt451.crlf.nmea", "bt451.log.chk", true},
        {"nl2008u.crlf.nmea", "nl2008u.log.chk", true},
        {"quectel-eg25-g.crlf.nmea", "quectel-eg25-g.log.chk", true},
        {"ublox-8.log", "ublox-8.log.chk", true},
        {"ublox-zed-f9p-nmea.log", "ublox-zed-f9p-nmea.log.chk", true},
        {"nmea-rtk.log", "nmea-rtk.log.chk", true},
        {"gp-320fw-2019-04-07-coldboot.log", "gp-320fw-2019-04-07-coldboot.log.chk", true},
        {"rst39.log", "rst39.log.chk", false},
        {"myguide-3100.log", "myguide-3100.log.chk", false},
    };
    REQUIRE_TESTDATA(logsAndChecks(cases));
    const std::string dir = testutil::testdataDir() + "/nmea/";
    for (const AltitudeCase& c : cases) {
        SCOPED_TRACE(c.log);
        std::map<TimeKey, double> reference = gpsdAltitudes(testutil::readFile(dir + c.chk));
        gpstest::resetGps();
        int compared = 0;
        for (const std::string& chunk : epochChunks(testutil::readFile(dir + c.log))) {
            gpstest::feed(chunk);
            auto ref = reference.lower_bound(keyOf(gps.time) - 10);
            if (gps.mslAltitudeMeters == -100.0 || ref == reference.end() || ref->first > keyOf(gps.time) + 10) {
                continue;
            }
            double expected = ref->second;
            if (!c.separationGiven) {
                expected -= geoidSeparation(rad2deg(gps.latitude), -rad2deg(gps.longitude));
            }
            // Single-precision metres: a tenth of a millimetre at these heights.
            EXPECT_NEAR(gps.mslAltitudeMeters, expected, 1e-3) << "at " << gps.time << " s";
            EXPECT_NEAR(gps.mslAltitudeFeet, m2ft(expected), 1e-3 / 0.3048) << "at " << gps.time << " s";
            ++compared;
        }
        EXPECT_GT(compared, 0);
    }
}
