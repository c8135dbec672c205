// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/variation.h"

#include "base/log.h"
#include "config/config.h"
#include "geo/magnetic.h"
#include "geo/units.h"
#include "gps/gps.h"
#include "platform/platform.h"

#include <cmath>
#include <ctime>
#include <mutex>

namespace {

// The model is asked again when the fix's time has moved on this much.
constexpr float MODEL_INTERVAL_S = 60;

struct Variation {
    double shown = 0;            // degrees east, in use for the instrument
    float modelTime = GPS_NO_TIME; // the fix time the model was last asked at; none yet
    bool warned = false;         // the out-of-date warning is in the log
};

Variation variation;

bool magnetic() { return config.courseReference == COURSES_MAGNETIC; }

// The date of the record, or of the unit's clock before the receiver sent one.
double yearOf(const GpsFix& fix)
{
    if (fix.day != GPS_NO_DATE && fix.time >= 0) {
        const double year = decimalYear(fix.year, fix.month, fix.day, static_cast<double>(fix.time) / 3600);
        if (std::isfinite(year)) {
            return year;
        }
    }
    const std::time_t now = platformNow();
    std::tm utc {};
    if (gmtime_r(&now, &utc) == nullptr) {
        return MAGNETIC_MODEL_EPOCH;
    }
    return decimalYear(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour + utc.tm_min / 60.0 + utc.tm_sec / 3600.0);
}

double modelAt(double lat, double lonWest, double altitudeM, double year)
{
    if (year >= MAGNETIC_MODEL_END && !variation.warned) {
        variation.warned = true;
        logWrite("%s\n", MAGNETIC_MODEL_OUT_OF_DATE);
    }
    const double d = magneticDeclination(rad2deg(lat), -rad2deg(lonWest), altitudeM, year);
    return std::isfinite(d) ? d : 0.0;
}

} // namespace

double NavShownCourse(double trueDeg)
{
    if (!magnetic()) {
        return trueDeg;
    }
    const double shown = std::fmod(trueDeg - variation.shown, 360.0);
    return shown < 0 ? shown + 360 : shown;
}

double NavShownVariation() { return magnetic() ? variation.shown : 0.0; }

bool NavUpdateVariation()
{
    if (!magnetic() || gps.latitude == GPS_NO_LATITUDE) {
        return false;
    }
    const double before = variation.shown;
    // A receiver that knows the variation says so with a number; the chips
    // of these units leave the field empty, which reads as 0.
    if (gps.magneticVariation != 0) {
        variation.shown = gps.variationEast != 0 ? gps.magneticVariation : -gps.magneticVariation;
    } else if (variation.modelTime == GPS_NO_TIME || gps.time < 0
               || std::fabs(gps.time - variation.modelTime) >= MODEL_INTERVAL_S) {
        const double altitude = gps.mslAltitudeMeters != GPS_NO_VALUE ? gps.mslAltitudeMeters : 0.0;
        variation.shown = modelAt(gps.latitude, gps.longitude, altitude, yearOf(gps));
        variation.modelTime = gps.time >= 0 ? gps.time : 0.0f;
    }
    return variation.shown != before;
}

double NavModelYear()
{
    std::lock_guard lock(gps.mutex);
    return yearOf(gps);
}

double NavPlanningVariation(double lat, double lonWest, double altitudeM, double year)
{
    return modelAt(lat, lonWest, altitudeM, year);
}

void NavResetVariation() { variation = Variation {}; }
