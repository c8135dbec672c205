// SPDX-License-Identifier: GPL-2.0-or-later
// The program's own number texts against the C library's: every value is
// formatted both ways and must match byte for byte, over the ranges each
// print of the program covers, at the rounding ties, and beyond the range
// that is formatted in integers (where the C library takes over).
#include "base/fixed_format.h"

#include "support/testutil.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string cLibrary(double v, int width, int decimals, bool left, bool zero)
{
    char text[512];
    if (left) { // the C library ignores 0 beside -
        std::snprintf(text, sizeof text, "%-*.*f", width, decimals, v);
    } else if (zero) {
        std::snprintf(text, sizeof text, "%0*.*f", width, decimals, v);
    } else {
        std::snprintf(text, sizeof text, "%*.*f", width, decimals, v);
    }
    return text;
}

std::string ours(double v, int width, int decimals, bool left, bool zero)
{
    char text[512];
    const int n = formatFixed(text, sizeof text, v, width, decimals, left, zero);
    EXPECT_EQ(n, static_cast<int>(std::strlen(text)));
    return text;
}

// Counts the mismatches and reports the first few of them.
class Compare {
public:
    void check(double v, int width, int decimals, bool left = false, bool zero = false)
    {
        const std::string want = cLibrary(v, width, decimals, left, zero);
        const std::string got = ours(v, width, decimals, left, zero);
        ++checked_;
        if (want != got && ++failures_ <= 10) {
            ADD_FAILURE() << "value " << std::hexfloat << v << std::defaultfloat << " width " << width
                          << " decimals " << decimals << (left ? " left" : "") << (zero ? " zero" : "") << ": \""
                          << got << "\" instead of \"" << want << "\"";
        }
    }
    ~Compare() { EXPECT_EQ(failures_, 0) << "of " << checked_; }

private:
    long checked_ = 0;
    long failures_ = 0;
};

struct Use {
    const char* what;
    int width;
    int decimals;
    bool zero;
    double lo;
    double hi;
};

// What the program prints: track points and their bounds, the route log, the
// data fields and the instrument's cross-track text.
const std::vector<Use> USES = {
    {"trkpt lat %f", 0, 6, false, -90, 90},
    {"trkpt lon %f", 0, 6, false, -180, 180},
    {"time seconds %06.3f", 6, 3, true, 0, 60},
    {"ele %.1f", 0, 1, false, -500, 9000},
    {"speed, course %.2f", 0, 2, false, 0, 360},
    {"route course %07.3f", 7, 3, true, -360, 360},
    {"route distance %.3f", 0, 3, false, 0, 40000},
    {"route altitude %.0f", 0, 0, false, -2000, 60000},
    {"route slope, fuel %.2f", 0, 2, false, -1000, 100000},
    {"field distance %7.3f", 7, 3, false, 0, 25000},
    {"field speed %5.1f", 5, 1, false, 0, 2000},
    {"field speed %7.2f", 7, 2, false, 0, 2000},
    {"field seconds %02.0f", 2, 0, true, 0, 60},
    {"xtk %6.2f", 6, 2, false, -20000, 20000},
    {"xtk %5.0f", 5, 0, false, -200000, 200000},
};

TEST(FixedFormat, MatchesTheCLibraryOverEachUse)
{
    std::mt19937_64 random(13);
    Compare compare;
    for (const Use& use : USES) {
        SCOPED_TRACE(use.what);
        std::uniform_real_distribution<double> value(use.lo, use.hi);
        for (int i = 0; i < 4000; ++i) {
            const double v = value(random);
            compare.check(v, use.width, use.decimals, false, use.zero);
            compare.check(-v, use.width, use.decimals, false, use.zero);
        }
        // The ends of the range, zero and its neighbours, negative zero.
        for (double v : {use.lo, use.hi, 0.0, -0.0, std::nextafter(0.0, 1.0), std::nextafter(0.0, -1.0)}) {
            compare.check(v, use.width, use.decimals, false, use.zero);
        }
    }
}

// Exact binary halves of the last decimal: n / 2^j has j decimals and ends in
// 5, so at decimals j - 1 it lies exactly between two texts (even wins), and
// the doubles next to it do not (nearest wins).
TEST(FixedFormat, RoundsTiesToEvenAndNeighboursToNearest)
{
    std::mt19937_64 random(5);
    Compare compare;
    for (int j = 1; j <= FIXED_MAX_DECIMALS + 1; ++j) {
        std::uniform_int_distribution<std::int64_t> numerator(0, std::int64_t{1} << (j + 20));
        for (int i = 0; i < 600; ++i) {
            const double tie = std::ldexp(static_cast<double>(numerator(random)), -j);
            for (double v : {tie, -tie, std::nextafter(tie, HUGE_VAL), std::nextafter(tie, -HUGE_VAL)}) {
                for (int decimals = 0; decimals <= FIXED_MAX_DECIMALS; ++decimals) {
                    compare.check(v, 0, decimals);
                }
            }
        }
    }
    // x.5, x.25, x.125 ... as decimal literals, and a few written-out answers.
    for (double v : {0.5, 1.5, 2.5, 3.5, 0.25, 0.75, 0.125, 0.375, 0.0625, 1e6 + 0.5, 59.9995, 2.675, 1.0005}) {
        for (int decimals = 0; decimals <= 4; ++decimals) {
            compare.check(v, 0, decimals);
            compare.check(-v, 0, decimals);
        }
    }
    EXPECT_EQ(ours(0.5, 0, 0, false, false), "0");
    EXPECT_EQ(ours(1.5, 0, 0, false, false), "2");
    EXPECT_EQ(ours(2.5, 0, 0, false, false), "2");
    EXPECT_EQ(ours(0.125, 0, 2, false, false), "0.12");
    EXPECT_EQ(ours(0.375, 0, 2, false, false), "0.38");
    EXPECT_EQ(ours(2.675, 0, 2, false, false), "2.67"); // the double lies below 2.675
    EXPECT_EQ(ours(-0.0, 0, 3, false, false), "-0.000");
    EXPECT_EQ(ours(-0.0004, 0, 3, false, false), "-0.000");
    EXPECT_EQ(ours(59.9996, 6, 3, false, true), "60.000");
    EXPECT_EQ(ours(-1.25, 7, 1, false, true), "-0001.2");
}

// Every kind of double: random bit patterns (subnormals, huge values, NaN,
// infinities) and magnitudes across the edge of what fits in 64 bits, with
// decimals beyond those formatted in integers.
TEST(FixedFormat, MatchesTheCLibraryOverAllDoubles)
{
    std::mt19937_64 random(42);
    Compare compare;
    std::uniform_int_distribution<int> decimals(0, FIXED_MAX_DECIMALS + 3);
    for (int i = 0; i < 20000; ++i) {
        double v = 0;
        const std::uint64_t bits = random();
        std::memcpy(&v, &bits, sizeof v);
        compare.check(v, 0, decimals(random));
    }
    std::uniform_real_distribution<double> exponent(-12, 21);
    for (int i = 0; i < 20000; ++i) {
        const double v = std::pow(10.0, exponent(random));
        compare.check(v, 0, decimals(random));
        compare.check(-v, 0, decimals(random));
    }
    for (int d = 0; d <= FIXED_MAX_DECIMALS; ++d) {
        const double edge = std::pow(10.0, 18 - d);
        for (double v : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, HUGE_VAL), edge / 2, 9.2e18, 1.8e19}) {
            compare.check(v, 0, d);
            compare.check(-v, 0, d);
        }
    }
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min()};
    for (double v : specials) {
        for (int d : {0, 3, 6}) {
            compare.check(v, 0, d);
            compare.check(v, 12, d, false, true);
            compare.check(v, 12, d, true, false);
        }
    }
}

TEST(FixedFormat, PadsLikeTheCLibrary)
{
    Compare compare;
    for (double v : {0.0, -0.0, 7.25, -7.25, 123.456789, -99999.5, 1e12, std::nan("")}) {
        for (int width = -12; width <= 24; ++width) {
            for (int decimals : {-1, 0, 1, 3, 6}) {
                compare.check(v, width, decimals < 0 ? 6 : decimals, false, false);
                compare.check(v, width, decimals < 0 ? 6 : decimals, true, false);
                compare.check(v, width, decimals < 0 ? 6 : decimals, false, true);
            }
        }
    }
    // A negative width is the - flag, negative decimals mean six.
    EXPECT_EQ(ours(1.5, -6, -1, false, false), cLibrary(1.5, 6, 6, true, false));
    EXPECT_EQ(ours(1.5, -6, 1, false, true), "1.5   ");
}

TEST(FixedFormat, StoresWhatFitsAndReturnsTheWholeLength)
{
    const std::string whole = cLibrary(-1234.5678, 12, 3, false, true);
    for (std::size_t size = 0; size <= whole.size() + 1; ++size) {
        char text[32];
        std::memset(text, 'x', sizeof text);
        const int n = formatFixed(size == 0 ? nullptr : text, size, -1234.5678, 12, 3, false, true);
        EXPECT_EQ(n, static_cast<int>(whole.size()));
        if (size > 0) {
            EXPECT_EQ(std::string(text), whole.substr(0, size - 1));
            EXPECT_EQ(text[size], 'x') << "wrote past the end at size " << size;
        }
    }
}

// The format texts the program expands, with the expander's fast paths and
// those it leaves to the C library side by side.
#define EXPECT_AS_SNPRINTF(...)                                                                                        \
    do {                                                                                                               \
        char want[600];                                                                                                \
        char got[600];                                                                                                 \
        const int wantLength = std::snprintf(want, sizeof want, __VA_ARGS__);                                         \
        const int gotLength = formatText(got, sizeof got, __VA_ARGS__);                                                \
        EXPECT_EQ(gotLength, wantLength);                                                                              \
        EXPECT_STREQ(got, want);                                                                                       \
    } while (false)

TEST(FixedFormat, ExpandsTheProgramsFormatsAsTheCLibrary)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> lat(-90, 90);
    std::uniform_real_distribution<double> lon(-180, 180);
    std::uniform_real_distribution<double> second(0, 60);
    std::uniform_real_distribution<double> any(-50000, 50000);
    for (int i = 0; i < 2000; ++i) {
        // The arguments are drawn first: the macro reads them twice.
        const double la = lat(random), lo = lon(random), la2 = lat(random), lo2 = lon(random);
        const double s = second(random), a = any(random), b = any(random), c = any(random), d = any(random);
        const double seconds = static_cast<double>(static_cast<float>(s));
        EXPECT_AS_SNPRINTF("<trkpt lat=\"%f\" lon=\"%f\">\n<time>%d-%02d-%02dT%02d:%02d:%06.3fZ</time>\n", la, lo,
            2024, 7, 9, 13, 5, seconds);
        EXPECT_AS_SNPRINTF("<bounds minlat=\"%f\" minlon=\"%f\" maxlat=\"%f\" maxlon=\"%f\"/>\n", la, lo, la2, lo2);
        EXPECT_AS_SNPRINTF("<%s>%.*f</%s>\n", "ele", 1, a, "ele");
        EXPECT_AS_SNPRINTF("Initial course to WP: %07.3f\u00b0\n", a / 100);
        EXPECT_AS_SNPRINTF("Estimated climb rate: %.2f m/s  %.0f Ft/min\n\n", b / 1000, c);
        EXPECT_AS_SNPRINTF("Slope: %.2f %%\n", d);
        EXPECT_AS_SNPRINTF("ETE: %2d:%02d:%02.0f    ", 1, 7, s);
        EXPECT_AS_SNPRINTF("XTK %6.2f NM|%5.0f Ft |%-9.3f|%*.*f", a / 1000, b, c, -9, 2, d);
    }
    EXPECT_AS_SNPRINTF("<number>%ld</number>\n", 1234567L);
    EXPECT_AS_SNPRINTF("%ld %5ld %-5ld| %05ld %d", -1L, 42L, -42L, -42L, -2147483647 - 1);
    EXPECT_AS_SNPRINTF("%lf %.f %.0f %.*f %.*f", 2.5, 2.5, 3.5, -3, 1.25, 3, 1.0005);
    // Left to the C library: other flags, conversions, precisions and lengths.
    EXPECT_AS_SNPRINTF("%+.2f % .1f %#.0f %e %g %.*s %5.2d %lld %lu %.12f %.10f", 1.5, 2.25, 3.0, 1e-7, 0.5, 3,
        "abcdef", 7, 12345678901LL, 99UL, 0.1, 1e-10);
    EXPECT_AS_SNPRINTF("%f %.3f %010.2f %-10.1f|", 1e300, -HUGE_VAL, std::nan(""), -std::nan(""));
    EXPECT_AS_SNPRINTF("%.1f %.2f", 1e25, -9.3e18);
}

TEST(FixedFormat, WritesFilesAsFprintf)
{
    testutil::TempDir dir;
    const std::string path = dir / "out.txt";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    const std::string longName(2000, 'n'); // longer than the text expanded on the stack
    std::string want;
    char line[2100];
    std::snprintf(line, sizeof line, "<ele>%.1f</ele>\n", 512.25);
    want += line;
    EXPECT_EQ(filePrintf(file, "<ele>%.1f</ele>\n", 512.25), static_cast<int>(std::strlen(line)));
    std::snprintf(line, sizeof line, "<name>%s</name> %f\n", longName.c_str(), -0.0);
    want += line;
    EXPECT_EQ(filePrintf(file, "<name>%s</name> %f\n", longName.c_str(), -0.0), static_cast<int>(std::strlen(line)));
    std::snprintf(line, sizeof line, "%f|\n", 1e300);
    want += line;
    EXPECT_EQ(filePrintf(file, "%f|\n", 1e300), static_cast<int>(std::strlen(line)));
    std::fclose(file);
    EXPECT_EQ(testutil::readFile(path), want);
    EXPECT_EQ(filePrintf(nullptr, "%d", 1), -1);
}

TEST(FixedFormat, FormatsStringsOfAnyLength)
{
    EXPECT_EQ(formatString("No route in %s: %d waypoint%s", "alps.gpx", 6, "s"), "No route in alps.gpx: 6 waypoints");
    const std::string longName(1000, 'n'); // longer than the text expanded on the stack
    EXPECT_EQ(formatString("<%s> %.2f", longName.c_str(), 2.5), "<" + longName + "> 2.50");
    EXPECT_EQ(formatString("%s", ""), "");
}

} // namespace
