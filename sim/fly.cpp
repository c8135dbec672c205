// SPDX-License-Identifier: GPL-2.0-or-later
#include "fly.h"

#include "gps/geoid.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>

namespace {

constexpr double EARTH_RADIUS_M = 6371000.0;       // mean radius of the spherical earth
constexpr double METRES_PER_NM = 1852.0;
constexpr double KNOT_MPS = METRES_PER_NM / 3600.0; // one knot in m/s
constexpr double GRAVITY_MPS2 = 9.80665;
constexpr double PI = std::numbers::pi;
constexpr double DEG = PI / 180.0;

constexpr int SUBSTEPS = 10;                   // integration steps per second of output
constexpr double DT = 1.0 / SUBSTEPS;          // seconds
constexpr int PARKED_SECONDS = 15;             // standing at the departure before the roll
constexpr int STOPPED_SECONDS = 10;            // standing at the destination after the roll-out
constexpr double ROLL_ACCEL_MPS2 = 2.5;        // take-off roll
constexpr double BRAKE_MPS2 = 2.0;             // landing roll-out
constexpr double AIR_ACCEL_MPS2 = 1.0;         // from lift-off to cruise speed
constexpr double ROTATE_FRACTION = 0.55;       // lift-off speed as a share of the cruise speed
constexpr double STANDARD_RATE = 3.0 * DEG;    // rad/s, the rate of a standard turn
constexpr double MAX_BANK = 25.0 * DEG;        // bank limit of faster aircraft
constexpr double SAFE_HEIGHT_M = 300.0;        // en-route floor above the higher of the two fields
constexpr double FINAL_M = 3000.0;             // straight final before the destination
constexpr double CAPTURE_M = 40.0;             // a point this close counts as overflown
constexpr double ABEAM_M = 300.0;              // ... and one this close falling behind
constexpr double MERGE_M = 50.0;               // points closer than this are flown as one
constexpr double TURN_MARGIN = 1.1;            // a point is turned to when it lies this far outside the turn
constexpr int MAX_FLIGHT_SECONDS = 24 * 3600;  // longer plans are refused
constexpr double MIN_CRUISE_KMH = 60.0;
constexpr double MAX_CRUISE_KMH = 1000.0;
constexpr double MIN_CLIMB_MPS = 0.5;
constexpr double MAX_CLIMB_MPS = 30.0;
// Must stay below 1: the leg time limit in run divides by the cruise speed times one minus this
// share.
constexpr double MAX_WIND_SHARE = 0.7;         // wind above this share of the airspeed is refused
constexpr double MAX_ALTITUDE_M = 15000.0;
constexpr double MIN_ALTITUDE_M = -500.0;

// The day of the flight, and where its clock starts: 09:00 mean solar time at the departure.
constexpr int START_YEAR = 2026;
constexpr int START_MONTH = 6;
constexpr int START_DAY = 20;
constexpr int START_LOCAL_SECONDS = 9 * 3600;
constexpr int SECONDS_PER_DAY = 86400;

struct Satellite {
    int prn, elevationDeg, azimuthDeg, snr;
};
// The GSV loop in emit reads exactly eight entries, and the GGA, GSA and GSV texts repeat the
// count or the numbers as literals, so a change here has to be made there as well.
constexpr Satellite SATELLITES[] = {{2, 65, 40, 45},  {5, 40, 120, 42}, {7, 22, 200, 38},  {12, 55, 300, 44},
                                    {15, 30, 80, 40}, {18, 15, 160, 33}, {21, 48, 250, 43}, {24, 10, 330, 30}};

// Gives the shorter signed turn for a difference of angles, from -PI to PI: from heading 350 to an
// aim at 10 degrees the raw -340 becomes +20.
double wrapPi(double a)
{
    a = std::fmod(a, 2 * PI);
    if (a > PI) {
        a -= 2 * PI;
    } else if (a < -PI) {
        a += 2 * PI;
    }
    return a;
}

double wrap2Pi(double a)
{
    a = std::fmod(a, 2 * PI);
    return a < 0 ? a + 2 * PI : a;
}

struct Position {
    double lat; // radians
    double lon; // radians, east positive
};

// Great-circle distance by the haversine formula. For nearly opposite points rounding can push the
// root above 1, where asin would return NaN, hence the min.
double distanceM(Position a, Position b)
{
    double s1 = std::sin((b.lat - a.lat) / 2);
    double s2 = std::sin((b.lon - a.lon) / 2);
    double h = s1 * s1 + std::cos(a.lat) * std::cos(b.lat) * s2 * s2;
    return 2 * EARTH_RADIUS_M * std::asin(std::min(1.0, std::sqrt(h)));
}

// Initial great-circle course, clockwise from north. It changes along a leg, so run works it out
// anew in each substep.
double bearing(Position a, Position b)
{
    double y = std::sin(b.lon - a.lon) * std::cos(b.lat);
    double x = std::cos(a.lat) * std::sin(b.lat) - std::sin(a.lat) * std::cos(b.lat) * std::cos(b.lon - a.lon);
    return wrap2Pi(std::atan2(y, x));
}

// Counterpart of distanceM and bearing on the same sphere. The wrap keeps the longitude within
// half a circle when a step crosses the date line.
Position move(Position p, double course, double metres)
{
    double d = metres / EARTH_RADIUS_M;
    double lat = std::asin(std::sin(p.lat) * std::cos(d) + std::cos(p.lat) * std::sin(d) * std::cos(course));
    double lon = p.lon
        + std::atan2(std::sin(course) * std::sin(d) * std::cos(p.lat), std::cos(d) - std::sin(p.lat) * std::sin(lat));
    return {lat, wrapPi(lon)};
}

// Anything but white space left after the number makes the call fail, as in 12x, and so do
// infinity and NaN. value is written only on success.
bool readNumber(const char* text, double& value)
{
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) {
        ++end;
    }
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int daysFromCivil(int y, int m, int d)
{
    // Counting the year from March puts the leap day at its end, so month lengths need no
    // leap-year case. For 2026-06-20 doy is 111, doe 9607 and the result 20624.
    y -= m <= 2 ? 1 : 0;
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int z, int& y, int& m, int& d)
{
    z += 719468;
    int era = (z >= 0 ? z : z - 146096) / 146097;
    int doe = z - era * 146097;
    int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2 ? 1 : 0;
}

// Degrees as NMEA "ddmm.mmmm" (or "dddmm.mmmm"), rounded once to 0.0001 minute.
void appendAngle(std::string& out, double degrees, bool longitude)
{
    // Whole ten-thousandths of a minute let a rounding carry reach the degrees, so the minutes
    // never print as 60.0000. Latitude 39.4328 becomes 23659680, splits into 39 and 259680 and
    // prints as 3925.9680,N.
    long long tenThousandths = std::llround(std::fabs(degrees) * 60.0 * 10000.0);
    long long whole = tenThousandths / 600000;
    long long rest = tenThousandths % 600000;
    char text[32];
    if (longitude) {
        std::snprintf(text, sizeof text, "%03lld%02lld.%04lld,%c", whole, rest / 10000, rest % 10000,
                      degrees < 0 ? 'W' : 'E');
    } else {
        std::snprintf(text, sizeof text, "%02lld%02lld.%04lld,%c", whole, rest / 10000, rest % 10000,
                      degrees < 0 ? 'S' : 'N');
    }
    out += text;
}

void appendSentence(std::string& out, const std::string& body)
{
    // The checksum is the XOR of the characters between $ and *, so it runs over the body alone.
    unsigned sum = 0;
    for (char c : body) {
        sum ^= static_cast<unsigned char>(c);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFF);
    out += '$';
    out += body;
    out += tail;
}

struct State {
    Position pos;
    double altM;       // above mean sea level
    double heading;    // radians true; on the ground also the direction of travel
    double speedMps;   // true airspeed in the air, ground speed on the ground
    double track;      // radians true, over the ground
    double groundMps;  // over the ground
};

// How the aircraft steers for the point it flies to.
enum class Steering {
    Direct,   // towards it, at most at the turn rate
    Outbound, // straight on: the point lies inside the turning circle
    Turning,  // one turn towards it, in one direction, until the nose points at it
};

class Flight {
public:
    Flight(const std::vector<FlyPoint>& route, const FlySettings& settings, std::string& nmea, FlySummary& summary)
        : route_(route), settings_(settings), nmea_(nmea), summary_(summary)
    {
        // Points closer than MERGE_M to the first of a run are flown as that
        // one; the destination's run as the destination.
        for (std::size_t i = 0; i < route.size(); ++i) {
            Position p {route[i].latDeg * DEG, route[i].lonDeg * DEG};
            if (!points_.empty() && distanceM(points_.back(), p) < MERGE_M) {
                members_.back().second = i;
                if (i + 1 == route.size()) {
                    points_.back() = p;
                }
                continue;
            }
            points_.push_back(p);
            members_.push_back({i, i});
        }
        if (points_.size() < 2) {
            // All in one spot: a circuit from the departure back to it.
            points_ = {{route.front().latDeg * DEG, route.front().lonDeg * DEG},
                       {route.back().latDeg * DEG, route.back().lonDeg * DEG}};
            members_ = {{0, route.size() - 2}, {route.size() - 1, route.size() - 1}};
        }
        cruiseMps_ = settings.cruiseKmh / 3.6;
        double windToward = settings.windFromDeg * DEG + PI;
        windEast_ = settings.windKnots * KNOT_MPS * std::sin(windToward);
        windNorth_ = settings.windKnots * KNOT_MPS * std::cos(windToward);
        floorM_ = std::max(route.front().altM, route.back().altM) + SAFE_HEIGHT_M;
        turnRate_ = std::min(STANDARD_RATE, GRAVITY_MPS2 * std::tan(MAX_BANK) / cruiseMps_);
        double startUtc = START_LOCAL_SECONDS - route.front().lonDeg / 15.0 * 3600.0;
        long long startMinute = static_cast<long long>(std::floor(startUtc / 60.0));
        int day = daysFromCivil(START_YEAR, START_MONTH, START_DAY);
        long long minuteOfDay = ((startMinute % 1440) + 1440) % 1440;
        day += static_cast<int>((startMinute - minuteOfDay) / 1440);
        startDay_ = day;
        startSecondOfDay_ = static_cast<int>(minuteOfDay * 60);
        summary_.waypointSeconds.assign(route.size(), -1);
    }

    bool run(std::string& error)
    {
        State s {};
        s.pos = points_.front();
        s.altM = route_.front().altM;
        // The roll runs along the plan's own first leg, however short it is,
        // as the navigator expects the climb-out.
        s.heading = bearing(points_[0], {route_[1].latDeg * DEG, route_[1].lonDeg * DEG});
        s.track = s.heading;
        passed(0);

        // Parked, then the roll along the direction of the first leg.
        for (int second = 0; second < PARKED_SECONDS; ++second) {
            emit(s);
        }
        while (s.speedMps < ROTATE_FRACTION * cruiseMps_) {
            for (int i = 0; i < SUBSTEPS; ++i) {
                s.speedMps += ROLL_ACCEL_MPS2 * DT;
                s.groundMps = s.speedMps;
                s.pos = move(s.pos, s.heading, s.speedMps * DT);
            }
            emit(s);
        }
        summary_.takeOffSecond = second_;

        std::size_t target = 1;
        bool onFinal = false; // flying the last stretch straight to the destination
        double cruiseAlt = floorM_;
        int legStart = second_;
        Position aim = firstAim(s, target, onFinal);
        while (true) {
            const bool last = target + 1 == points_.size();
            for (int i = 0; i < SUBSTEPS; ++i) {
                double distance = distanceM(s.pos, aim);
                double toAim = bearing(s.pos, aim);
                if (distance < CAPTURE_M || (distance < ABEAM_M && std::fabs(wrapPi(toAim - s.track)) > PI / 2)) {
                    if (last && !onFinal) {
                        onFinal = true;
                        aim = points_[target];
                    } else if (last) {
                        passed(target);
                        return land(s, error);
                    } else {
                        passed(target);
                        cruiseAlt = std::max(route_[members_[target].second].altM, floorM_);
                        ++target;
                        legStart = second_;
                        aim = firstAim(s, target, onFinal);
                    }
                    steering_ = Steering::Direct;
                    outbounds_ = 0;
                    break;
                }
                steer(s, toAim, distance);
                double wanted = last ? std::min(cruiseAlt, glideAltitude(s, aim, onFinal))
                                     : std::max(route_[members_[target].first].altM, floorM_);
                double rate = last ? 1.5 * settings_.climbMps : settings_.climbMps;
                s.altM += std::clamp(wanted - s.altM, -rate * DT, settings_.climbMps * DT);
                s.speedMps = std::min(cruiseMps_, s.speedMps + AIR_ACCEL_MPS2 * DT);
                fly(s);
            }
            emit(s);
            // Room for the leg, the final and a few tries at a point inside the
            // turning circle, each flown out a turn's width further.
            double legM = distanceM(points_[target - 1], points_[target]) + FINAL_M + 10 * turnRadius(s);
            if (second_ - legStart > 3 * legM / (cruiseMps_ * (1 - MAX_WIND_SHARE)) + 900) {
                const std::size_t point = members_[target].first;
                error = "the flight cannot reach route point " + std::to_string(point + 1) + " (" + route_[point].name
                      + ")";
                return false;
            }
            if (second_ > MAX_FLIGHT_SECONDS) {
                error = "the flight would take more than 24 hours";
                return false;
            }
        }
    }

private:
    // Every route point a flown point stands for is passed now.
    void passed(std::size_t target)
    {
        for (std::size_t i = members_[target].first; i <= members_[target].second; ++i) {
            summary_.waypointSeconds[i] = second_;
        }
    }

    // The radius of a turn at the turn rate, over the ground with the wind behind.
    double turnRadius(const State& s) const { return (s.speedMps + std::hypot(windEast_, windNorth_)) / turnRate_; }

    // A point at distance ahead, off the heading, lies outside the turning
    // circle on its side with room to spare: a turn towards it reaches it.
    bool withinTurn(const State& s, double off, double distance) const
    {
        return distance >= 2.0 * turnRadius(s) * std::fabs(std::sin(off)) * TURN_MARGIN;
    }

    // Where to fly for the target just taken up. The destination is joined on
    // its extended final leg when that lies ahead within a turn, so that the
    // roll-out runs along the last leg. Otherwise the final begins wherever
    // the turn towards the destination ends, when it lies ahead within a
    // turn; a destination behind or too close for the turn is joined on the
    // extended final all the same, out and back.
    Position firstAim(const State& s, std::size_t target, bool& onFinal) const
    {
        onFinal = false;
        if (target + 1 != points_.size()) {
            return points_[target];
        }
        double finalCourse = bearing(points_[target - 1], points_[target]);
        Position join = move(points_[target], finalCourse + PI, FINAL_M);
        auto ahead = [&](Position p) {
            double off = wrapPi(bearing(s.pos, p) - s.heading);
            return std::fabs(off) < PI / 2 && withinTurn(s, off, distanceM(s.pos, p));
        };
        if (ahead(join) || !ahead(points_[target])) {
            return join;
        }
        onFinal = true;
        return points_[target];
    }

    // The height on the descent that ends at the destination's elevation.
    double glideAltitude(const State& s, Position aim, bool onFinal) const
    {
        double toGo = distanceM(s.pos, aim) + (onFinal ? 0.0 : FINAL_M);
        // Just after lift-off a headwind can nearly cancel the airspeed; the lower bound keeps the
        // division below from blowing up.
        double groundMps = std::max(s.groundMps, 1.0);
        // The path falls at climbMps: with 20 km to go at 50 m/s and 3 m/s of descent, the height
        // is 1200 m above the field.
        return route_.back().altM + toGo / groundMps * settings_.climbMps;
    }

    // Turns towards the aim at the bank-limited rate. An aim inside the
    // turning circle is reached by flying on until it lies outside and then
    // turning back in one turn, held until the nose points at it, so that the
    // aim is never circled.
    void steer(State& s, double toAim, double distance)
    {
        const double step = turnRate_ * DT;
        double off = wrapPi(toAim - s.heading);
        if (steering_ == Steering::Direct && !withinTurn(s, off, distance)) {
            steering_ = Steering::Outbound;
            ++outbounds_;
        }
        if (steering_ == Steering::Outbound) {
            // Each new try for the same aim flies out a turn's width further,
            // so that no wind makes the same loop again and again.
            if (!withinTurn(s, off, distance) || distance < (outbounds_ - 1) * 2.0 * turnRadius(s)) {
                return;
            }
            steering_ = Steering::Turning;
            turnSign_ = off < 0 ? -1.0 : 1.0;
            turned_ = 0;
        }
        if (steering_ == Steering::Turning) {
            // A wind that carries the turn round the aim ends it after a
            // whole circle: straight on again, then another turn.
            if (std::fabs(off) > step && turned_ < 2 * PI) {
                s.heading = wrap2Pi(s.heading + turnSign_ * step);
                turned_ += step;
                return;
            }
            if (std::fabs(off) > step) {
                steering_ = Steering::Outbound;
                ++outbounds_;
                return;
            }
            steering_ = Steering::Direct;
        }
        s.heading = wrap2Pi(s.heading + std::clamp(off, -step, step));
    }

    // One step in the air: the heading holds, the wind drifts the track.
    void fly(State& s) const
    {
        double east = s.speedMps * std::sin(s.heading) + windEast_;
        double north = s.speedMps * std::cos(s.heading) + windNorth_;
        s.groundMps = std::hypot(east, north);
        s.track = wrap2Pi(std::atan2(east, north));
        s.pos = move(s.pos, s.track, s.groundMps * DT);
    }

    bool land(State& s, std::string&)
    {
        summary_.landingSecond = second_;
        // From here the state is in ground terms: the roll-out follows the track, not the
        // wind-corrected heading, and starts from the ground speed.
        s.altM = route_.back().altM;
        s.heading = s.track;
        s.speedMps = s.groundMps;
        while (s.speedMps > 0) {
            for (int i = 0; i < SUBSTEPS && s.speedMps > 0; ++i) {
                s.speedMps = std::max(0.0, s.speedMps - BRAKE_MPS2 * DT);
                s.groundMps = s.speedMps;
                s.pos = move(s.pos, s.heading, s.speedMps * DT);
            }
            emit(s);
        }
        summary_.stopSecond = second_;
        for (int second = 0; second < STOPPED_SECONDS; ++second) {
            emit(s);
        }
        summary_.epochs = second_;
        return true;
    }

    // Appends the sentences of one second and advances second_. Nothing else moves the clock, so a
    // second of flight needs exactly one call.
    void emit(const State& s)
    {
        long long total = static_cast<long long>(startSecondOfDay_) + second_;
        int day = startDay_ + static_cast<int>(total / SECONDS_PER_DAY);
        int ofDay = static_cast<int>(total % SECONDS_PER_DAY);
        int year = 0, month = 0, dayOfMonth = 0;
        civilFromDays(day, year, month, dayOfMonth);
        char utc[40];
        std::snprintf(utc, sizeof utc, "%02d%02d%02d.00", ofDay / 3600, ofDay / 60 % 60, ofDay % 60);
        char date[40];
        std::snprintf(date, sizeof date, "%02d%02d%02d", dayOfMonth, month, year % 100);

        double latDeg = s.pos.lat / DEG;
        double lonDeg = s.pos.lon / DEG;
        std::string position;
        appendAngle(position, latDeg, false);
        position += ',';
        appendAngle(position, lonDeg, true);

        // Tenths of a degree, so that 359.96 is written 0.0 and not 360.0.
        long long courseTenths = std::llround(s.track / DEG * 10.0) % 3600;
        double knots = s.groundMps / KNOT_MPS;
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, ",%.1f,%lld.%lld,", knots, courseTenths / 10, courseTenths % 10);
        // RMC opens the second, as many receivers send it.
        appendSentence(nmea_, "GPRMC," + std::string(utc) + ",A," + position + numbers + date + ",,");

        // As receivers do: the altitude field holds the height above mean
        // sea level, and the separation field how far the geoid lies above
        // the ellipsoid there.
        double separation = geoidSeparation(latDeg, lonDeg);
        std::snprintf(numbers, sizeof numbers, ",1,08,0.9,%.1f,M,%.1f,M,,", s.altM, separation);
        appendSentence(nmea_, "GPGGA," + std::string(utc) + "," + position + numbers);
        appendSentence(nmea_, "GPGSA,A,3,02,05,07,12,15,18,21,24,,,,,1.6,0.9,1.3");
        for (int part = 0; part < 2; ++part) {
            std::snprintf(numbers, sizeof numbers, "GPGSV,2,%d,08", part + 1);
            std::string gsv = numbers;
            for (int i = part * 4; i < part * 4 + 4; ++i) {
                const Satellite& sat = SATELLITES[i];
                std::snprintf(numbers, sizeof numbers, ",%02d,%02d,%03d,%02d", sat.prn, sat.elevationDeg,
                              sat.azimuthDeg, sat.snr);
                gsv += numbers;
            }
            appendSentence(nmea_, gsv);
        }
        ++second_;
    }

    const std::vector<FlyPoint>& route_;
    const FlySettings& settings_;
    std::string& nmea_;
    FlySummary& summary_;
    std::vector<Position> points_;                            // the points flown, close ones merged
    std::vector<std::pair<std::size_t, std::size_t>> members_; // the route points each stands for
    Steering steering_ = Steering::Direct;
    double turnSign_ = 1.0;
    double turned_ = 0; // radians of the turn so far
    int outbounds_ = 0; // times flown out for the current aim
    double cruiseMps_ = 0;
    double windEast_ = 0;
    double windNorth_ = 0;
    double floorM_ = 0;
    double turnRate_ = 0;
    int startDay_ = 0;
    int startSecondOfDay_ = 0;
    int second_ = 0;
};

} // namespace

// Reads the first rte element. On failure error says why, and route may still hold the points
// before the bad one, so it is to be used only after true.
bool loadFlyRoute(const std::string& path, std::vector<FlyPoint>& route, std::string& error)
{
    route.clear();
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        error = "cannot read the flight plan " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(probe);
    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_file(path.c_str());
    if (!parsed) {
        error = "cannot read the flight plan " + path + ": " + parsed.description();
        return false;
    }
    pugi::xml_node rte = document.document_element().child("rte");
    if (!rte) {
        error = "the flight plan " + path + " holds no route (no <rte> element)";
        return false;
    }
    int number = 0;
    for (pugi::xml_node point : rte.children("rtept")) {
        ++number;
        FlyPoint p;
        p.name = point.child_value("name");
        if (!readNumber(point.attribute("lat").value(), p.latDeg) || std::fabs(p.latDeg) > 89.0
            || !readNumber(point.attribute("lon").value(), p.lonDeg) || std::fabs(p.lonDeg) > 180.0) {
            error = "the flight plan " + path + ": route point " + std::to_string(number)
                  + " has no usable lat and lon (degrees, at most 89 from the equator)";
            return false;
        }
        pugi::xml_node ele = point.child("ele");
        if (ele && (!readNumber(ele.child_value(), p.altM) || p.altM < MIN_ALTITUDE_M || p.altM > MAX_ALTITUDE_M)) {
            error = "the flight plan " + path + ": route point " + std::to_string(number)
                  + " has an unusable <ele> (metres, -500 to 15000)";
            return false;
        }
        if (p.name.empty()) {
            p.name = "point " + std::to_string(number);
        }
        route.push_back(std::move(p));
    }
    if (route.size() < 2) {
        error = "the flight plan " + path + " has " + std::to_string(route.size())
              + " route point(s); a flight needs two or more";
        return false;
    }
    return true;
}

// Splits text such as 270/15 into direction and knots, written only on success. Both 0 and 360
// pass for north. The upper limit of the speed depends on the cruise speed and is left to
// generateFlight.
bool parseWind(const std::string& text, double& fromDeg, double& knots)
{
    std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    double direction = 0;
    double speed = 0;
    if (!readNumber(text.substr(0, slash).c_str(), direction) || !readNumber(text.substr(slash + 1).c_str(), speed)
        || direction < 0 || direction > 360 || speed < 0) {
        return false;
    }
    fromDeg = direction;
    knots = speed;
    return true;
}

// The outputs are cleared before the checks. When the flight itself fails, nmea is emptied again,
// while summary keeps the times reached so far.
bool generateFlight(const std::vector<FlyPoint>& route, const FlySettings& settings, std::string& nmea,
                    FlySummary& summary, std::string& error)
{
    nmea.clear();
    summary = FlySummary {};
    if (route.size() < 2) {
        error = "a flight needs two or more route points";
        return false;
    }
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(settings.cruiseKmh >= MIN_CRUISE_KMH && settings.cruiseKmh <= MAX_CRUISE_KMH)) {
        error = "the cruise speed must be 60 to 1000 km/h";
        return false;
    }
    if (!(settings.climbMps >= MIN_CLIMB_MPS && settings.climbMps <= MAX_CLIMB_MPS)) {
        error = "the rate of climb must be 0.5 to 30 m/s";
        return false;
    }
    // At 200 km/h the limit is 38.9 m/s, about 75.6 knots. It leaves at least 30 % of the cruise
    // speed over the ground, which the leg time limit counts on.
    if (!(settings.windKnots >= 0 && settings.windKnots * KNOT_MPS <= MAX_WIND_SHARE * settings.cruiseKmh / 3.6)
        || !std::isfinite(settings.windFromDeg)) {
        error = "the wind must be below 70 % of the cruise speed";
        return false;
    }
    Flight flight(route, settings, nmea, summary);
    if (!flight.run(error)) {
        nmea.clear();
        return false;
    }
    return true;
}
