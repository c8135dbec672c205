// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the GPS tests: sentences with their checksums, a clean GPS
// state between table rows, feeding text to the parser and the record as text.
#pragma once

#include "gps/gps.h"
#include "gps/nmea.h"
#include "support/synthetic_flight.h"

#include <cstdio>
#include <string>

namespace gpstest {

using synthetic::sentence;

inline void resetGps()
{
    static_cast<GpsFix&>(gps) = GpsFix {};
    resetNmeaParser();
}

inline void feed(const std::string& text) { parseNmeaBuffer(text.data(), static_cast<long>(text.size())); }

// The input with control bytes made visible, for failure messages.
inline std::string visible(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 32 || c > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Every value of the record, floating point in hex so that nothing rounds.
inline std::string recordText()
{
    const GpsFix& g = gps;
    char text[640];
    std::snprintf(text, sizeof text,
                  "time %a speed %a/%a alt %a/%a msl %a/%a course %a/%a var %a%c date %d-%d-%d utc %d:%d:%a "
                  "lat %d %a %d lon %d %a %d rad %a/%a sats %d/%d fix %d",
                  static_cast<double>(g.time), g.speedKmh, g.speedKnots, g.altitudeMeters, g.altitudeFeet,
                  g.mslAltitudeMeters, g.mslAltitudeFeet, g.trueCourse, g.magneticCourse, g.magneticVariation,
                  g.variationEast != 0 ? 'E' : 'W', g.year, g.month, g.day, g.hour, g.minute,
                  static_cast<double>(g.second), g.latDegrees, static_cast<double>(g.latMinutes), g.north,
                  g.lonDegrees, static_cast<double>(g.lonMinutes), g.east, g.latitude, g.longitude, g.satsUsed,
                  g.satsInView, g.fix);
    std::string out = text;
    for (const SatelliteInfo& sat : g.satellites) {
        std::snprintf(text, sizeof text, " [%d %d %d %d]", sat.prn, sat.elevation, sat.azimuth, sat.snr);
        out += text;
    }
    return out;
}

} // namespace gpstest
