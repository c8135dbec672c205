// SPDX-License-Identifier: GPL-2.0-or-later
// The synthetic receiver output of the tests and benchmarks, held against
// what real receivers wrote: their checksums, and their positions written
// back from the degrees they stand for.
#include "support/synthetic_flight.h"
#include "support/testutil.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> fieldsOf(const std::string& body)
{
    std::vector<std::string> fields;
    std::stringstream in(body);
    for (std::string field; std::getline(in, field, ',');) {
        fields.push_back(field);
    }
    return fields;
}

// "ddmm.mmmm" or "dddmm.mmmm" and its hemisphere as signed degrees.
double degreesOf(const std::string& text, const std::string& hemisphere)
{
    const std::size_t degreeDigits = text.find('.') - 2;
    const double deg = std::atof(text.substr(0, degreeDigits).c_str()) + std::atof(text.c_str() + degreeDigits) / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -deg : deg;
}

// Two logs with four decimals of minutes, north-east and north-west.
TEST(SyntheticNmea, RebuildsTheSentencesOfRealReceivers)
{
    REQUIRE_TESTDATA("nmea/nl2008u.crlf.nmea", "nmea/myguide-3100.log");
    for (const char* log : {"nl2008u.crlf.nmea", "myguide-3100.log"}) {
        std::istringstream in(testutil::readFile(testutil::testdataDir() + "/nmea/" + log));
        int positions = 0;
        for (std::string line; std::getline(in, line);) {
            const std::size_t star = line.find('*');
            if (line.empty() || line[0] != '$' || star == std::string::npos) {
                continue;
            }
            const std::string body = line.substr(1, star - 1);
            EXPECT_EQ(synthetic::sentence(body), line + "\n") << log;
            const std::vector<std::string> f = fieldsOf(body);
            const bool rmc = f[0].ends_with("RMC");
            if ((rmc || f[0].ends_with("GGA")) && f.size() > 6 && !f[rmc ? 3 : 2].empty()) {
                const std::string& lat = f[rmc ? 3 : 2];
                const std::string& lon = f[rmc ? 5 : 4];
                const std::string& north = f[rmc ? 4 : 3];
                const std::string& east = f[rmc ? 6 : 5];
                EXPECT_EQ(synthetic::nmeaLatitude(degreesOf(lat, north)), lat + "," + north) << log << ": " << line;
                EXPECT_EQ(synthetic::nmeaLongitude(degreesOf(lon, east)), lon + "," + east) << log << ": " << line;
                ++positions;
            }
        }
        EXPECT_GT(positions, 0) << log;
    }
}

// Minutes that round up to 60 are a whole degree more, never "60.0000".
TEST(SyntheticNmea, CarriesRoundedMinutesIntoTheDegrees)
{
    struct Case {
        double deg;
        bool latitude;
        const char* text;
    } cases[] = {
        {45.99999999, true, "4600.0000,N"},
        {-151.99999999, false, "15200.0000,W"},
        {-0.5, true, "0030.0000,S"},
        {9.2, false, "00912.0000,E"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.latitude ? synthetic::nmeaLatitude(c.deg) : synthetic::nmeaLongitude(c.deg), c.text) << c.deg;
    }
}

} // namespace
