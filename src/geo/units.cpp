#include "geo/units.h"

#include "platform/platform.h"

#include <climits>
#include <cmath>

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
