// SPDX-License-Identifier: GPL-2.0-or-later
// Synthetic receiver output and flight plans for the tests and benchmarks:
// sentences with their checksums, angles and times as receivers write them,
// positions moved along a course, a route as a GPX file and the heading of a
// turning flight. Standard C++ only, so that bench/ includes it as it is.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace synthetic {

// The XOR of every byte between '$' and '*', the body of the sentence.
inline unsigned checksum(std::string_view body)
{
    unsigned sum = 0;
    for (unsigned char c : body) {
        sum ^= c;
    }
    return sum;
}

// "$" + body + "*" + checksum in upper-case hex + CR LF.
inline std::string sentence(std::string_view body)
{
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", checksum(body));
    return "$" + std::string(body) + tail;
}

// Degrees as ddmm.mmmm (dddmm.mmmm with three degree digits), a comma and the
// hemisphere; the minutes rounded to four decimals, 60 of them carried.
inline std::string nmeaAngle(double deg, int degreeDigits, char positive, char negative)
{
    const double a = std::fabs(deg);
    int whole = static_cast<int>(a);
    double minutes = std::round((a - whole) * 60.0 * 10000.0) / 10000.0;
    if (minutes >= 60.0) {
        ++whole;
        minutes -= 60.0;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%07.4f,%c", degreeDigits, whole, minutes, deg >= 0 ? positive : negative);
    return text;
}

inline std::string nmeaLatitude(double deg) { return nmeaAngle(deg, 2, 'N', 'S'); }
inline std::string nmeaLongitude(double deg) { return nmeaAngle(deg, 3, 'E', 'W'); }

// UTC seconds of the day as hhmmss.00.
inline std::string nmeaTime(int secondsOfDay)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d.00", secondsOfDay / 3600 % 24, secondsOfDay / 60 % 60,
                  secondsOfDay % 60);
    return text;
}

// A position in degrees, north and east positive.
struct LatLon {
    double latDeg;
    double lonDeg;
};

constexpr double EARTH_RADIUS_M = 6371000.0; // mean radius of the spherical earth
constexpr double RAD_PER_DEG = 3.141592653589793 / 180.0;

// The point `metres` from `from` on the great circle leaving it on courseDeg (true), on a sphere.
inline LatLon travel(LatLon from, double courseDeg, double metres)
{
    const double d = metres / EARTH_RADIUS_M;
    const double p1 = from.latDeg * RAD_PER_DEG;
    const double c = courseDeg * RAD_PER_DEG;
    const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(c));
    const double dl = std::atan2(std::sin(c) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
    return {p2 / RAD_PER_DEG, from.lonDeg + dl / RAD_PER_DEG};
}

// One <rtept>; an empty ele or name leaves the child element out.
inline std::string rtept(const std::string& lat, const std::string& lon, const std::string& ele = "",
                         const std::string& name = "")
{
    std::string s = "<rtept lat=\"" + lat + "\" lon=\"" + lon + "\">";
    if (!ele.empty()) {
        s += "<ele>" + ele + "</ele>";
    }
    if (!name.empty()) {
        s += "<name>" + name + "</name>";
    }
    return s + "</rtept>\n";
}

// A GPX file of the one route.
inline std::string gpx(const std::string& routeBody, std::string_view creator = "test",
                       std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
{
    return std::string(declaration) + "\n<gpx version=\"1.1\" creator=\"" + std::string(creator) + "\">\n<rte>\n"
        + routeBody + "</rte>\n</gpx>\n";
}

// One point of a planned route, in the units of a GPX file.
struct RoutePoint {
    std::string name;
    double latDeg;
    double lonEastDeg;
    double eleM;
};

// The <rtept> elements of the points, coordinates and elevations to the given decimals.
inline std::string rtepts(const std::vector<RoutePoint>& points, int coordDecimals, int eleDecimals)
{
    std::string body;
    char num[3][32];
    for (const RoutePoint& p : points) {
        std::snprintf(num[0], sizeof num[0], "%.*f", coordDecimals, p.latDeg);
        std::snprintf(num[1], sizeof num[1], "%.*f", coordDecimals, p.lonEastDeg);
        std::snprintf(num[2], sizeof num[2], "%.*f", eleDecimals, p.eleM);
        body += rtept(num[0], num[1], num[2], p.name);
    }
    return body;
}

// The heading in degrees at second i of the turning flight, a minute that
// repeats: a 3 degrees a second turn of ten seconds, right in even minutes
// and back left in odd ones, then fifty seconds on the new heading with a
// slow weave of a degree and a half either way; at 150 km/h the compass
// rose turns on about one fix in six.
inline double turningHeading(int i, double legCourseDeg)
{
    const int s = i % 60;
    const double from = (i / 60) % 2 == 0 ? legCourseDeg - 15 : legCourseDeg + 15;
    const double towards = (i / 60) % 2 == 0 ? 1.0 : -1.0;
    if (s < 10) {
        return from + towards * 3.0 * s;
    }
    return from + towards * 30.0 + 1.5 * std::sin(2 * 3.141592653589793 * (s - 10) / 50.0);
}

// `seconds` of the turning flight from `start` at 150 km/h, climbing a metre
// a second from 450 m, as a receiver writes it at 1 Hz from 10:00:00 UTC:
// GGA, GSA, three GSV of twelve satellites and RMC each second.
inline std::string turningFlightLog(int seconds, LatLon start, double legCourseDeg)
{
    constexpr double SPEED_KMH = 150.0;
    constexpr double KNOTS_PER_KMH = 1 / 1.852;
    static constexpr const char* GSV[] = {
        "GPGSV,3,1,12,02,67,042,45,05,51,293,44,07,35,112,41,09,22,187,38",
        "GPGSV,3,2,12,12,18,055,36,15,63,251,46,18,09,330,30,21,41,160,42",
        "GPGSV,3,3,12,24,27,080,39,26,12,214,33,29,05,006,27,31,48,021,43",
    };
    std::string out;
    LatLon at = start;
    char body[160];
    for (int i = 0; i < seconds; ++i) {
        const double heading = turningHeading(i, legCourseDeg);
        const double course = std::fmod(heading + 360.0, 360.0);
        const std::string utc = nmeaTime((36000 + i) % 86400);
        const std::string lat = nmeaLatitude(at.latDeg);
        const std::string lon = nmeaLongitude(at.lonDeg);
        std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,1,09,0.9,%.1f,M,47.3,M,,", utc.c_str(), lat.c_str(),
                      lon.c_str(), 450.0 + i);
        out += sentence(body);
        out += sentence("GPGSA,A,3,02,05,07,09,12,15,18,21,24,,,,1.6,0.9,1.3");
        for (const char* gsv : GSV) {
            out += sentence(gsv);
        }
        std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,%.1f,%.1f,200626,,,A", utc.c_str(), lat.c_str(), lon.c_str(),
                      SPEED_KMH * KNOTS_PER_KMH, course);
        out += sentence(body);
        at = travel(at, course, SPEED_KMH / 3.6);
    }
    return out;
}

} // namespace synthetic
