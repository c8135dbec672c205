// SPDX-License-Identifier: GPL-2.0-or-later
#include "geo/units.h"

#include "platform/platform.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstddef>

double nmeaLatToRad(int degrees, float minutes, std::uint8_t north)
{
    double rad = (static_cast<double>(degrees) + static_cast<double>(minutes) * ONE_SIXTIETH) * RAD_PER_DEG;
    return (north & 0xFF) == 0 ? -rad : rad;
}

double nmeaLonToRad(int degrees, float minutes, std::uint8_t east)
{
    double rad = (static_cast<double>(degrees) + static_cast<double>(minutes) * ONE_SIXTIETH) * RAD_PER_DEG;
    return (east & 0xFF) == 1 ? -rad : rad;
}

double mod2pi(double angle)
{
    if (std::isinf(angle)) {
        return TWO_PI;
    }
    double r = std::fmod(angle, TWO_PI);
    return r < 0 ? r + TWO_PI : r;
}

void splitDecimal(double x, int& whole, double& rest)
{
    double f = std::floor(x);
    if (!(f >= static_cast<double>(INT_MIN) && f <= static_cast<double>(INT_MAX))) {
        whole = 0;
        rest = NAN;
        return;
    }
    whole = static_cast<int>(f);
    rest = (x - whole) / ONE_SIXTIETH;
}

void splitHours(double hours, int& h, int& m, float& s)
{
    double minutes = 0;
    double seconds = 0;
    splitDecimal(hours, h, minutes);
    splitDecimal(minutes, m, seconds);
    s = static_cast<float>(seconds);
}

float localTimeOfDay()
{
    std::tm local = platformLocalNow();
    return static_cast<float>(local.tm_hour) * 3600.0f + static_cast<float>(local.tm_min) * 60.0f
        + static_cast<float>(local.tm_sec);
}

int truncToInt(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    double t = std::trunc(x);
    if (t >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (t <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(t);
}

namespace {

// A whole turn in the integer angle of turnInIntegers, and the table's steps.
constexpr int PHASE_BITS = 40;
constexpr int TABLE_BITS = 8;
constexpr int STEP_BITS = PHASE_BITS - TABLE_BITS;
constexpr std::size_t TABLE_SIZE = std::size_t {1} << TABLE_BITS;
constexpr std::int64_t ONE = std::int64_t {1} << TURN_BITS;
// 2 pi scaled by 2^28: a step's remainder (below 2^31) times it stays in 63 bits.
constexpr std::int64_t TWO_PI_Q28 = 1686629713;

// The sines of the table's steps, scaled by 2^TURN_BITS and rounded.
const std::array<std::int32_t, TABLE_SIZE>& sineTable()
{
    static const std::array<std::int32_t, TABLE_SIZE> table = [] {
        std::array<std::int32_t, TABLE_SIZE> t {};
        for (std::size_t k = 0; k < TABLE_SIZE; ++k) {
            t[k] = roundToInt(std::sin(TWO_PI * static_cast<double>(k) / TABLE_SIZE) * static_cast<double>(ONE));
        }
        return t;
    }();
    return table;
}

// a * b / 2^TURN_BITS, rounded.
std::int64_t scaledProduct(std::int64_t a, std::int64_t b) { return (a * b + ONE / 2) >> TURN_BITS; }

} // namespace

Turn turnInIntegers(double radians)
{
    constexpr double PHASE_PER_RADIAN = static_cast<double>(std::int64_t {1} << PHASE_BITS) / TWO_PI;
    constexpr double LIMIT = 4096;
    if (!(radians > -LIMIT && radians < LIMIT)) {
        return turnOf(radians);
    }
    const auto phase = static_cast<std::int64_t>(radians * PHASE_PER_RADIAN);
    // The nearest step of the table and the rest, less than half a step.
    const std::int64_t step = (phase + (std::int64_t {1} << (STEP_BITS - 1))) >> STEP_BITS;
    const std::int64_t rest = phase - step * (std::int64_t {1} << STEP_BITS);
    const auto& table = sineTable();
    constexpr std::int64_t MASK = TABLE_SIZE - 1;
    const std::int64_t s0 = table[static_cast<std::size_t>(step & MASK)];
    const std::int64_t c0 = table[static_cast<std::size_t>((step + MASK / 4 + 1) & MASK)]; // a quarter turn on
    // The rest as an angle d (below 0.0123) scaled by 2^TURN_BITS, and its
    // sine and cosine from their series: the first terms left out are
    // below 1e-11.
    const std::int64_t d = (rest * TWO_PI_Q28 + (std::int64_t {1} << 37)) >> 38;
    const std::int64_t d2 = scaledProduct(d, d);
    const std::int64_t d3 = scaledProduct(d2, d);
    const std::int64_t d4 = scaledProduct(d2, d2);
    const std::int64_t cosD = ONE - (d2 + 1) / 2 + (d4 + 12) / 24;
    const std::int64_t sinD = d - d3 / 6;
    Turn t;
    t.sinScaled = static_cast<std::int32_t>(scaledProduct(s0, cosD) + scaledProduct(c0, sinD));
    t.cosScaled = static_cast<std::int32_t>(scaledProduct(c0, cosD) - scaledProduct(s0, sinD));
    t.errorHalves = 2 * TURN_IN_INTEGERS_ERROR;
    t.radians = radians;
    t.doublesKnown = false;
    return t;
}
