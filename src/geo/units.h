// SPDX-License-Identifier: GPL-2.0-or-later
// Unit conversions, NMEA coordinates, angle normalisation and time splitting.
// Angles are radians; latitude positive north, longitude positive WEST.
#pragma once

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

inline constexpr double PI = 3.141592653589793;
inline constexpr double TWO_PI = 6.283185307179586;
inline constexpr double KM_PER_NM = 1.852;              // kilometres per nautical mile
inline constexpr double KM_PER_MI = 1.609344;           // kilometres per statute mile
inline constexpr double M_PER_FT = 0.3048;              // metres per foot
inline constexpr double M_PER_NM = 1852;                // metres per nautical mile
inline constexpr double KMH_PER_MS = 3.6;               // km/h per m/s
inline constexpr double MS_PER_FTMIN = 0.00508;         // m/s per foot per minute
inline constexpr double EARTH_RADIUS_KM = 6371;         // mean earth radius
inline constexpr double EARTH_RADIUS_M = 6371000;       // mean earth radius in metres
inline constexpr double EARTH_RADIUS_MI = 3958.755865744;     // in statute miles
inline constexpr double NM_PER_RAD = 3437.7467707849396;      // 10800 / pi: one minute of arc per NM
inline constexpr double DEG_PER_RAD = 57.29577951308232;      // 180 / pi
inline constexpr double RAD_PER_DEG = 0.017453292519943295;   // pi / 180
inline constexpr double ONE_SIXTIETH = 0.016666666666666666;  // minutes to degrees, seconds to minutes

constexpr double km2nm(double x) { return x / KM_PER_NM; }
constexpr double nm2km(double x) { return x * KM_PER_NM; }
constexpr double km2mi(double x) { return x / KM_PER_MI; }
constexpr double mi2km(double x) { return x * KM_PER_MI; }
constexpr double m2ft(double x) { return x / M_PER_FT; }
constexpr double ft2m(double x) { return x * M_PER_FT; }
constexpr double m2nm(double x) { return x / M_PER_NM; }
constexpr double kmh2ms(double x) { return x / KMH_PER_MS; }
constexpr double ms2kmh(double x) { return x * KMH_PER_MS; }
constexpr double ftmin2ms(double x) { return x * MS_PER_FTMIN; }
constexpr double ms2ftmin(double x) { return x / MS_PER_FTMIN; }
constexpr double rad2km(double x) { return x * EARTH_RADIUS_KM; }
constexpr double km2rad(double x) { return x / EARTH_RADIUS_KM; }
constexpr double rad2m(double x) { return x * EARTH_RADIUS_M; }
constexpr double m2rad(double x) { return x / EARTH_RADIUS_M; }
constexpr double rad2mi(double x) { return x * EARTH_RADIUS_MI; }
constexpr double rad2nm(double x) { return x * NM_PER_RAD; }
constexpr double rad2deg(double x) { return x * DEG_PER_RAD; }
constexpr double deg2rad(double x) { return x * RAD_PER_DEG; }

// NMEA degrees and minutes to radians; south and east are negative.
double nmeaLatToRad(int degrees, float minutes, std::uint8_t north);
double nmeaLonToRad(int degrees, float minutes, std::uint8_t east);

// The angle in [0, 2pi); +-infinity gives 2pi, NaN stays NaN.
double mod2pi(double angle);

// whole = floor(x), rest = the fraction in sixtieths. A value whose floor does
// not fit an int (NaN, infinities, huge values) gives whole 0 and rest NaN.
void splitDecimal(double x, int& whole, double& rest);
// Decimal hours into hours, minutes and seconds.
void splitHours(double hours, int& h, int& m, float& s);

// Local time of day in seconds (hour * 3600 + minute * 60 + second).
float localTimeOfDay();

// Nearest integer, halves away from zero as std::round, saturated into the
// int range (NaN gives 0). For drawing code that must never convert a wild
// double. Read from the double's bits in integer arithmetic: on a CPU
// without floating point every double operation is a library call, and this
// runs for every turned point of the instrument.
inline int roundToInt(double x)
{
    constexpr int BIAS = 1023;
    constexpr std::uint64_t FRACTION = (std::uint64_t {1} << 52) - 1;
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int exponent = static_cast<int>(bits >> 52 & 0x7FF) - BIAS;
    const bool negative = (bits >> 63) != 0;
    if (exponent < -1) {
        return 0; // below one half, zero and subnormals included
    }
    if (exponent >= 31) {
        if (exponent == 1024 && (bits & FRACTION) != 0) {
            return 0; // NaN
        }
        return negative ? INT_MIN : INT_MAX;
    }
    // |x| = significand / 2^shift with shift in [22, 53]; adding half of the
    // last place before the shift rounds halves away from zero.
    const std::uint64_t significand = (bits & FRACTION) | (std::uint64_t {1} << 52);
    const int shift = 52 - exponent;
    const std::uint64_t magnitude = (significand + (std::uint64_t {1} << (shift - 1))) >> shift;
    if (negative) {
        return magnitude > std::uint64_t {INT_MAX} ? INT_MIN : -static_cast<int>(magnitude);
    }
    return magnitude > std::uint64_t {INT_MAX} ? INT_MAX : static_cast<int>(magnitude);
}
// Truncation toward zero, saturated likewise.
int truncToInt(double x);

// A turn by an angle: its cosine and sine as the library gives them, and
// both scaled by 2^TURN_BITS and rounded to integers, for turning points in
// integer arithmetic. A turn made by turnInIntegers has only the integers
// to begin with; its doubles are worked out when a point first needs them.
inline constexpr int TURN_BITS = 30;
struct Turn {
    double cos = 1;
    double sin = 0;
    std::int32_t cosScaled = std::int32_t {1} << TURN_BITS;
    std::int32_t sinScaled = 0;
    // The integers' largest error, in halves of a unit of 2^-TURN_BITS.
    std::int32_t errorHalves = 1;
    double radians = 0;
    bool doublesKnown = true;
};

inline Turn turnOf(double radians)
{
    Turn t;
    t.cos = std::cos(radians);
    t.sin = std::sin(radians);
    constexpr double ONE = static_cast<double>(std::int64_t {1} << TURN_BITS);
    t.cosScaled = roundToInt(t.cos * ONE); // NaN gives 0
    t.sinScaled = roundToInt(t.sin * ONE);
    t.radians = radians;
    return t;
}

// The largest error of turnInIntegers's scaled cosine and sine against the
// library's, in units of 2^-TURN_BITS; the tests measure it.
inline constexpr int TURN_IN_INTEGERS_ERROR = 8;

// The same turn from a table and a short series in integers, within
// TURN_IN_INTEGERS_ERROR units of the library's values: a tenth of the
// cost of the library's sine and cosine on a CPU without floating point.
// Angles of 4096 radians and more either way, and NaN, take the library at
// once.
Turn turnInIntegers(double radians);

struct TurnedOffset {
    int x = 0;
    int y = 0;
};

namespace turn_detail {
// v / 2^TURN_BITS rounded to the nearest integer, or false when v lies
// within err of a half, where only the doubles can tell which way it goes.
inline bool roundScaled(std::int64_t v, std::int64_t err, int& out)
{
    constexpr std::int64_t ONE = std::int64_t {1} << TURN_BITS;
    const std::int64_t shifted = v + ONE / 2;
    const std::int64_t fraction = shifted & (ONE - 1);
    if (fraction <= err || fraction >= ONE - err) {
        return false;
    }
    out = static_cast<int>(shifted >> TURN_BITS);
    return true;
}
} // namespace turn_detail

// The offset (dx, dy) turned by t, clockwise on the screen: exactly
// roundToInt(dx * cos - dy * sin) and roundToInt(dx * sin + dy * cos) with
// the library's cosine and sine. The integer sums are off by at most the
// scaled values' error times |dx| + |dy|, and the doubles' own rounding by
// far less than one unit; a sum farther than that from a half rounds as
// the doubles do, and nearer ones take the doubles. On a CPU without
// floating point this saves a dozen library calls a point.
inline TurnedOffset turnOffset(int dx, int dy, Turn& t)
{
    constexpr int LIMIT = 1 << 20;
    if (dx > -LIMIT && dx < LIMIT && dy > -LIMIT && dy < LIMIT) {
        const std::int64_t reach = std::int64_t {dx < 0 ? -dx : dx} + (dy < 0 ? -dy : dy);
        const std::int64_t err = (reach * t.errorHalves + 1) / 2 + 2;
        const std::int64_t x = std::int64_t {dx} * t.cosScaled - std::int64_t {dy} * t.sinScaled;
        const std::int64_t y = std::int64_t {dx} * t.sinScaled + std::int64_t {dy} * t.cosScaled;
        TurnedOffset out;
        if (turn_detail::roundScaled(x, err, out.x) && turn_detail::roundScaled(y, err, out.y)) {
            return out;
        }
    }
    if (!t.doublesKnown) {
        t.cos = std::cos(t.radians);
        t.sin = std::sin(t.radians);
        t.doublesKnown = true;
    }
    const double fx = dx;
    const double fy = dy;
    return {roundToInt(fx * t.cos - fy * t.sin), roundToInt(fx * t.sin + fy * t.cos)};
}
