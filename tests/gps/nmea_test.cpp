// SPDX-License-Identifier: GPL-2.0-or-later
#include "nmea_fixture.h"

#include "geo/units.h"
#include "gps/geoid.h"
#include "gps/gps.h"
#include "gps/nmea.h"

#include "support/xorshift.h"

#include <gtest/gtest.h>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using gpstest::feed;
using gpstest::resetGps;
using gpstest::sentence;
using gpstest::visible;

namespace {

// 12:35:19 UTC, 48 07.038 N, 11 31.000 E, 545.4 m.
const std::string GGA_BODY = "GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
// 43200 + 2100 + 19 = 45319, a whole number far below 2^24, so a float holds it exactly and
// comparing it with == is sound.
constexpr float GGA_TIME = 12 * 3600 + 35 * 60 + 19;

// The time alone can't prove that a position was stored: a GGA without a fix also moves gps.time.
// latMinutes then still has the -70 that resetGps leaves, which is no possible value for minutes.
// Call resetGps before the feed, or the position of an earlier sentence counts as taken.
bool fixTaken(float time) { return gps.time == time && gps.latMinutes != -70.0f; }

// A GGA whose text from '$' to the last checksum digit is exactly `length` characters.
std::string ggaOfLength(std::size_t length)
{
    // The filler is commas, so a long sentence gains empty fields after a filled last GGA field
    // and stays well formed apart from its length.
    std::string body = GGA_BODY + "0000";
    // The 4 stands for '$', '*' and two checksum digits. The body is 68 characters here, so a
    // length of 255 adds 183 commas. A length below 72 would wrap the unsigned subtraction and ask
    // for a huge string.
    body += std::string(length - body.size() - 4, ',');
    std::string s = sentence(body);
    // CR and LF come on top of the counted length, hence the 2.
    EXPECT_EQ(s.size(), length + 2);
    return s;
}

} // namespace

TEST(NmeaFraming, OnlyCompleteSentencesWithMatchingChecksumsAreTaken)
{
    // GGA_BODY sums to 69, a checksum without a letter, so this sentence can't show how lower-case
    // digits are read. That is what withLetters is for: one more '2' (0x32) turns 69 into 5B.
    const std::string good = sentence(GGA_BODY);
    const std::string bare = good.substr(0, good.size() - 2); // without CR LF
    const std::string withLetters = sentence(GGA_BODY + "2");  // checksum 5B
    // Guards the premise of the lower-case row below: if GGA_BODY is edited and the sum changes,
    // the row would otherwise put a wrong checksum in place and fail for a misleading reason.
    ASSERT_NE(withLetters.find("*5B"), std::string::npos);
    std::string wrongSum = good;
    // Counting back from the end come LF, CR and then the last checksum digit, so size() - 3 is
    // that digit. Choosing between '0' and '1' makes sure the new digit differs from the old one,
    // whatever it was.
    wrongSum[wrongSum.size() - 3] = wrongSum[wrongSum.size() - 3] == '0' ? '1' : '0';

    struct Case {
        const char* what;
        std::string input;
        bool taken;
    };
    // A sentence ends at CR LF; a lone CR or LF doesn't end it, though a second CR before the LF
    // is tolerated. A '$' always starts afresh, which rescues the good sentence behind a broken
    // one but costs the sentence that has a '$' in its middle. The length limit of 255 counts from
    // '$' to the last checksum digit, without CR LF.
    const std::vector<Case> cases = {
        {"CR LF", good, true},
        {"lower-case checksum", withLetters.substr(0, withLetters.size() - 4) + "5b\r\n", true},
        {"LF without CR", bare + "\n", false},
        {"CR without LF", bare + "\r", false},
        {"CR CR LF", bare + "\r\r\n", true},
        {"byte between CR and LF", bare + "\rX\n", false},
        {"wrong checksum", wrongSum, false},
        {"non-hex checksum digit", bare.substr(0, bare.size() - 1) + "G\r\n", false},
        {"one checksum digit", bare.substr(0, bare.size() - 1) + "\r\n", false},
        {"no checksum", "$" + GGA_BODY + "\r\n", false},
        {"junk before the sentence", std::string("\x01\xff garbage ,,*12") + good, true},
        {"'$' restarts the sentence", "$GPGGA,1235" + good, true},
        {"'$' inside cuts the start off", good.substr(0, 20) + "$" + good.substr(21), false},
        {"NUL inside", good.substr(0, 10) + std::string(1, '\0') + good.substr(10), false},
        {"LF-only line is dropped by the next '$'", bare + "\n" + sentence("GPGSV,1,1,00"), false},
        {"255 characters", ggaOfLength(255), true},
        {"256 characters", ggaOfLength(256), false},
        {"too short to be a sentence", sentence("GPGG"), false},
    };
    for (const Case& c : cases) {
        // Each row carries the same time and place, so without a reset a row that is rejected
        // would still see the values of the row before it. Some rows also end with an unfinished
        // line, which must not run into the next input.
        resetGps();
        feed(c.input);
        EXPECT_EQ(fixTaken(GGA_TIME), c.taken) << c.what << ": " << visible(c.input);
    }
}

TEST(NmeaFraming, SentencesSpanReadsAndLongLinesDoNotLeak)
{
    resetGps();
    const std::string good = sentence(GGA_BODY);
    // With one byte per call, the line under construction, its checksum and the CR before the LF
    // must all survive from one call to the next.
    for (char c : good) {
        parseNmeaBuffer(&c, 1);
    }
    EXPECT_TRUE(fixTaken(GGA_TIME)) << "fed one byte per read";

    // A line that overflows is dropped whole; its tail does not turn into a sentence.
    resetGps();
    // The good sentence loses its '$' here, so its text and checksum follow the 300 letters with
    // no new starting point. The parser has to keep discarding until the next '$', which the
    // following feed supplies.
    feed("$" + std::string(300, 'A') + good.substr(1));
    EXPECT_FALSE(fixTaken(GGA_TIME));
    feed(good);
    EXPECT_TRUE(fixTaken(GGA_TIME)) << "the parser goes on after an overflow";

    resetGps();
    // An empty read, a negative length and a null buffer must all return without keeping a byte.
    // lineLength shows that, while the GPS record alone would look the same if some bytes had been
    // buffered.
    parseNmeaBuffer(good.data(), 0);
    parseNmeaBuffer(good.data(), -1);
    parseNmeaBuffer(nullptr, 5);
    EXPECT_EQ(nmeaParserState().lineLength, 0);
}

TEST(NmeaDispatch, AnyTalkerIsHandledAndOtherTypesIgnored)
{
    // substr(2) cuts off "GP" so that another talker can take its place, and sentence() then
    // computes the checksum for the new text. The rest of the GGA stays the same, so the talker is
    // the sole difference between the rounds.
    for (const char* talker : {"GP", "GN", "GL", "GA", "GB", "II"}) {
        resetGps();
        std::string s = sentence(talker + GGA_BODY.substr(2));
        feed(s);
        EXPECT_TRUE(fixTaken(GGA_TIME)) << visible(s);
    }
    resetGps();
    feed(sentence("GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"));
    EXPECT_TRUE(fixTaken(GGA_TIME)) << "GN RMC";
    EXPECT_EQ(gps.day, 23);

    resetGps();
    // Each satellite takes four fields, so the second one starts at 66 and lands in entry 1.
    feed(sentence("GLGSV,1,1,02,65,10,100,30,66,20,200,40"));
    EXPECT_EQ(gps.satsInView, 2) << "GL GSV";
    EXPECT_EQ(gps.satellites[1].prn, 66);

    resetGps();
    // Both sentences have valid checksums and carry a time and a position, and the second even has
    // the complete fields of a GGA. Nothing but the type can be the reason for ignoring them, and
    // the time stays at the -1 of a reset record.
    feed(sentence("GPGLL,4807.038,N,01131.000,E,123519,A"));
    feed(sentence("GPXYZ,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
    EXPECT_EQ(gps.time, -1.0f) << "types that are not read change nothing";
}

TEST(NmeaGga, FieldRules)
{
    // FIX means that time and position were stored. CLOCK_ONLY means that the time moved and
    // gps.fix became 1 while the position stayed as it was. NOTHING covers what shows neither, in
    // particular a sentence that is rejected whole because of one bad field.
    enum Effect { FIX, CLOCK_ONLY, NOTHING };
    struct Case {
        const char* body;
        Effect effect;
    };
    // Degrees and minutes are checked separately: 4860.000 would add up to a valid 49 degrees but
    // is refused for its 60 minutes. The poles and the 180th meridian are valid.
    // 9000.0000000000001 passes because 1e-13 minutes is about 1.7e-15 degrees, less than half the
    // step between doubles near 90, so the sum is exactly 90. In 9000.00001 the excess of 1.7e-7
    // degrees survives and the sentence is refused. Seconds may reach 60.5 for a leap second, but
    // not 61.
    const std::vector<Case> cases = {
        {"GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", FIX},
        {"GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,0000", FIX},
        {"GPGGA,123519,4807.038,N,01131.000,E,2,08,0.9,545.4,M,46.9,M,,", FIX},
        {"GPGGA,123519,4807.038,N,01131.000,E,4,08,0.9,545.4,M,46.9,M,,", FIX},
        {"GPGGA,123519,4807.038,,01131.000,,1,,,,,,,,", FIX},                // empty fields keep defaults
        {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,-12.5,M,46.9,M,,", FIX}, // below the ellipsoid
        {"GPGGA,123560.5,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,,,", FIX},   // leap second
        {"GPGGA,123519,4807.038,N,01131.000,E,0,00,,,,,,,", CLOCK_ONLY},
        {"GPGGA,123519,4807.038,N,01131.000,E,,00,,,,,,,", CLOCK_ONLY},      // empty quality is no fix
        {"GPGGA,123519,,,,,0,00,,,,,,,", CLOCK_ONLY},
        {"GPGGA,,,,,,0,00,,,,,,,", NOTHING},                                  // no time: earlier than any
        {"GPGGA,123519,,,,,1,08,0.9,545.4,M,46.9,M,,", NOTHING},               // a fix without a place
        {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M", NOTHING}, // 12 fields
        {"GPGGA,123519,4807.038,X,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,4807.038,N,01131.000,Q,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        // Times and places that cannot exist.
        {"GPGGA,243519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,126019,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123561,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,995959,4807.038,N,01131.000,E,0,00,,,,,,,", NOTHING},
        {"GPGGA,123519,9107.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,9030.000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,9000.00001,S,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,4807.038,N,18000.0001,W,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        // At the limits themselves, and a hair beyond that the sum's rounding takes away.
        {"GPGGA,123519,9000.000,N,18000.000,E,1,08,0.9,545.4,M,46.9,M,,", FIX},
        {"GPGGA,123519,9000.0000000000001,S,17959.9999,W,1,08,0.9,545.4,M,46.9,M,,", FIX},
        {"GPGGA,123519,4860.000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,4807.038,N,18131.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,4807.038,N,01160.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        // Malformed numbers.
        {"GPGGA,1235,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123519.00x,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,48nan,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,nan,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,4807.038,N,01131.000,E,1,08,inf,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,0x1p3,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,5e2,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9, 545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,4807.038,N,01131.000,E,1,99999999999,0.9,545.4,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,99999999999", NOTHING},
        {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,1e999,M,46.9,M,,", NOTHING},
        {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,-,M,46.9,M,,", NOTHING},
    };
    const float t = 12 * 3600 + 35 * 60 + 19;
    for (const Case& c : cases) {
        resetGps();
        feed(sentence(c.body));
        // Two times count as a fix: the usual 45319 and the 45360.5 of the leap second row, which
        // a float also holds exactly. The position decides first; the clock is considered if no
        // position was stored, and then gps.fix must be 1 as well.
        Effect seen = fixTaken(t) || (gps.time == 12 * 3600 + 35 * 60 + 60.5f && gps.latMinutes != -70.0f) ? FIX
            : gps.time == t && gps.fix == 1                                                                ? CLOCK_ONLY
                                                                                                           : NOTHING;
        EXPECT_EQ(seen, c.effect) << c.body;
        // If a clock without a fix moved the batch clock too, a fix with a slightly earlier time
        // that arrives afterwards would be dropped as old.
        if (c.effect == CLOCK_ONLY) {
            EXPECT_EQ(nmeaParserState().pending.time, 0.0f) << c.body << ": a clock without a fix starts no batch";
        }
    }
}

TEST(NmeaGga, StoresWhatTheSentenceSays)
{
    resetGps();
    // South, west, a negative altitude and feet in one sentence, so that a lost sign or a mixed-up
    // unit shows. The last second before midnight with a fraction does the same for the time
    // fields.
    feed(sentence("GPGGA,235959.50,3345.1234,S,15112.5000,W,1,11,0.8,-25.0,F,20.1,M,,"));
    EXPECT_FLOAT_EQ(gps.time, 23 * 3600 + 59 * 60 + 59.5f);
    EXPECT_EQ(gps.hour, 23);
    EXPECT_EQ(gps.minute, 59);
    EXPECT_FLOAT_EQ(gps.second, 59.5f);
    EXPECT_EQ(gps.latDegrees, 33);
    EXPECT_FLOAT_EQ(gps.latMinutes, 45.1234f);
    EXPECT_EQ(gps.north, 0);
    EXPECT_EQ(gps.lonDegrees, 151);
    EXPECT_FLOAT_EQ(gps.lonMinutes, 12.5f);
    EXPECT_EQ(gps.east, 0);
    // Latitude is stored in radians, negative in the south. The tolerance leaves room for minutes
    // that were rounded to float: half a float step near 45 minutes is 1.9e-6 minutes, or about
    // 5.5e-10 radians.
    EXPECT_NEAR(gps.latitude, -(33 + 45.1234 / 60) * 3.141592653589793 / 180, 1e-9);
    // The sign is the reverse of the common convention, so code that hands this longitude to a
    // function expecting east as positive must negate it, as the geoid check further down does.
    EXPECT_NEAR(gps.longitude, (151 + 12.5 / 60) * 3.141592653589793 / 180, 1e-9) << "west is positive";
    EXPECT_DOUBLE_EQ(gps.altitudeFeet, -25.0);
    // This count comes from the GGA itself, as no GSV was fed after the reset.
    EXPECT_EQ(gps.satsInView, 11);
    // 4 stands for a fix whose dimension is unknown: a GGA says that there is a fix, and a GSA is
    // needed to tell 2D from 3D.
    EXPECT_EQ(gps.fix, 4);
}

// A decimal reads as the float of its double quotient, mantissa / 10^n:
// read through the minutes of a GGA, at random and at the decimals of 15
// digits nearest the half-way points between two floats, where only the
// quotient can tell which float is meant.
TEST(NmeaNumbers, DecimalsReadAsTheFloatOfTheirQuotient)
{
    std::vector<std::string> texts;
    // The seed is fixed so that each run reads the same numbers and a failure can be repeated.
    testutil::XorShift random(0xBB67AE8584CAA73Bu);
    const auto next = [&random] { return random.next(); };
    for (int k = 0; k < 3000; ++k) {
        // Two digits from 10 to 59 can follow the degrees directly and remain valid minutes.
        const auto whole = 10 + next() % 50;
        // With two digits before the point, at most 13 decimals keep the whole number at 15
        // digits. That is below 2^53, so the mantissa converts to double without rounding.
        const int decimals = 1 + static_cast<int>(next() % 13);
        std::string fraction;
        for (int d = 0; d < decimals; ++d) {
            fraction += static_cast<char>('0' + next() % 10);
        }
        texts.push_back(std::to_string(whole) + "." + fraction);
    }
    for (int k = 0; k < 3000; ++k) {
        const float f = 10.0f + static_cast<float>(next() % 50'000'000) * 1e-6f;
        // The midpoint of two neighbouring floats needs one bit more than a float has, so a double
        // holds it exactly.
        const double halfWay = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 100.0f))) / 2;
        char text[32];
        // Fifteen significant digits mean up to 13 decimals here, which puts the text a tiny step
        // to one side of the midpoint or right on it. An error in the last bits before the
        // conversion to float is then enough to pick the wrong neighbour.
        std::snprintf(text, sizeof text, "%.15g", halfWay);
        texts.push_back(text);
    }
    // Powers of ten up to 10^15 are exact in a double, so building them by repeated multiplication
    // adds no error.
    std::array<double, 16> powers {1};
    for (std::size_t i = 1; i < powers.size(); ++i) {
        powers[i] = powers[i - 1] * 10;
    }
    for (const std::string& text : texts) {
        const std::size_t point = text.find('.');
        ASSERT_NE(point, std::string::npos) << text;
        // Dropping the point gives the mantissa, and the digits behind the point give the power.
        // For 12.375 the point is at index 2 of 6 characters, so the quotient is 12375 / 10^3.
        const std::uint64_t mantissa = std::stoull(text.substr(0, point) + text.substr(point + 1));
        // Both operands are exact, so the division rounds once and the cast to float below rounds
        // a second time. The parser must go through the same two roundings; converting the text
        // straight to the nearest float may differ at the midpoints.
        const double quotient = static_cast<double>(mantissa) / powers[text.size() - point - 1];
        const auto expected = static_cast<float>(quotient);
        resetGps();
        // The number becomes the minutes of 48 degrees because latMinutes gives it back as a plain
        // float, with no unit conversion in between.
        feed(sentence("GPGGA,123519.00,48" + text + ",N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
        // Comparing the bits permits no tolerance; one float step off is a failure.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(gps.latMinutes), std::bit_cast<std::uint32_t>(expected)) << text;
    }
}

// The GGA altitude is above mean sea level; a receiver that fills the geoid
// separation has corrected it, one that leaves the separation empty may not have.
TEST(NmeaGga, AltitudeIsCorrectedByOurGeoidOnlyWithoutTheReceiversSeparation)
{
    struct Case {
        const char* what;
        const char* altitudeToSeparation; // fields 9 to 12
        bool separationGiven;
    };
    const std::vector<Case> cases = {
        {"separation given", "545.4,M,46.9,M", true},
        {"separation of zero given", "545.4,M,0.0,M", true},
        {"negative separation given", "545.4,M,-22.1,M", true},
        {"feet, separation given", "1789.4,F,46.9,M", true},
        {"separation empty", "545.4,M,,M", false},
        {"separation and its unit empty", "545.4,M,,", false},
        {"feet, separation empty", "1789.4,F,,M", false},
    };
    for (const Case& c : cases) {
        resetGps();
        // The two commas added at the end supply fields 13 and 14, without which the GGA would be
        // too short and be ignored.
        std::string text = sentence(std::string("GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,")
                                    + c.altitudeToSeparation + ",,");
        feed(text);
        // Our geoid at the position as the record holds it: about 47 m here.
        double separation = c.separationGiven ? 0.0 : geoidSeparation(rad2deg(gps.latitude), -rad2deg(gps.longitude));
        // Where no separation is given, the expected correction must be clearly different from
        // zero; otherwise the rows below would pass even if the parser applied none.
        EXPECT_TRUE(c.separationGiven || separation > 40.0) << separation;
        // The expected value is rounded to float first, since the record is expected to hold the
        // altitude at float precision even though it is compared as a double.
        EXPECT_DOUBLE_EQ(gps.mslAltitudeMeters, static_cast<float>(gps.altitudeMeters - separation))
            << c.what << ": " << visible(text);
        EXPECT_DOUBLE_EQ(gps.mslAltitudeFeet, static_cast<float>(gps.altitudeFeet - m2ft(separation)))
            << c.what << ": " << visible(text);
        // The first unit letter belongs to the altitude, the later M to the separation. In
        // "1789.4,F,46.9,M" the F is found at 6 and the M at 13, so the altitude is in feet. If
        // there is no F, find returns npos, the largest value, and metres win.
        bool meters = std::string(c.altitudeToSeparation).find(",M") < std::string(c.altitudeToSeparation).find(",F");
        // stod stops at the first comma and so reads just the altitude from the text.
        EXPECT_DOUBLE_EQ(meters ? gps.altitudeMeters : gps.altitudeFeet,
                         static_cast<float>(std::stod(c.altitudeToSeparation)))
            << c.what << ": the reported altitude stays as received";
    }
}

TEST(NmeaRmc, FieldRules)
{
    struct Case {
        const char* body;
        bool taken;
        int day;
        int year;
    };
    // A missing or short date doesn't cost the position: the sentence is taken with day -1 and
    // year 1999. A letter inside the date is a malformed number and rejects the sentence whole.
    // Rejected rows show day -65 and year 0, the values after a reset. Two-digit years fall on
    // both sides of 2000: 94 gives 1994 and 14 gives 2014.
    const std::vector<Case> cases = {
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", true, 23, 1994},
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230314,003.1,W,A", true, 23, 2014},
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1", true, 23, 1994}, // no variation side
        {"GPRMC,123519,A,4807.038,N,01131.000,E,,,230394,,", true, 23, 1994},
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,23039,003.1,W", true, -1, 1999}, // short date
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,,003.1,W", true, -1, 1999},
        {"GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", false, -65, 0},
        {"GPRMC,123519,,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", false, -65, 0},
        {"GPRMC,123519,X,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", false, -65, 0},
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394", false, -65, 0}, // 9 fields
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,X", false, -65, 0},
        {"GPRMC,,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", false, -65, 0},
        {"GPRMC,123519,A,,,,,022.4,084.4,230394,003.1,W", false, -65, 0},
        {"GPRMC,253519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", false, -65, 0},
        {"GPRMC,123519,A,4807.038,N,01131.000,E,nan,084.4,230394,003.1,W", false, -65, 0},
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,inf,230394,003.1,W", false, -65, 0},
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,23a394,003.1,W", false, -65, 0},
    };
    for (const Case& c : cases) {
        resetGps();
        feed(sentence(c.body));
        EXPECT_EQ(fixTaken(GGA_TIME), c.taken) << c.body;
        EXPECT_EQ(gps.day, c.day) << c.body;
        EXPECT_EQ(gps.year, c.year) << c.body;
    }

    resetGps();
    feed(sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"));
    EXPECT_EQ(gps.month, 3);
    // The f suffix matters: the record holds the float nearest 22.4, which as a double is too far
    // from 22.4 for this comparison. The converted speed and the magnetic course get a tolerance
    // instead.
    EXPECT_DOUBLE_EQ(gps.speedKnots, 22.4f);
    EXPECT_NEAR(gps.speedKmh, 22.4 * 1.852, 1e-5);
    EXPECT_DOUBLE_EQ(gps.trueCourse, 84.4f);
    EXPECT_NEAR(gps.magneticCourse, 84.4 + 3.1, 1e-5) << "west variation adds";
}

TEST(NmeaBatch, SentencesOfOneTimeMakeOneBatch)
{
    // The minutes 7, 8 and 9 identify which of the three sentences supplied the position.
    const std::string ggaA = sentence("GPGGA,100000,4807.000,N,01131.000,E,1,08,0.9,500.0,M,,,,");
    const std::string ggaB = sentence("GPGGA,100000,4808.000,N,01132.000,E,1,08,0.9,600.0,M,,,,");
    const std::string ggaEarlier = sentence("GPGGA,095959,4809.000,N,01133.000,E,1,08,0.9,700.0,M,,,,");

    resetGps();
    feed(ggaA + ggaB);
    EXPECT_FLOAT_EQ(gps.latMinutes, 7.0f) << "a second GGA of the same time in one read is ignored";
    feed(ggaEarlier);
    EXPECT_FLOAT_EQ(gps.latMinutes, 7.0f) << "an earlier time is ignored";
    feed(ggaB);
    EXPECT_FLOAT_EQ(gps.latMinutes, 7.0f) << "the same time in a later read is ignored too";

    // A clock without a fix moves the displayed time, not the batch clock.
    resetGps();
    feed(ggaA);
    // From here on two clocks differ: the displayed time is 36010 while the batch clock stays at
    // 36000.
    feed(sentence("GPGGA,100010,,,,,0,00,,,,,,,"));
    EXPECT_FLOAT_EQ(gps.time, 36010.0f);
    EXPECT_EQ(gps.fix, 1);
    EXPECT_FLOAT_EQ(nmeaParserState().pending.time, 36000.0f);
    // 36005 lies between the two clocks. It is later than the batch clock and therefore taken, and
    // the displayed time steps back from 36010 to 36005.
    feed(sentence("GPGGA,100005,4810.000,N,01131.000,E,1,08,0.9,500.0,M,,,,"));
    EXPECT_FLOAT_EQ(gps.latMinutes, 10.0f);
    EXPECT_FLOAT_EQ(gps.time, 36005.0f);
    EXPECT_EQ(gps.fix, 4);

    // A void RMC changes nothing.
    feed(sentence("GPRMC,100006,V,4811.000,N,01131.000,E,022.4,084.4,230394,003.1,W"));
    EXPECT_FLOAT_EQ(gps.latMinutes, 10.0f);
    EXPECT_FLOAT_EQ(gps.time, 36005.0f);
    EXPECT_EQ(gps.day, -65);
    EXPECT_EQ(gps.speedKnots, -100.0);

    // GGA and RMC of one time: position and altitude from the GGA, speed and date from the RMC.
    resetGps();
    feed(sentence("GPGGA,100000,4807.000,N,01131.000,E,1,08,0.9,500.0,M,,,,")
         + sentence("GPRMC,100000,A,4807.000,N,01131.000,E,010.0,090.0,230394,,"));
    // The altitude can come from nowhere but the GGA, and the speed and date from nowhere but the
    // RMC, so these checks prove that neither sentence displaced the other.
    EXPECT_DOUBLE_EQ(gps.altitudeMeters, 500.0);
    EXPECT_DOUBLE_EQ(gps.speedKnots, 10.0);
    EXPECT_EQ(gps.day, 23);
}

// What a batch sets and what is set at once (the satellites in view of a
// GSV, the clock of a GGA without a fix) end in the order of the stream,
// however the reads split it.
TEST(NmeaBatch, BatchAndImmediateUpdatesFollowTheStream)
{
    const std::string gga = sentence("GPGGA,100000,4807.000,N,01131.000,E,1,08,0.9,500.0,M,,,,");
    const std::string rmc = sentence("GPRMC,100000,A,4807.000,N,01131.000,E,010.0,090.0,230394,,");
    const std::string gsv = sentence("GPGSV,1,1,11,07,06,336,17");
    const std::string noFix = sentence("GPGGA,100001,,,,,0,00,,,,,,,");
    struct Case {
        const char* what;
        std::string stream;
        int satsInView;
        float time;
    };
    // The GGA counts 8 satellites and the GSV 11, so the number shown tells which came last. In
    // the first row the RMC closes the stream, and completing the batch must not bring the GGA's 8
    // back over the GSV's 11. The 00 of the GGA without a fix doesn't replace the count either.
    const std::vector<Case> cases = {
        {"GSV after the GGA", gga + gsv + rmc, 11, 36000.0f},
        {"GSV before the GGA", rmc + gsv + gga, 8, 36000.0f},
        {"clock without a fix after the batch", gga + rmc + noFix, 8, 36001.0f},
        // A count below zero is no count: it neither shows nor displaces the GGA's.
        {"GSV of a negative count after the GGA", gga + sentence("GPGSV,4,2,-5,09,16,9") + rmc, 8, 36000.0f},
        {"GGA of a negative count after the GSV", rmc + gsv + sentence("GPGGA,100000,4807.000,N,01131.000,E,1,-3,0.9,500.0,M,,,,"), 11, 36000.0f},
    };
    for (const Case& c : cases) {
        // With the whole stream in one read, batch and immediate updates meet within a single
        // call; reads of 50 bytes cut through sentences, and single bytes separate every step. The
        // outcome has to be the same each time.
        for (std::size_t readSize : {c.stream.size(), std::size_t {50}, std::size_t {1}}) {
            resetGps();
            for (std::size_t at = 0; at < c.stream.size(); at += readSize) {
                feed(c.stream.substr(at, readSize));
            }
            EXPECT_EQ(gps.satsInView, c.satsInView) << c.what << ", reads of " << readSize << " bytes";
            EXPECT_FLOAT_EQ(gps.time, c.time) << c.what << ", reads of " << readSize << " bytes";
        }
    }
}

TEST(NmeaBatch, ImpossibleTimesDoNotBlockLaterFixes)
{
    resetGps();
    feed(sentence("GPGGA,100000,4807.000,N,01131.000,E,1,08,0.9,500.0,M,,,,"));
    // Taken as numbers, 995999 would be 360039 seconds and 235999 would be 86439, both later than
    // any real time of day. If either reached the batch clock, the fix at 10:00:01 would look old
    // and be dropped, as would the rest of the day's.
    feed(sentence("GPRMC,995999,A,4807.000,N,01131.000,E,010.0,090.0,230394,,"));
    feed(sentence("GPGGA,235999,4807.000,N,01131.000,E,1,08,0.9,500.0,M,,,,"));
    feed(sentence("GPGGA,100001,4808.000,N,01131.000,E,1,08,0.9,500.0,M,,,,"));
    EXPECT_FLOAT_EQ(gps.time, 36001.0f);
    EXPECT_FLOAT_EQ(gps.latMinutes, 8.0f);
}

// Times count from midnight, so the first second of a new day looks earlier than the last one of
// the old day. Of the two sentences, just the RMC has a date, and a changed date is what lets the
// batch clock go back.
TEST(NmeaBatch, MidnightRolloverFollowsTheRmcDate)
{
    const std::string beforeMidnight = sentence("GPGGA,235959,4807.000,N,01131.000,E,1,08,0.9,500.0,M,,,,")
        + sentence("GPRMC,235959,A,4807.000,N,01131.000,E,010.0,090.0,080319,,");
    resetGps();
    feed(beforeMidnight);
    ASSERT_EQ(gps.day, 8);
    // The GGA of the new day comes before its RMC and is still "earlier".
    feed(sentence("GPGGA,000000,4808.000,N,01131.000,E,1,08,0.9,500.0,M,,,,")
         + sentence("GPRMC,000000,A,4809.000,N,01131.000,E,010.0,090.0,090319,,"));
    // Day, time and position are checked together because the new day has to replace the old batch
    // as a unit.
    EXPECT_EQ(gps.day, 9);
    EXPECT_FLOAT_EQ(gps.time, 0.0f);
    EXPECT_FLOAT_EQ(gps.latMinutes, 9.0f) << "the position of the RMC, the GGA was dropped";
    feed(sentence("GPGGA,000001,4810.000,N,01131.000,E,1,08,0.9,500.0,M,,,,"));
    EXPECT_FLOAT_EQ(gps.time, 1.0f);
    EXPECT_FLOAT_EQ(gps.latMinutes, 10.0f);

    // Both sides of midnight in one read: the new day's batch wins, whole.
    resetGps();
    // 235960 is a leap second and puts the batch clock at 86400, the highest value it can sensibly
    // reach before 000000 follows in the same read.
    feed(beforeMidnight);
    feed(sentence("GPRMC,235960,A,4807.000,N,01131.000,E,010.0,090.0,080319,,")
         + sentence("GPRMC,000000,A,4811.000,N,01131.000,E,010.0,090.0,090319,,"));
    EXPECT_EQ(gps.day, 9);
    EXPECT_FLOAT_EQ(gps.time, 0.0f);
    EXPECT_EQ(gps.hour, 0) << "time of day and hour come from the same sentence";
    EXPECT_FLOAT_EQ(gps.latMinutes, 11.0f);

    // A short date counts as a new day once, then as the day it is.
    resetGps();
    feed(beforeMidnight);
    // Noon is earlier than 23:59:59, but the empty date reads as day -1, which differs from day 8
    // and so counts as a day change.
    feed(sentence("GPRMC,120000,A,4812.000,N,01131.000,E,010.0,090.0,,,"));
    EXPECT_EQ(gps.day, -1);
    EXPECT_EQ(gps.year, 1999);
    EXPECT_FLOAT_EQ(gps.time, 43200.0f) << "the batch clock moved back with the day change";
    // The day is again -1, equal to the stored one, so the usual rule holds and 11:00 after 12:00
    // is dropped.
    feed(sentence("GPRMC,110000,A,4813.000,N,01131.000,E,010.0,090.0,,,"));
    EXPECT_FLOAT_EQ(gps.latMinutes, 12.0f) << "an earlier time of the same (unknown) day is dropped";
}

TEST(NmeaGsa, FixModeAtOnceDataForTheBatchInProgress)
{
    const std::string gga = sentence("GPGGA,100000,4807.000,N,01131.000,E,1,08,0.9,500.0,M,,,,");
    const std::string rmc = sentence("GPRMC,100000,A,4807.000,N,01131.000,E,010.0,090.0,230394,,");
    // Twelve satellite fields follow the mode, five of them filled: 04, 05, 09, 12 and 24. The
    // gaps between them show that filled fields are counted, wherever they stand. The last three
    // values are the dilutions of precision.
    const std::string gsa3 = sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");

    resetGps();
    feed(gsa3 + gga + rmc);
    EXPECT_EQ(gps.fix, 3) << "GSA sets the mode at once; the later GGA's 4 does not lower it";
    EXPECT_EQ(gps.satsUsed, 0) << "GSA before any batch keeps no data";

    resetGps();
    feed(gga + rmc + gsa3);
    EXPECT_EQ(gps.satsUsed, 5) << "five fields read as satellite numbers";
    EXPECT_FLOAT_EQ(nmeaParserState().pending.pdop, 2.5f);
    EXPECT_FLOAT_EQ(nmeaParserState().pending.vdop, 2.1f);

    // Receivers that send GGA, GSA, GSV, RMC: the GSA belongs to the batch of
    // the GGA before it, read in one piece or byte by byte.
    const std::string second = sentence("GPGGA,100001,4807.000,N,01131.000,E,1,08,0.9,500.0,M,,,,") + gsa3
        + sentence("GPGSV,1,1,01,07,06,336,17")
        + sentence("GPRMC,100001,A,4807.000,N,01131.000,E,010.0,090.0,230394,,");
    for (std::size_t readSize : {second.size(), std::size_t {64}, std::size_t {1}}) {
        resetGps();
        for (std::size_t at = 0; at < second.size(); at += readSize) {
            feed(second.substr(at, readSize));
        }
        EXPECT_EQ(gps.satsUsed, 5) << "reads of " << readSize << " bytes";
        EXPECT_DOUBLE_EQ(gps.speedKnots, 10.0) << "reads of " << readSize << " bytes";
    }

    // The GSA of the batch in progress counts even once the batch was shown.
    resetGps();
    feed(gga + rmc);
    // Makes sure that the 5 checked below comes from the GSA fed afterwards and not from earlier
    // sentences.
    ASSERT_EQ(gps.satsUsed, 0);
    feed(gsa3);
    EXPECT_EQ(gps.satsUsed, 5) << "in a later read";
    // This GSA lists two satellites. A result of 2 would mean that it replaced the first one, and
    // 7 that the two were added up.
    feed(sentence("GPGSA,A,3,04,05,,,,,,,,,,,2.5,1.3,2.1"));
    EXPECT_EQ(gps.satsUsed, 5) << "the first GSA of a batch stands (one per constellation)";

    resetGps();
    feed(gga + rmc + sentence("GPGSA,A,1,04,05,,,,,,,,,,,,"));
    EXPECT_EQ(gps.fix, 1);
    EXPECT_EQ(gps.satsUsed, 0) << "mode 1 keeps no data";
    // A fix of 3 survives a later GGA, but 1 means no fix and has to give way to the GGA's report.
    feed(sentence("GPGGA,100001,4807.000,N,01131.000,E,1,08,0.9,500.0,M,,,,"));
    EXPECT_EQ(gps.fix, 4) << "after no fix, a GGA with a fix reports a fix of unknown dimension";

    struct Case {
        const char* body;
        int fix;
    };
    // Rows with 0 are rejected sentences, as 0 is what a reset leaves. An empty selection field is
    // accepted while a wrong letter is not, and a field beyond the usual ones does no harm. The
    // vector is a temporary that the range-based for keeps alive until the loop ends.
    for (const Case& c : std::vector<Case> {
             {"GPGSA,M,2,04,05,,,,,,,,,,,1.0,1.0", 2},
             {"GPGSA,,2,04,05,,,,,,,,,,,1.0,1.0", 2},
             {"GPGSA,X,2,04,05,,,,,,,,,,,1.0,1.0", 0},
             {"GPGSA,A,2,04,05,,,,,,,,,,,1.0", 0},                 // 15 fields
             {"GPGSA,A,3,04,05,,,,,,,,,,,1.0,1.0,1.0,1", 3},       // system id of newer receivers
             {"GPGSA,A,3,04,x5,,,,,,,,,,,1.0,1.0,1.0", 0},
         }) {
        resetGps();
        feed(sentence(c.body));
        EXPECT_EQ(gps.fix, c.fix) << c.body;
    }
}

TEST(NmeaGsv, SequencesFillTheSatelliteTable)
{
    // Elevation, azimuth and signal are derived from the satellite number, so an entry can be
    // checked against its index: number 5 is written as 5,5,15,25. The tail is added before
    // sentence() runs and is therefore covered by the checksum.
    auto gsv = [](int total, int number, int inView, int firstPrn, int count, const char* tail = "") {
        std::string body = "GPGSV," + std::to_string(total) + "," + std::to_string(number) + ","
            + std::to_string(inView);
        for (int i = 0; i < count; ++i) {
            int prn = firstPrn + i;
            body += "," + std::to_string(prn) + "," + std::to_string(prn % 90) + "," + std::to_string(prn * 3) + ","
                + std::to_string(20 + prn % 30);
        }
        return sentence(body + tail);
    };

    resetGps();
    feed(gsv(3, 1, 10, 1, 4) + gsv(3, 2, 10, 5, 4) + gsv(3, 3, 10, 9, 2));
    EXPECT_EQ(gps.satsInView, 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(gps.satellites[static_cast<std::size_t>(i)].prn, i + 1) << "entry " << i;
        // The azimuth shows that each satellite kept its own fields, which the number alone would
        // not.
        EXPECT_EQ(gps.satellites[static_cast<std::size_t>(i)].azimuth, (i + 1) * 3) << "entry " << i;
    }

    // The second message is missing: the third resets, the next first starts at entry 0.
    resetGps();
    feed(gsv(3, 1, 10, 1, 4) + gsv(3, 3, 10, 9, 2));
    EXPECT_EQ(gps.satellites[4].prn, 0) << "the third message after a gap is not stored";
    EXPECT_EQ(gps.satellites[8].prn, 0);
    // The new numbers start at 31 so that they can't be confused with the 1 to 4 that the first
    // message of the broken sequence left in the same entries.
    feed(gsv(3, 1, 10, 31, 4));
    EXPECT_EQ(gps.satellites[0].prn, 31);
    EXPECT_EQ(gps.satellites[3].prn, 34);

    // More than 24 in view: the first 24 are kept.
    resetGps();
    std::string all;
    for (int m = 1; m <= 7; ++m) {
        // Seven messages of four give numbers 1 to 28. The sixth fills entries 20 to 23, and the
        // seventh, with 25 to 28, finds the table full.
        all += gsv(7, m, 28, 1 + (m - 1) * 4, 4);
    }
    feed(all);
    // The count reported is the receiver's 28 and isn't cut to the size of the table.
    EXPECT_EQ(gps.satsInView, 28);
    for (int i = 0; i < GPS_MAX_SATELLITES; ++i) {
        EXPECT_EQ(gps.satellites[static_cast<std::size_t>(i)].prn, i + 1) << "entry " << i;
    }

    // Newer receivers end each message with a signal id; it is not a satellite.
    resetGps();
    // A full message takes 16 satellite fields, and the signal id makes a 17th. It must neither
    // begin a fifth satellite nor make the message look malformed, as that would break the
    // sequence before the second message.
    feed(gsv(2, 1, 6, 1, 4, ",1") + gsv(2, 2, 6, 5, 2, ",1"));
    EXPECT_EQ(gps.satellites[4].prn, 5) << "the sequence went on past the signal id";
    EXPECT_EQ(gps.satellites[5].prn, 6);

    // Empty fields read as -1; a missing signal-to-noise field ends the message.
    resetGps();
    // Satellite 7 has no elevation or signal, satellite 8 no azimuth, and the sentence ends after
    // the azimuth of satellite 9. That last satellite is still stored, with a signal of -1.
    feed(sentence("GPGSV,1,1,03,07,,123,,08,45,,30,09,10,200"));
    EXPECT_EQ(gps.satellites[0].elevation, -1);
    EXPECT_EQ(gps.satellites[0].snr, -1);
    EXPECT_EQ(gps.satellites[1].azimuth, -1);
    EXPECT_EQ(gps.satellites[2].prn, 9);
    EXPECT_EQ(gps.satellites[2].snr, -1);

    // A malformed message stores nothing and breaks the sequence.
    resetGps();
    // The bad field belongs to satellite 5 while satellite 6 is well formed, but the message is
    // refused as a whole.
    feed(gsv(2, 1, 6, 1, 4) + sentence("GPGSV,2,2,06,05,1x,15,20,06,10,18,20"));
    EXPECT_EQ(gps.satellites[4].prn, 0);
    // With the last message number back at 0, a further message 2 would not fit, and the table is
    // filled again from the next message 1.
    EXPECT_EQ(nmeaParserState().gsvLastMessage, 0);
}
