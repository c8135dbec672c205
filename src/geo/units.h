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
